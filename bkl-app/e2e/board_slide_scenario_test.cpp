// The board's first slide in after a start, as the X server sees it: every place the window
// manager gives the board's window from its map on, step by step, from the edge inwards, with no
// jump.
#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "key_holder.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;
using BoardSlide = BaseFolder;

// The places the X server gives the top-level windows, recorded as they change (creation and
// configure events on the root window) and from the moment each is mapped, so that no step is
// missed between two looks and what was shown before the first look is seen too.
struct Places {
  struct Place {
    xcb_window_t window;
    bool map;  // the window was mapped here: from now on it is seen
    int x, w;
  };
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c{xcb_connect(nullptr, nullptr), &xcb_disconnect};
  xcb_window_t root{0};
  std::vector<Place> seen{};

  bool open() {
    if (xcb_connection_has_error(c.get())) return false;
    root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c.get(), root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c.get());
    return true;
  }
  void take() {
    // A round trip first: every event the server sent before it is then here.
    free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(c.get())) {
      switch (e->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
          auto* ce = reinterpret_cast<xcb_create_notify_event_t*>(e);
          if (ce->parent == root) seen.push_back({ce->window, false, ce->x, ce->width});
          break;
        }
        case XCB_CONFIGURE_NOTIFY: {
          auto* ce = reinterpret_cast<xcb_configure_notify_event_t*>(e);
          seen.push_back({ce->window, false, ce->x, ce->width});
          break;
        }
        case XCB_MAP_NOTIFY:
          seen.push_back({reinterpret_cast<xcb_map_notify_event_t*>(e)->window, true, 0, 0});
          break;
      }
      free(e);
    }
  }
  // The places where `w` was seen, as x and width: from its first map on (the first is the place
  // it was mapped at), or those recorded from the `from`-th record on.
  std::vector<std::pair<int, int>> shown(xcb_window_t w, size_t from = 0) const {
    std::vector<std::pair<int, int>> out;
    std::optional<std::pair<int, int>> last;
    bool mapped = from > 0;
    for (size_t i = 0; i < seen.size(); ++i) {
      const Place& p = seen[i];
      if (p.window != w) continue;
      if (p.map) {
        if (!mapped && last) out.push_back(*last);
        mapped = true;
      } else {
        last = std::pair{p.x, p.w};
        if (mapped && i >= from) out.push_back(*last);
      }
    }
    return out;
  }
  // The top-level window (a child of the root, the window manager's frame if it has one) that
  // holds the window.
  std::optional<xcb_window_t> top_of(xcb_window_t w) {
    for (;;) {
      auto* tree = xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), w), nullptr);
      if (!tree) return std::nullopt;
      const xcb_window_t parent = tree->parent;
      free(tree);
      if (parent == root) return w;
      w = parent;
    }
  }
};

using Way = std::vector<std::pair<int, int>>;  // x and width at each place

std::string text_of(const Way& way) {
  std::string out;
  for (const auto& [x, w] : way) out += fmt::format(" {}/{}", x, w);
  return out;
}

// What is wrong with a slide's way, empty when nothing is: every place reaches the screen's edge
// as far as the open panel does (its right edge `reach` or further right), each lies further in
// than the one before when `inward` (further out when not), and it does not end in a jump: a
// frame of the slide that is never asked for leaves the board where it was until the loop's idle
// wait (longer than the slide) runs out, and it then jumps to the end, 173 to 338 px when that
// happened. A long step within the slide is a frame a busy machine drew late (one of 135 px in 36
// slides on two cores shared with the unit tests), since each frame places the board by the time
// gone: it is kept in `largest`, the longest step seen, and printed, not failed.
std::string fault_of(const Way& way, bool inward, int reach, int& largest) {
  if (way.size() < 3) return "no slide";
  for (const auto& [x, w] : way) {
    if (x + w < reach) return fmt::format("seen away from the edge at {}/{}", x, w);
  }
  std::vector<int> steps;
  for (size_t i = 1; i < way.size(); ++i) {
    steps.push_back(inward ? way[i - 1].first - way[i].first : way[i].first - way[i - 1].first);
    if (steps.back() < 0) return fmt::format("seen back towards where it came from at {}/{}", way[i].first, way[i].second);
  }
  for (int step : steps) largest = std::max(largest, step);
  if (steps.back() > 120) return fmt::format("a jump of {} px to the end", steps.back());
  return "";
}

// Twelve first starts, each with the board's first slide in, its fold and its next slide in,
// recorded from before the program starts. The board is only ever seen where its slides put it:
// mapped as the strip at the screen's right edge, then further in at every step, never first
// somewhere inside the screen and then back at the edge (openbox once showed the whole panel at
// 1280 - 340 for a moment: 1276/4 940/340 1246/340 ...); folding, further out at every step to the
// strip at the edge, never the strip inside the screen (1246/340 1246/4 1276/4).
TEST_F(BoardSlide, FirstSlideInMovesFrameByFrame) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  int largest = 0, away = 0;
  for (int open = 0; open < 12; ++open) {
    SCOPED_TRACE(open);
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", sw / 2, sh / 2)), 0);
    Places places;
    ASSERT_TRUE(places.open());
    Brisklet p(base / fmt::format("open-{}", open));
    fs::create_directories(p.dir);
    p.start();
    ASSERT_TRUE(p.connect()) << read(p.err);
    json d;
    ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-edgeboard").has_value(); }, 30s)) << d.dump();
    ASSERT_EQ(p.ask("wait-frames 5"), "ok");
    const std::string id = xdo_out("search --name '^bkl-edgeboard$'");
    ASSERT_FALSE(id.empty());
    const auto top = places.top_of(xcb_window_t(std::stoul(id)));
    ASSERT_TRUE(top);

    const auto rest = open_board_at_rest(p);
    ASSERT_TRUE(rest);
    places.take();
    const Way in = places.shown(*top);
    const int reach = rest->x + rest->w;
    const std::string fault = fault_of(in, true, reach, largest);
    if (!fault.empty()) ++away;
    EXPECT_EQ(fault, "") << "the board's first slide in (x/width from its map):" << text_of(in);
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(in.front().first + in.front().second, sw) << "mapped away from the edge:" << text_of(in);
    EXPECT_EQ(in.back().first, rest->x) << text_of(in);

    const size_t folding = places.seen.size();
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", sw / 2, sh / 2)), 0);
    std::optional<Win> strip;
    ASSERT_TRUE(eventually(
        [&] {
          strip = window(p.dump(), "bkl-edgeboard");
          if (strip && strip->w == 4) return true;
          p.ask("wait-frames 3");
          return false;
        },
        10s));
    places.take();
    const Way out = places.shown(*top, folding);
    int unused = 0;
    EXPECT_EQ(fault_of(out, false, reach, unused), "") << "the board's fold (x/width):" << text_of(out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), (std::pair{sw - 4, 4})) << text_of(out);

    const size_t opening = places.seen.size();
    ASSERT_TRUE(open_board_at_rest(p));
    places.take();
    const Way again = places.shown(*top, opening);
    EXPECT_EQ(fault_of(again, true, reach, largest), "") << "the board's next slide in (x/width):" << text_of(again);
  }
  std::printf("largest step of the board's slides in: %d px; %d of 12 first slides in seen away from where they "
              "put the board\n",
              largest, away);
}

}  // namespace
