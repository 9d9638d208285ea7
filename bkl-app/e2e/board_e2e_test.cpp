// End-to-end tests of the board in its edge panel: the real program on the desktop rig, driven
// by the pointer and keyboard through xdotool and checked through the test hook and on screen.
#include <gtest/gtest.h>

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "pixels.hpp"
#include "program.hpp"

namespace {

using namespace bkl_e2e;
using nlohmann::json;

struct Program : bkl_e2e::Program {
  explicit Program(fs::path base) : bkl_e2e::Program(BKL_BRISKLET, std::move(base)) {}
  void connect() { ASSERT_TRUE(bkl_e2e::Program::connect()) << read(err); }
};

std::string run(const std::string& cmd) { return output_of(cmd); }

struct Screen {
  int w{0}, h{0};
};
Screen screen() {
  Screen s;
  std::sscanf(run("xdotool getdisplaygeometry").c_str(), "%d %d", &s.w, &s.h);
  return s;
}

// The left edges the X server gives shown top-level windows of one height, in the order it gives
// them: the window manager's frame of such a window, or the window itself. A frame the window
// manager is still building (unmapped, at 0,0) shows nothing and is left out.
class PlacesSeen {
 public:
  explicit PlacesSeen(int h) : h_(h) {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &mask);
    // The windows shown already; later maps and unmaps come as events.
    if (auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr)) {
      const xcb_window_t* kids = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, kids[i]), nullptr);
        if (a && a->map_state != XCB_MAP_STATE_UNMAPPED) shown_.insert(kids[i]);
        std::free(a);
      }
      std::free(tree);
    }
    xcb_flush(c_);
    reader_ = std::thread([this] { read(); });
  }
  ~PlacesSeen() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    xcb_disconnect(c_);
  }
  std::vector<int> xs() {
    std::lock_guard lock(mu_);
    return xs_;
  }

 private:
  void read() {
    pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
    while (!stop_) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY) shown_.insert(reinterpret_cast<const xcb_map_notify_event_t*>(e)->window);
        if (type == XCB_UNMAP_NOTIFY) shown_.erase(reinterpret_cast<const xcb_unmap_notify_event_t*>(e)->window);
        if (type == XCB_CONFIGURE_NOTIFY) {
          const auto* ce = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
          if (ce->height == h_ && shown_.contains(ce->window)) {
            std::lock_guard lock(mu_);
            xs_.push_back(ce->x);
          }
        }
        std::free(e);
      }
      if (xcb_connection_has_error(c_)) return;
      poll(&fd, 1, 50);
    }
  }
  int h_;
  xcb_connection_t* c_{nullptr};
  std::atomic<bool> stop_{false};
  std::set<xcb_window_t> shown_;  // the reader's own
  std::mutex mu_;
  std::vector<int> xs_;
  std::thread reader_;
};

std::optional<json> edge_window(const json& d) {
  for (const auto& w : d.value("windows", json::array())) {
    if (w.value("title", "") == "bkl-edgeboard") return w;
  }
  return std::nullopt;
}

bool panel_at(Program& p, float x, float w) {
  auto win = edge_window(p.dump());
  return win && win->value("x", -1.0f) == x && win->value("w", -1.0f) == w;
}

// The colour at a point of a PNG, as three bytes.
std::optional<std::array<int, 3>> pixel(const fs::path& png, int x, int y) {
  auto im = load(png);
  if (!im || !im->contains(x, y)) return std::nullopt;
  return im->at(x, y);
}

std::string pinned_note(std::string_view id, std::string_view title) {
  return fmt::format("---\nid: {}\npinned: true\n---\n# {}\n", id, title);
}

class Board : public BaseFolder {
 protected:
  void SetUp() override {
    BaseFolder::SetUp();
    fs::create_directories(base / "vault");
    std::ofstream(base / "vault" / "milk.md") << pinned_note("m1", "Buy milk");
    std::ofstream(base / "vault" / "mum.md") << pinned_note("c1", "Call mum");
    run("xdotool mousemove 10 10");
  }
};

