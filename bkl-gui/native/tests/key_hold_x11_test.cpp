// Keys held at the X server after a key or a click in a window of ours, let go once that window has
// given the keyboard back: they go on only once the keyboard has left the window, whatever moved
// it back there in between (a window manager granting the window's own earlier request for it,
// as xfwm4 does a moment after a give-back). On the rig's X server with no window manager: the
// test moves the keyboard itself, as that window manager would, and types with xdotool.
#include <gtest/gtest.h>

// Before Xlib, whose macros (KeyPress, KeyRelease) would take the held events' names.
#include "bkl_gui_native/x11_pointer_grab.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

namespace bkl_gui::native {

// What gtest prints of a let-go, where a check fails.
void PrintTo(KeysWent k, std::ostream* os) { *os << (k == KeysWent::Yes ? "Yes" : k == KeysWent::No ? "No" : "NotYet"); }

namespace {

using namespace std::chrono_literals;

// The test's own connection: two windows side by side, the keys each got, and the keyboard moved
// from one to the other.
struct Desk {
  Display* dpy{XOpenDisplay(nullptr)};
  Desk() = default;
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;
  ~Desk() {
    if (dpy) XCloseDisplay(dpy);
  }
  Window window(int x) {
    const int s = DefaultScreen(dpy);
    const Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, s), x, 0, 200, 200, 0, 0, WhitePixel(dpy, s));
    XSelectInput(dpy, w, KeyPressMask | StructureNotifyMask);
    XMapWindow(dpy, w);
    XEvent e;
    do XWindowEvent(dpy, w, StructureNotifyMask, &e);
    while (e.type != MapNotify);
    return w;
  }
  // The letters the window got since the last look, in order.
  std::string keys(Window w) {
    XSync(dpy, False);
    std::string out;
    XEvent e;
    while (XCheckWindowEvent(dpy, w, KeyPressMask, &e)) {
      char c[8];
      KeySym sym = 0;
      const int n = XLookupString(&e.xkey, c, sizeof c, &sym, nullptr);
      out.append(c, size_t(std::max(n, 0)));
    }
    return out;
  }
  void focus(Window w) {
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
  }
};

int xdotool(const std::string& words) { return std::system(("xdotool " + words).c_str()); }

// The press the reader has read in `child`, and the count it holds the keys for; none within the
// hang guard.
uint64_t press_held(PointerGrabs& g, uint32_t child) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    for (const HeldPointerEvent& e : take_held_events(g)) {
      if (e.kind == HeldPointerEvent::Kind::Press && e.window == child) return e.held_count;
    }
    std::this_thread::sleep_for(2ms);
  }
  return 0;
}

// The keys held from Escape in our window (held by a keyboard grab) or from a click in it (held
// by a pointer grab, the word answered by the reader): given back to the other program, then
// handed back to our window before the loop's word, they wait; on no window, they wait; once the
// keyboard is in the other program, they go there, whole and in order, and none reach our window.
TEST(KeysHeldForAGiveBack, GoOnOnlyOnceTheKeyboardHasLeftTheWindowThatGaveItBack) {
  for (const bool click : {false, true}) {
    SCOPED_TRACE(click ? "after a click" : "after a key");
    Desk d;
    ASSERT_NE(d.dpy, nullptr);
    const Window ours = d.window(0), other = d.window(300);
    PointerGrabsPtr g = open_pointer_grabs(nullptr, [] {});
    ASSERT_TRUE(g);
    const std::optional<uint32_t> child = grab_presses(*g, uint32_t(ours));
    ASSERT_TRUE(child);
    d.focus(ours);
    uint64_t count = 0;
    if (click) {
      ASSERT_EQ(xdotool("mousemove --sync 100 100 click 1"), 0);
      count = press_held(*g, *child);
    } else {
      count = hold_keys(*g, uint32_t(ours), 0);
    }
    ASSERT_NE(count, 0u);
    ASSERT_EQ(xdotool("type --delay 0 abc"), 0);

    d.focus(other);
    d.focus(ours);
    EXPECT_EQ(let_keys_go(*g, 0, count, 0, uint32_t(ours)), KeysWent::NotYet);
    d.focus(PointerRoot);
    EXPECT_EQ(let_keys_go(*g, 0, count, 0, uint32_t(ours)), KeysWent::NotYet);
    EXPECT_EQ(d.keys(ours), "");
    EXPECT_EQ(d.keys(other), "");

    d.focus(other);
    EXPECT_EQ(let_keys_go(*g, 0, count, 0, uint32_t(ours)), KeysWent::Yes);
    EXPECT_EQ(d.keys(other), "abc");
    EXPECT_EQ(d.keys(ours), "");
    EXPECT_FALSE(keys_held(*g));
  }
}

}  // namespace
}  // namespace bkl_gui::native
