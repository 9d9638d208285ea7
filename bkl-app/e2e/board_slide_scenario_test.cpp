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
  // The places where `w` was seen, as x and width, from its first map on (the first is the place
  // it was mapped at).
  std::vector<std::pair<int, int>> shown(xcb_window_t w) const {
    std::vector<std::pair<int, int>> out;
    std::optional<std::pair<int, int>> last;
    for (const Place& p : seen) {
      if (p.window != w) continue;
      if (p.map) {
        if (out.empty() && last) out.push_back(*last);
      } else {
        last = std::pair{p.x, p.w};
        if (!out.empty()) out.push_back(*last);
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

// Twelve first starts, each with the board's first slide in, recorded from before the program
// starts. The board is only ever seen where its slide puts it: mapped as the strip at the screen's
// right edge, then further in at every step, never first somewhere inside the screen and then back
// at the edge (openbox once showed the whole panel at 1280 - 340 for a moment: 1276 940 1246 ...).
// And its x moves by no more than a few frames' worth of the slide at a time, to its very end (a
// frame of the slide that is never asked for leaves the board where it was until the loop's idle
// wait runs out, and it then jumps to the end).
TEST_F(BoardSlide, FirstSlideInMovesFrameByFrame) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  int largest = 0, away = 0;
  std::string worst;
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
    const auto shown = places.shown(*top);
    std::string path;
    for (const auto& [x, w] : shown) path += fmt::format(" {}/{}", x, w);
    ASSERT_GT(shown.size(), 2u) << "the board's places (x/width) from its map:" << path;
    EXPECT_EQ(shown.front().first + shown.front().second, sw) << "mapped away from the edge:" << path;
    EXPECT_EQ(shown.back().first, rest->x) << path;
    // Each step of an opening slide lies further in than the one before: a place left of a later
    // one was seen away from the edge where the slide then put the board.
    bool inward = true;
    int step_max = 0;
    for (size_t i = 1; i < shown.size(); ++i) {
      const int step = shown[i - 1].first - shown[i].first;
      inward = inward && step >= 0;
      step_max = std::max(step_max, step);
    }
    if (step_max > largest) worst = path;
    largest = std::max(largest, step_max);
    if (!inward) ++away;
    EXPECT_TRUE(inward) << "the board's places (x/width) from its map, seen back towards the edge:" << path;
    EXPECT_LE(step_max, 120) << "the board's places (x/width) from its map:" << path;
  }
  std::printf("largest step of the board's first slides: %d px, on the way%s; %d of 12 seen away from the edge\n",
              largest, worst.c_str(), away);
}

}  // namespace
