// Drags as a user does them while another program keeps the keyboard: the press lands on a
// sticker that does not have it, the pointer leaves the sticker while the button is held, and the
// button comes up outside. The drag follows the pointer out and ends on that release, what it
// reached is kept, the bare pointer afterwards changes nothing, and the next click is a click.
#include "key_holder.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;
// Each test is a first start while another program holds the keyboard.
class PointerDrag : public BaseFolder {
 protected:
  std::optional<KeyHolder> other{};

  // The welcome sticker's window once it is drawn, and its title.
  std::optional<Win> started(Brisklet& p, std::string& title) {
    other.emplace(base / "other-keys");
    if (!other->start()) {
      ADD_FAILURE() << "the other program did not get the keyboard: " << KeyHolder::focused_title();
      return std::nullopt;
    }
    json d;
    const std::optional<Win> w = welcome_window_started(p, d);
    if (w) title = "bkl-sticky-" + sticker_ids(d)[0];
    EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
    return w;
  }
};

// The window's size as the X server has it.
std::optional<std::pair<int, int>> x_size(const std::string& title) {
  int w = 0, h = 0;
  const std::string out = xdo_out("search --name '^" + title + "$' getwindowgeometry --shell");
  const auto wi = out.find("WIDTH="), hi = out.find("HEIGHT=");
  if (wi == std::string::npos || hi == std::string::npos) return std::nullopt;
  w = std::atoi(out.c_str() + wi + 6);
  h = std::atoi(out.c_str() + hi + 7);
  return std::pair{w, h};
}

// The pointer moved at a hand's speed, a step every 8 ms, by (dx, dy) per step from (x, y).
int hand_moves(int x, int y, int dx, int dy, int steps) {
  std::string args;
  for (int i = 1; i <= steps; ++i) args += fmt::format(" mousemove {} {} sleep 0.008", x + dx * i, y + dy * i);
  return xdo(args);
}

// How many pixels of the rectangle differ between two screenshots of the same window.
int differing(const Image& a, const Image& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1 && y < a.h && y < b.h; ++y) {
    for (int x = x0; x < x1 && x < a.w && x < b.w; ++x) n += a.at(x, y) != b.at(x, y);
  }
  return n;
}

// The opacity slider's knob at its first value (97%) in the settings window.
constexpr int SLIDER_KNOB_X = 302, SLIDER_Y = 289;

fs::path layout_file(const fs::path& vault) {
  for (const auto& e : fs::directory_iterator(vault / ".brisklet")) {
    if (e.path().filename().string().ends_with(".layout.json")) return e.path();
  }
  return {};
}

// The layout file holds the one sticker, at this size.
void expect_saved_size(const fs::path& vault, std::pair<int, int> size) {
  const fs::path layout = layout_file(vault);
  ASSERT_FALSE(layout.empty());
  const json saved = json::parse(read(layout));
  ASSERT_EQ(saved.size(), 1u) << saved.dump();
  EXPECT_EQ(saved[0]["w"].get<double>(), size.first) << saved.dump();
  EXPECT_EQ(saved[0]["h"].get<double>(), size.second) << saved.dump();
}

// The grip in the lower right corner dragged out past the sticker's edge and part of the way
// back, released outside: the sticker takes the size the pointer reached, the bare pointer
// crossing it afterwards leaves it so, the next click goes into its text, and the layout file
// and a restart keep that size.
TEST_F(PointerDrag, GripDragPastTheEdgeEndsOnTheReleaseAndTheSizeIsKept) {
  Brisklet p(base);
  std::string title;
  const std::optional<Win> w = started(p, title);
  ASSERT_TRUE(w);
  const std::string id = title.substr(11);
  json d;
  const auto before = x_size(title);
  ASSERT_TRUE(before);

  const int gx = w->x + w->w - 12, gy = w->y + w->h - 12;
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", gx - 40, gy - 40)), 0);
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} mousedown 1", gx, gy)), 0);
  ASSERT_EQ(hand_moves(gx, gy, 15, 12, 10), 0);
  ASSERT_EQ(hand_moves(gx + 150, gy + 120, -15, -12, 4), 0);
  ASSERT_EQ(xdo("mouseup 1"), 0);
  const std::pair<int, int> reached{before->first + 90, before->second + 72};
  EXPECT_TRUE(eventually([&] { return x_size(title) == reached; }, 5s))
      << "before " << before->first << "x" << before->second << ", now " << x_size(title).value_or(std::pair{0, 0}).first
      << "x" << x_size(title).value_or(std::pair{0, 0}).second << "\n"
      << read(p.err);

  // The bare pointer across the sticker, from its grip to its middle and out: nothing changes.
  ASSERT_EQ(hand_moves(gx + 90, gy + 72, -20, -16, 8), 0);
  ASSERT_EQ(hand_moves(gx - 70, gy - 56, 30, 0, 8), 0);
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  EXPECT_EQ(x_size(title), reached);

  // The next click is a click: it puts the caret into the text.
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", w->x + w->w / 2, w->y + w->h / 2)), 0);
  EXPECT_TRUE(eventually([&] { return p.said("[ntv] edit enter " + id); }, 10s)) << read(p.err);
  EXPECT_EQ(x_size(title), reached);
  p.quit();

  expect_saved_size(p.vault, reached);

  Brisklet again(base);
  again.start();
  ASSERT_TRUE(again.connect()) << read(again.err);
  ASSERT_TRUE(eventually([&] { return window(d = again.dump(), title).has_value(); }, 60s)) << d.dump();
  EXPECT_TRUE(eventually([&] { return x_size(title) == reached; }, 5s));
  again.quit();
}

