// The board's first slide in after a start, as the X server sees it: every place the window
// manager gives the board's window on the way, step by step, with no jump.
#include <xcb/xcb.h>

#include <memory>

#include "key_holder.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;
using BoardSlide = BaseFolder;

// The places the X server gives the top-level windows, recorded as they change (configure
// events on the root window), so that no step is missed between two looks.
struct Places {
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c{xcb_connect(nullptr, nullptr), &xcb_disconnect};
  xcb_window_t root{0};
  std::vector<std::pair<xcb_window_t, int>> seen{};  // window, x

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
      if ((e->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
        auto* ce = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        seen.emplace_back(ce->window, ce->x);
      }
      free(e);
    }
  }
  // The top-level window (a child of the root, the window manager's frame if it has one) that
  // holds the window, and its x.
  std::optional<std::pair<xcb_window_t, int>> top_of(xcb_window_t w) {
    for (;;) {
      auto* tree = xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), w), nullptr);
      if (!tree) return std::nullopt;
      const xcb_window_t parent = tree->parent;
      free(tree);
      if (parent == root) break;
      w = parent;
    }
    auto* g = xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), w), nullptr);
    if (!g) return std::nullopt;
    const int x = g->x;
    free(g);
    return std::pair{w, x};
  }
};

// Twelve first starts, each with the board's first slide in: the x of its window on the way
// moves by no more than a few frames' worth of the slide at a time, to its very end (a frame of
// the slide that is never asked for leaves the board where it was until the loop's idle wait runs
// out, and it then jumps to the end).
TEST_F(BoardSlide, FirstSlideInMovesFrameByFrame) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  int largest = 0;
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
    places.take();
    places.seen.clear();

    ASSERT_TRUE(open_board_at_rest(p));
    places.take();
    std::vector<int> xs{top->second};
    for (const auto& [w, x] : places.seen) {
      if (w == top->first) xs.push_back(x);
    }
    std::string path;
    for (int x : xs) path += fmt::format(" {}", x);
    ASSERT_GT(xs.size(), 2u) << path;
    // The slide's own steps: the places from its first step to its end, where x only falls. What
    // comes before is the window manager's answer to the panel taking its open width at the strip's
    // place (openbox puts it at the screen's edge for a moment, 1276 940 1246 ...), a fault of its
    // own that this test does not cover.
    size_t first = xs.size() - 1;
    while (first > 0 && xs[first - 1] >= xs[first]) --first;
    for (size_t i = first + 1; i < xs.size(); ++i) {
      if (xs[i - 1] - xs[i] > largest) worst = path;
      largest = std::max(largest, xs[i - 1] - xs[i]);
    }
    EXPECT_LE(largest, 120) << "the board's x on its way in:" << path;
  }
  std::printf("largest step of the board's first slides: %d px, on the way%s\n", largest, worst.c_str());
}

}  // namespace