TEST_F(Board, TheRightEdgeOpensThePanelAndTheSearchFieldTakesTypedText) {
  Program p(base);
  p.start();
  p.connect();
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  const Screen s = screen();
  ASSERT_GT(s.w, 400);
  const float open_x = float(s.w - 350), strip_x = float(s.w - 4);
  const int top = (s.h - 460) / 2;
  ASSERT_TRUE(eventually([&] { return panel_at(p, strip_x, 4); }, 5s)) << p.dump().dump();

  // The pointer at the right edge of the primary screen: the panel opens at its place. How long it
  // takes is a figure of the figures tool, not a test: a loaded machine's time says nothing here.
  PlacesSeen slide(460);
  run(fmt::format("xdotool mousemove {} {}", s.w - 1, s.h / 2));
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return panel_at(p, open_x, 340); }, 2s)) << p.dump().dump();
  auto took = std::chrono::steady_clock::now() - t0;
  std::printf("panel open after %lld ms\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  // The window is in place before its first frame at that place is on screen: look again until
  // the panel's paper shows, on a loaded machine a frame or two later.
  fs::path open_png = base / "open.png";
  std::optional<std::array<int, 3>> bg;
  auto paper = [](const auto& c) {
    return c && std::abs((*c)[0] - 0xfb) <= 6 && std::abs((*c)[1] - 0xf9) <= 6 && std::abs((*c)[2] - 0xf4) <= 6;
  };
  EXPECT_TRUE(eventually(
      [&] {
        if (p.ask("shot - " + open_png.string()) != "ok " + open_png.string()) return false;
        bg = pixel(open_png, int(open_x) + 170, top + 440);
        return paper(bg);
      },
      3s))
      << (bg ? fmt::format("{},{},{}", (*bg)[0], (*bg)[1], (*bg)[2]) : std::string("no pixel"));

  // On its way from the strip the panel lies between the strip's place and its open place (give or
  // take the slide's overshoot), and once it has slid there it stays: it never jumps back towards
  // the edge, where a click meant for it would miss, nor starts from the screen's other side.
  // (Grown at the strip before the slide's first step, it may show at its open place for a
  // moment: openbox keeps a growing window whole on the screen.)
  const std::vector<int> xs = slide.xs();
  const int open_at = int(open_x), strip_at = int(strip_x), give = 24;
  const auto near = [&](int x) { return std::abs(x - open_at) <= give; };
  const auto away = std::find_if(xs.begin(), xs.end(), [&](int x) { return x > open_at + give; });
  const auto there = std::find_if(away, xs.end(), near);
  EXPECT_TRUE(std::all_of(xs.begin(), xs.end(), [&](int x) { return x >= open_at - give && x <= strip_at; }) &&
              there != xs.end() && std::all_of(there, xs.end(), near))
      << fmt::format("{}", fmt::join(xs, " "));

  // A click in the search field gives the panel the keyboard; typed text filters the rows.
  run(fmt::format("xdotool mousemove {} {} click 1", int(open_x) + 120, top + 59));
  std::string focused;
  ASSERT_TRUE(eventually([&] { return (focused = run("xdotool getwindowfocus getwindowname")) == "bkl-edgeboard"; }, 10s))
      << "the keyboard is in \"" << focused << "\"; " << run("xdotool getmouselocation") << " / "
      << p.dump().dump();
  run("xdotool type --delay 40 milk");
  ASSERT_TRUE(eventually([&] { return p.dump()["board"]["search"] == "milk"; }, 3s)) << p.dump().dump();
  EXPECT_EQ(p.dump()["board"]["rows"], json::array({"m1"}));
  fs::path typed_png = base / "typed.png";
  ASSERT_EQ(p.ask("shot - " + typed_png.string()), "ok " + typed_png.string());

  // Search text keeps the panel open; emptied with Escape and with the keyboard elsewhere, the
  // pointer away collapses it.
  run(fmt::format("xdotool mousemove {} {}", s.w / 2, s.h / 2));
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(panel_at(p, open_x, 340));
  run(fmt::format("xdotool mousemove {} {} key Escape", int(open_x) + 120, top + 59));
  ASSERT_TRUE(eventually([&] { return p.dump()["board"]["search"] == ""; }, 2s));
  run(fmt::format("xdotool mousemove {} {} click 1", s.w / 2, s.h / 2));
  ASSERT_TRUE(eventually([&] { return panel_at(p, strip_x, 4); }, 2s)) << p.dump().dump();
  EXPECT_EQ(p.dump()["board"]["search"], "");
}

TEST_F(Board, AListCreatedOnTheBoardMakesItsFolder) {
  Program p(base);
  p.start({"BKL_BOARD_ADD=1", "BKL_BOARD_ADD_TEXT=Work"});
  p.connect();
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  const Screen s = screen();
  run(fmt::format("xdotool mousemove {} {}", s.w - 1, s.h / 2));
  // The open input keeps the panel out; its field took the focus and the panel the keyboard.
  ASSERT_TRUE(eventually([&] { return panel_at(p, float(s.w - 350), 340); }, 3s)) << p.dump().dump();
  run(fmt::format("xdotool mousemove {} {}", s.w / 2, s.h / 2));
  ASSERT_TRUE(eventually([&] { return run("xdotool getwindowfocus getwindowname") == "bkl-edgeboard"; }, 10s));
  fs::path png = base / "adding.png";
  ASSERT_EQ(p.ask("shot - " + png.string()), "ok " + png.string());
  run("xdotool key Return");
  ASSERT_TRUE(eventually([&] { return fs::is_directory(base / "vault" / "Work"); }, 3s)) << read(p.err);
  ASSERT_TRUE(eventually([&] { return !p.dump()["board"]["adding_board"].get<bool>(); }, 2s));
  // With the input closed the panel goes back to its strip.
  EXPECT_TRUE(eventually([&] { return panel_at(p, float(s.w - 4), 4); }, 2s));
}

}  // namespace