// The grip pressed, moved twenty times by (+6, +4) 15 ms apart and let go at once outside the
// sticker, all in one stream of events with no pause: the moves that come with the press and the
// release that comes with the pointer leaving the window count, so the sticker takes exactly the
// size the pointer reached, and the layout file keeps it.
TEST_F(PointerDrag, QuickGripDragReleasedOutsideEndsOnTheRelease) {
  Brisklet p(base);
  std::string title;
  const std::optional<Win> w = started(p, title);
  ASSERT_TRUE(w);
  const auto before = x_size(title);
  ASSERT_TRUE(before);
  const int gx = w->x + w->w - 12, gy = w->y + w->h - 12;
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", gx - 40, gy - 40)), 0);
  std::string stream = fmt::format("mousemove --sync {} {} mousedown 1", gx, gy);
  for (int i = 1; i <= 20; ++i) stream += fmt::format(" mousemove {} {} sleep 0.015", gx + 6 * i, gy + 4 * i);
  ASSERT_EQ(xdo(stream + " mouseup 1"), 0);
  const std::pair<int, int> reached{before->first + 120, before->second + 80};
  EXPECT_TRUE(eventually([&] { return x_size(title) == reached; }, 5s))
      << "before " << before->first << "x" << before->second << ", now " << x_size(title).value_or(std::pair{0, 0}).first
      << "x" << x_size(title).value_or(std::pair{0, 0}).second;
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  EXPECT_EQ(x_size(title), reached);
  p.quit();

  expect_saved_size(p.vault, reached);
}

// A selection started on the first line of a sticker's text while another program has the
// keyboard, dragged out past the sticker's lower edge and released there: it runs to the last
// line, as far along it as the pointer's x, and stays as it was released while the bare pointer
// moves back over the text; the next click ends it.
TEST_F(PointerDrag, TextSelectionDraggedOutOfTheStickerEndsOnTheRelease) {
  Brisklet p(base);
  std::string title;
  const std::optional<Win> w = started(p, title);
  ASSERT_TRUE(w);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach " + title.substr(11)); }, 20s)) << read(p.err);
  const auto plain = shot(p, title, base / "plain.png");
  ASSERT_TRUE(plain);

  // The text's area, below the toolbar and above the grip.
  const int x0 = 8, y0 = 76, x1 = w->w - 24, y1 = w->h - 24;
  const int sx = w->x + 24, sy = w->y + 93;
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} mousedown 1", sx, sy)), 0);
  ASSERT_EQ(hand_moves(sx, sy, 6, 40, 10), 0);
  ASSERT_EQ(xdo("mouseup 1"), 0);
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  const auto released = shot(p, title, base / "released.png");
  ASSERT_TRUE(released);
  EXPECT_GT(differing(*plain, *released, x0, y0, x1, y1), 2000) << "no selection shows";

  // Back over the text with no button held: the selection stays as it was.
  ASSERT_EQ(hand_moves(sx + 60, sy + 400, -6, -40, 10), 0);
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  const auto after = shot(p, title, base / "bare-pointer.png");
  ASSERT_TRUE(after);
  EXPECT_LT(differing(*released, *after, x0, y0, x1, y1), 200) << "the bare pointer changed the selection";

  // The next click ends the selection.
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", w->x + w->w / 2, w->y + 90)), 0);
  const auto clicked = shot_until(p, title, base / "clicked.png",
                                  [&](const Image& im) { return differing(*plain, im, x0, y0, x1, y1) < 400; });
  ASSERT_TRUE(clicked);
  EXPECT_LT(differing(*plain, *clicked, x0, y0, x1, y1), 400) << "the click did not end the selection";
  EXPECT_EQ(x_size(title), (std::pair{w->w, w->h}));
  p.quit();
}

