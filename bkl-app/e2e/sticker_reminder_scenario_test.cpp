// A note with a reminder, as the user sees it on its sticker: the title row shows the title
// without the date marker the file keeps for task-list tools, and the due bar turns overdue at
// the due time, together with the paper, not a minute later.
#include <ctime>

#include "scenario.hpp"

namespace {

using namespace bkl_scenario;

using StickerReminder = OwnBusFolder;

std::string utc(std::time_t t, const char* format) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, format, &tm);
  return out;
}

// How far apart two pixels are, summed over the channels.
int colour_gap(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

TEST_F(StickerReminder, TheTitleRowHidesTheMarkerAndTheDueBarTurnsOverdueWithThePaper) {
  Brisklet p(base);
  fs::create_directories(p.vault);
  // Due a little after the start, written as the program writes a reminder: the due time in the
  // header and the date marker at the end of the title line.
  const std::time_t due = std::time(nullptr) + 20;
  std::ofstream(p.vault / "plan.md") << "---\nid: rem001\npinned: false\ndue: " << utc(due, "%Y-%m-%dT%H:%M:%SZ")
                                     << "\n---\nPlan \U0001F4C5 " << utc(due, "%Y-%m-%d")
                                     << "\nPack the tent and the stove.\n";
  p.start({"BKL_SHEET=float"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), "bkl-sticky-rem001")).has_value(); }, 60s))
      << d.dump();
  ASSERT_EQ(xdo("mousemove --sync 10 700"), 0);

  // The title as the program reports it, and as the row shows it: "Plan" and nothing right of it
  // up to the buttons (the marker would run on to about 120 points further).
  auto n = note(p.dump(), "rem001");
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ((*n)["title"], "Plan");
  auto ink_right_of_title = [&](const Image& img) {
    const auto paper = img.at(120, 4);
    int ink = 0;
    for (int y = 12; y < 28; ++y) {
      for (int x = 110; x < img.w - 175; ++x) ink += colour_gap(img.at(x, y), paper) > 60;
    }
    return ink;
  };
  // The first picture once the sticker is drawn: its paper plain (a window not yet drawn shows the
  // server's grey weave) and the title's letters on it.
  auto drawn = [&](const Image& img) {
    if (img.w <= 300 || img.h <= 150) return false;
    const auto paper = img.at(120, 4);
    if (img.at(121, 4) != paper || img.at(120, 5) != paper || img.at(img.w - 30, img.h - 60) != paper) return false;
    int title_ink = 0;
    for (int y = 12; y < 28; ++y) {
      for (int x = 40; x < 100; ++x) title_ink += colour_gap(img.at(x, y), paper) > 60;
    }
    return title_ink > 0;
  };
  auto first = shot_until(p, "bkl-sticky-rem001", base / "title.png", drawn);
  ASSERT_TRUE(first && drawn(*first)) << "no screenshot of the drawn sticker";
  ASSERT_GT(first->w - 175, 150) << "the sticker is too narrow to show a long title";
  EXPECT_EQ(ink_right_of_title(*first), 0) << "the title row shows more than the title";
  // The file keeps the marker.
  EXPECT_NE(read(p.vault / "plan.md").find("Plan \U0001F4C5 "), std::string::npos);

  // Where the paper shows between the editor's text and the due bar, and the due bar's middle.
  auto paper_at = [](const Image& img) { return img.at(img.w - 30, img.h - 60); };
  auto bar_at = [](const Image& img) { return img.at(img.w / 2 + 40, img.h - 14); };
  const auto fresh = paper_at(*first);
  EXPECT_LE(colour_gap(bar_at(*first), fresh), 6) << "the due bar is marked before the reminder is due";
  // Once the paper shows the note overdue, the due bar does too, in the same picture.
  auto aged = shot_until(
      p, "bkl-sticky-rem001", base / "overdue.png",
      [&](const Image& img) { return img.w == first->w && img.h == first->h && colour_gap(paper_at(img), fresh) > 6; },
      90s);
  ASSERT_TRUE(aged && colour_gap(paper_at(*aged), fresh) > 6) << "the paper never aged";
  const auto bar = bar_at(*aged);
  EXPECT_GT(colour_gap(bar, paper_at(*aged)), 12) << "the due bar is not overdue when the paper is";
  EXPECT_GT(bar[0], bar[1] + 10) << "the overdue bar is not the alert colour";
  p.quit();
}

}  // namespace
