// The first start on an empty vault, as a user lives it: the welcome sticker, text typed into
// it reaching the file after the typing pause, the sticker dragged by its title row, and a
// second start that finds the sticker where it was left, with its text.
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;
using FirstStart = BaseFolder;

TEST_F(FirstStart, WelcomeStickerTakesTextAndComesBackAtItsPlace) {
  Brisklet p(base);
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_ids(d = p.dump()).size() == 1; }, 60s)) << d.dump();
  ASSERT_EQ(md_files(p.vault), 1u);
  ASSERT_EQ(d["notes"].size(), 1u);
  EXPECT_EQ(d["notes"][0]["title"], "Welcome to Brisklet");
  const std::string id = d["notes"][0]["id"];
  const std::string title = "bkl-sticky-" + id;
  EXPECT_EQ(sticker_ids(d)[0], id);
  const fs::path file = p.vault / d["notes"][0]["path"].get<std::string>();
  // Plain Markdown as the user reads it: no direction marks (U+2068, U+2069) in the file.
  EXPECT_NE(read(file).find("Documents/Brisklet"), std::string::npos) << read(file);
  EXPECT_EQ(read(file).find("\u2068"), std::string::npos) << read(file);
  EXPECT_EQ(read(file).find("\u2069"), std::string::npos) << read(file);

  // On screen with its light paper.
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach " + id); }, 20s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  auto welcome = shot(p, title, base / "welcome.png");
  ASSERT_TRUE(welcome);
  auto paper = welcome->at(6, 60);
  EXPECT_GT(paper[0], 200);
  EXPECT_GT(paper[1], 200);

  // A click at the end of the text starts editing; what is typed reaches the file only after
  // the typing pause.
  std::optional<Win> w = window(d = p.dump(), title);
  ASSERT_TRUE(w) << d.dump();
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", w->x + w->w / 2, w->y + w->h - 36)), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter " + id); }, 10s)) << read(p.err);
  ASSERT_EQ(xdo("type --delay 30 zqxv"), 0);
  const auto typed = std::chrono::steady_clock::now();
  EXPECT_EQ(read(file).find("zqxv"), std::string::npos);
  ASSERT_TRUE(eventually([&] { return read(file).find("zqxv") != std::string::npos; }, 10s)) << read(p.err);
  EXPECT_GE(std::chrono::steady_clock::now() - typed, 350ms);
  EXPECT_NE(read(file).find("Welcome to Brisklet"), std::string::npos) << read(file);

  // Dragged by the title row to a new place.
  const int from_x = w->x + 14, from_y = w->y + 19;
  // The button goes down the moment the pointer lands on the row, from far away: the drag holds
  // on to the press itself, not to the pointer sampler's last reading, which may be older.
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", from_x + 400, from_y + 300)), 0);
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} mousedown 1", from_x, from_y)), 0);
  for (int step = 1; step <= 6; ++step) {
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", from_x + 20 * step, from_y + 15 * step)), 0);
    ASSERT_EQ(p.ask("wait-frames 1"), "ok");
  }
  ASSERT_EQ(xdo("mouseup 1"), 0);
  std::optional<Win> moved;
  ASSERT_TRUE(eventually(
      [&] {
        moved = window(d = p.dump(), title);
        return moved && moved->x == w->x + 120 && moved->y == w->y + 90;
      },
      5s))
      << d.dump();
  auto typed_shot = shot(p, title, base / "typed.png");
  ASSERT_TRUE(typed_shot);
  p.quit();
  EXPECT_NE(read(file).find("zqxv"), std::string::npos);

  // The second start: the same one note, no new welcome, the sticker at its place with the text.
  Brisklet again(base);
  again.start();
  ASSERT_TRUE(again.connect()) << read(again.err);
  std::optional<Win> back;
  ASSERT_TRUE(eventually([&] { return (back = window(d = again.dump(), title)).has_value(); }, 60s)) << d.dump();
  EXPECT_EQ(md_files(again.vault), 1u);
  EXPECT_EQ(sticker_ids(d), std::vector<std::string>{id});
  EXPECT_EQ(back->x, moved->x);
  EXPECT_EQ(back->y, moved->y);
  auto n = note(d, id);
  ASSERT_TRUE(n);
  EXPECT_NE((*n)["body"].get<std::string>().find("zqxv"), std::string::npos) << n->dump();
  ASSERT_TRUE(eventually([&] { return again.said("[ntv] ui attach " + id); }, 20s)) << read(again.err);
  ASSERT_EQ(again.ask("wait-frames 3"), "ok");
  EXPECT_TRUE(shot(again, title, base / "restarted.png"));
  again.quit();
}

}  // namespace