// The title row dragged at a hand's speed, faster than the window follows: the pointer leaves the
// sticker on the way, and the sticker still ends where the pointer was let go.
TEST_F(PointerDrag, TitleRowDraggedFasterThanTheWindowFollowsEndsWhereReleased) {
  Brisklet p(base);
  std::string title;
  const std::optional<Win> w = started(p, title);
  ASSERT_TRUE(w);
  json d;
  const int from_x = w->x + 14, from_y = w->y + 19;
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} mousedown 1", from_x, from_y)), 0);
  ASSERT_EQ(hand_moves(from_x, from_y, 25, 20, 10), 0);
  ASSERT_EQ(xdo("mouseup 1"), 0);
  std::optional<Win> moved;
  EXPECT_TRUE(eventually(
      [&] {
        moved = window(d = p.dump(), title);
        return moved && moved->x == w->x + 250 && moved->y == w->y + 200;
      },
      5s))
      << "from " << w->x << "," << w->y << " to " << (moved ? moved->x : 0) << "," << (moved ? moved->y : 0);
  // The bare pointer back over the row moves nothing.
  ASSERT_EQ(hand_moves(from_x + 250, from_y + 200, -10, -8, 6), 0);
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  moved = window(d = p.dump(), title);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->x, w->x + 250);
  EXPECT_EQ(moved->y, w->y + 200);
  p.quit();
}

// The title row dragged; its last moves, the release and the bare pointer going on past it all
// made while the program is held back, so that the frames after read them late, with the pointer
// elsewhere by then: the sticker ends where the button came up, not where the pointer went on to.
TEST_F(PointerDrag, TitleRowReleasedWithItsLastMovesInOneFrameEndsWhereReleased) {
  Brisklet p(base);
  std::string title;
  const std::optional<Win> w = started(p, title);
  ASSERT_TRUE(w);
  const int from_x = w->x + 14, from_y = w->y + 19;
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} mousedown 1", from_x, from_y)), 0);
  ASSERT_EQ(hand_moves(from_x, from_y, 20, 15, 6), 0);
  std::optional<Win> moved;
  ASSERT_TRUE(eventually(
      [&] {
        moved = window(p.dump(), title);
        return moved && moved->x == w->x + 120 && moved->y == w->y + 90;
      },
      5s))
      << "the window did not follow the drag: " << (moved ? moved->x : 0) << "," << (moved ? moved->y : 0);
  ASSERT_EQ(p.ask("hold-loop"), "ok");
  ASSERT_EQ(hand_moves(from_x + 120, from_y + 90, 20, 15, 4), 0);
  ASSERT_EQ(xdo("mouseup 1"), 0);
  ASSERT_EQ(hand_moves(from_x + 200, from_y + 150, 25, 20, 4), 0);
  ASSERT_EQ(p.ask("let-loop-go"), "ok");
  EXPECT_TRUE(eventually(
      [&] {
        moved = window(p.dump(), title);
        return moved && moved->x == w->x + 200 && moved->y == w->y + 150;
      },
      5s))
      << "from " << w->x << "," << w->y << " to " << (moved ? moved->x : 0) << "," << (moved ? moved->y : 0);
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  moved = window(p.dump(), title);
  ASSERT_TRUE(moved);
  EXPECT_EQ(std::pair(moved->x, moved->y), std::pair(w->x + 200, w->y + 150));
  p.quit();
}

// The opacity slider of the settings window, once the user has gone back to another program:
// its knob dragged down out of the window and on past the slider's left end, released there. The
// value follows the pointer outside to the end and is saved, and the bare pointer back across the
// slider changes nothing.
TEST_F(PointerDrag, SettingsSliderDraggedPastItsEndStopsThereAndIsSaved) {
  Brisklet p(base);
  std::string title;
  ASSERT_TRUE(started(p, title));
  json d;
  ASSERT_EQ(p.ask("ext OpenSettings"), "ok");
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), "bkl-settings")).has_value(); }, 20s)) << d.dump();
  ASSERT_TRUE(p.settled("bkl-settings"));
  // The keyboard in another program again, as when the user went back to one (a second one, so
  // that each program started here is ended with its holder).
  KeyHolder back(base / "back-keys");
  ASSERT_TRUE(back.start()) << KeyHolder::focused_title();
  const fs::path settings = p.vault / ".brisklet" / "settings.json";
  auto alpha = [&] {
    const std::string text = read(settings);
    const json s = json::parse(text.empty() ? "{}" : text, nullptr, false);
    return s.is_object() && s.contains("sticky_unfocused_alpha") ? s["sticky_unfocused_alpha"].get<double>() : -1.0;
  };
  const int kx = w->x + SLIDER_KNOB_X, ky = w->y + SLIDER_Y;
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} mousedown 1", kx, ky)), 0);
  ASSERT_EQ(hand_moves(kx, ky, -20, 60, 10), 0);
  ASSERT_EQ(xdo("mouseup 1"), 0);
  EXPECT_TRUE(eventually([&] { return std::abs(alpha() - 0.1) < 0.001; }, 5s)) << read(settings);
  // The bare pointer back across the slider, left to right.
  ASSERT_EQ(hand_moves(kx - 200, ky + 600, 20, -60, 10), 0);
  ASSERT_EQ(hand_moves(kx, ky, 4, 0, 10), 0);
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  EXPECT_NEAR(alpha(), 0.1, 0.001) << read(settings);
  p.quit();
  EXPECT_NEAR(alpha(), 0.1, 0.001) << read(settings);
}

}  // namespace
