// A note whose header is broken: its sticker shows the error banner on the alert paper, and the
// file keeps its own bytes through moves, a quit and a new start, until the user types into it.
// Then it is written whole again and the original bytes go to the conflicts folder.
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;
using DamagedNote = BaseFolder;

TEST_F(DamagedNote, ShowsItsBannerAndIsRewrittenOnlyOnceTheUserEdits) {
  Brisklet p(base);
  fs::create_directories(p.vault);
  const fs::path file = p.vault / "broken.md";
  const std::string damaged = "---\nid: dmg001\ncolor: [peach\npinned: false\n---\nBroken header\nkeep these words\n";
  std::ofstream(file) << damaged;
  std::ofstream(p.vault / "fine.md") << "---\nid: fine01\npinned: false\n---\nFine\nall good\n";
  p.start({"BKL_SHEET=float"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  // The note is listed under the id its own broken header could not give.
  std::string id;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& n : (d = p.dump()).value("notes", json::array())) {
          if (n.value("path", "") == "broken.md") id = n["id"];
        }
        return !id.empty() && sticker_ids(d).size() == 2;
      },
      60s))
      << d.dump();
  const std::string title = "bkl-sticky-" + id;
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach " + id); }, 20s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  EXPECT_NE((*note(d, id))["body"].get<std::string>().find("keep these words"), std::string::npos) << d.dump();

  // The sound note is moved clear of the damaged one first: without a compositor a shot of a
  // window shows what lies on top of it.
  ASSERT_EQ(p.ask("cmd SetPos fine01 700 100"), "ok");
  ASSERT_TRUE(eventually([&] { return window(p.dump(), "bkl-sticky-fine01").value_or(Win{}).x == 700; }, 5s));
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  // The alert paper and, in the 30-point banner at the top, its red text: waited for, since on a
  // busy machine the sticker can still be fading in after those frames.
  auto alert_paper = [](const Image& im) {
    const auto c = im.at(6, 60);
    return std::abs(c[0] - 0xf7) <= 4 && std::abs(c[1] - 0xe2) <= 4 && std::abs(c[2] - 0xe2) <= 4;
  };
  auto banner = shot_until(p, title, base / "damaged.png", alert_paper);
  ASSERT_TRUE(banner);
  auto paper = banner->at(6, 60);
  EXPECT_NEAR(paper[0], 0xf7, 4);
  EXPECT_NEAR(paper[1], 0xe2, 4);
  EXPECT_NEAR(paper[2], 0xe2, 4);
  int red = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 14; x < banner->w / 2; ++x) {
      auto c = banner->at(x, y);
      red += c[0] > 120 && c[0] - c[1] > 60 && c[0] - c[2] > 60;
    }
  }
  EXPECT_GT(red, 20) << "no banner text in " << (base / "damaged.png");
  // Its one line of text fits below the banner: no scroll bar along the right edge of the text.
  auto scroll_bar_rows = [](const Image& im, int from, int to) {
    int rows = 0;
    for (int y = from; y < to; ++y) rows += std::abs(int(im.at(im.w - 4, y)[1]) - int(im.at(6, y)[1])) > 12;
    return rows;
  };
  EXPECT_EQ(scroll_bar_rows(*banner, 110, banner->h - 40), 0) << (base / "damaged.png");
  // The sound note beside it keeps the plain paper.
  auto fine = shot(p, "bkl-sticky-fine01", base / "fine.png");
  ASSERT_TRUE(fine);
  EXPECT_GT(fine->at(6, 60)[1], 0xe8);
  EXPECT_EQ(scroll_bar_rows(*fine, 80, fine->h - 40), 0) << (base / "fine.png");

  // Moved, the quit's flush, a new start: the file keeps its own bytes.
  ASSERT_EQ(p.ask("cmd SetPos " + id + " 500 300"), "ok");
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  p.quit();
  EXPECT_EQ(read(file), damaged);
  Brisklet again(base);
  again.start({"BKL_SHEET=float"});
  ASSERT_TRUE(again.connect()) << read(again.err);
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = again.dump(), title)).has_value(); }, 60s)) << d.dump();
  ASSERT_TRUE(eventually([&] { return again.said("[ntv] ui attach " + id); }, 20s)) << read(again.err);
  ASSERT_EQ(again.ask("wait-frames 3"), "ok");
  EXPECT_EQ(read(file), damaged);

  // The user types into it: now it is written, with a sound header, and the original is kept.
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", w->x + w->w / 2, w->y + w->h - 36)), 0);
  ASSERT_TRUE(eventually([&] { return again.said("[ntv] edit enter " + id); }, 10s)) << read(again.err);
  ASSERT_EQ(xdo("key End"), 0);
  ASSERT_EQ(xdo("type --delay 30 ' zqxv'"), 0);
  ASSERT_TRUE(eventually([&] { return read(file).find("zqxv") != std::string::npos; }, 10s)) << read(again.err);
  const std::string written = read(file);
  EXPECT_TRUE(written.starts_with("---\nid: " + id + "\n")) << written;
  EXPECT_NE(written.find("keep these words"), std::string::npos) << written;
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(p.vault / ".brisklet" / "conflicts")) kept.push_back(read(e.path()));
  EXPECT_EQ(kept, std::vector<std::string>{damaged});
  // Read back whole, the note is no longer damaged: the banner goes.
  ASSERT_TRUE(eventually(
      [&] {
        auto im = shot(again, title, base / "repaired.png");
        return im && im->at(6, 60)[1] > 0xe8;
      },
      5s));
  again.quit();
}

}  // namespace
