// End-to-end: a sticker's title row and sheets in the real program, driven with xdotool. The
// reminder and colour chosen through the sheets reach the note's file; every sheet is kept as a
// screenshot.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pixels.hpp"
#include "program.hpp"

namespace {

using namespace bkl_e2e;
using nlohmann::json;

// The bounding box of the run of rows painted in a colour that lies lowest (or highest) in the
// image: one chip row of the sheet.
struct Box {
  int x0, y0, x1, y1;
  int cy() const { return (y0 + y1) / 2; }
};
std::optional<Box> colour_band(const Image& im, uint32_t hex, bool lowest) {
  std::vector<int> rows;
  for (int y = 0; y < im.h; ++y) {
    int n = 0;
    for (int x = 0; x < im.w; ++x) n += im.is(x, y, hex);
    if (n >= 8) rows.push_back(y);
  }
  if (rows.empty()) return std::nullopt;
  // Walk from the chosen end while the rows stay contiguous.
  int end = lowest ? rows.back() : rows.front();
  int a = end, b = end;
  for (size_t k = 0; k < rows.size(); ++k) {
    int y = lowest ? rows[rows.size() - 1 - k] : rows[k];
    if (std::abs(y - (lowest ? a : b)) > 1) break;
    (lowest ? a : b) = y;
  }
  Box box{im.w, a, -1, b};
  int mid = (a + b) / 2;
  for (int x = 0; x < im.w; ++x) {
    if (im.is(x, mid, hex)) {
      box.x0 = std::min(box.x0, x);
      box.x1 = std::max(box.x1, x);
    }
  }
  return box;
}

// xdotool waits for the server in places: bound it so a stuck desktop fails the test.
int sh(const std::string& cmd) { return std::system(("timeout 30 " + cmd).c_str()); }

using StickerSheets = BaseFolder;

TEST_F(StickerSheets, ReminderAndColourThroughTheSheetsReachTheNoteFile) {
  Program p(BKL_BRISKLET, base);
  fs::create_directories(p.vault);
  const fs::path note = p.vault / "plan.md";
  std::ofstream(note) << "---\nid: plan01\npinned: false\n---\nPlan\nfirst steps\n";
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  const std::string title = "bkl-sticky-plan01";
  ASSERT_EQ(p.ask("cmd FloatNote plan01"), "ok");
  json d;
  std::optional<Win> win;
  ASSERT_TRUE(eventually([&] { return (win = window(d = p.dump(), title)).has_value(); }, 60s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  auto click = [&](int x, int y) {
    // Where the sticker lies once it has come to rest: a window just shown is still springing
    // into its place, and longer on a busy machine.
    ASSERT_TRUE((win = sticker_at_rest(p, "plan01"))) << p.dump().dump();
    ASSERT_EQ(sh("xdotool mousemove --sync " + std::to_string(win->x + x) + " " + std::to_string(win->y + y)), 0);
    ASSERT_TRUE(p.settled(title));
    ASSERT_EQ(sh("xdotool click 1"), 0);
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  };
  auto shot = [&](const std::string& name) -> std::optional<Image> {
    fs::path png = base / name;
    if (!eventually([&] { return p.ask("shot " + title + " " + png.string()).starts_with("ok"); }, 5s)) return {};
    return load(png);
  };

  // A sheet comes in over a few frames after the click, later on a busy machine: the sticker is
  // shot again until the band looked for shows, as a user waits for the sheet.
  auto band_in_shot = [&](const std::string& name, uint32_t hex, bool lowest, std::optional<Image>& im) {
    std::optional<Box> band;
    eventually([&] { return (im = shot(name)) && (band = colour_band(*im, hex, lowest)); }, 10s);
    return band;
  };

  // The reminder button (x range -141..-117 from the right edge) opens the reminder sheet.
  click(win->w - 129, 19);
  std::optional<Image> sheet;
  // The lowest band in the accent fill is the selected "Never" chip; "Daily" follows it.
  auto never = band_in_shot("reminder_sheet.png", 0xE4EFE7, true, sheet);
  ASSERT_TRUE(never) << "no selected chip in " << (base / "reminder_sheet.png");
  click(never->x1 + 6 + 16, never->cy());
  ASSERT_TRUE(eventually([&] { return read(note).find("repeat: daily") != std::string::npos; }, 5s)) << read(note);
  shot("reminder_sheet_daily.png");

  // The first preset ("+30 min") is the top-left white chip; it sets the reminder and closes.
  auto presets = colour_band(*sheet, 0xFFFFFF, false);
  ASSERT_TRUE(presets);
  click(presets->x0 + 12, presets->cy());
  ASSERT_TRUE(eventually([&] { return read(note).find("due: ") != std::string::npos; }, 5s)) << read(note);
  EXPECT_NE(read(note).find("repeat: daily"), std::string::npos);
  d = p.dump();
  shot("after_reminder.png");

  // The colour dot opens the colour sheet; the sixth swatch is peach.
  click(39, 19);
  std::optional<Image> palette;
  auto panel = band_in_shot("colour_sheet.png", 0xFFE4D2, true, palette);  // the peach swatch
  ASSERT_TRUE(panel) << "no peach swatch in " << (base / "colour_sheet.png");
  click((panel->x0 + panel->x1) / 2, panel->cy());
  ASSERT_TRUE(eventually([&] { return read(note).find("color: peach") != std::string::npos; }, 5s)) << read(note);
  shot("peach.png");

  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
}

}  // namespace
