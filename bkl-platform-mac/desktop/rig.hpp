#pragma once
// What the desktop tests and the desktop benchmark share: windows made the way the toolkit makes
// them (undecorated top-level windows of this process with a title, on a connection of their
// own), an observer connection that reads the server's state as another client would, and one
// frame of the shell's window services.
// Our headers before Xlib's: its macros (Status, None, Bool) would break them.
#include "bkl_platform_mac/panels.hpp"
#include "bkl_platform_mac/transparency.hpp"
#include "bkl_platform_mac/win_identity.hpp"
#include "bkl_sys_linux/x11_platform.hpp"
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace winsvc_rig {

using namespace std::chrono_literals;

struct Toolkit {
  Display* d{XOpenDisplay(nullptr)};
  std::vector<Window> wins{};

  ~Toolkit() {
    if (d) XCloseDisplay(d);
  }

  Window make(const std::string& title, int x, int y, int w, int h, bool map = true) {
    Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), 0, 0, 0xF6D55C);
    set_title(win, title);
    long pid = ::getpid();
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    // Undecorated, as the stickers are.
    long motif[5] = {2, 0, 0, 0, 0};
    Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, win, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    XSizeHints size{};
    size.flags = PPosition | PSize | USPosition;
    size.x = x, size.y = y, size.width = w, size.height = h;
    XSetWMNormalHints(d, win, &size);
    if (map) XMapWindow(d, win);
    XSync(d, False);
    wins.push_back(win);
    return win;
  }

  void set_title(Window win, const std::string& title) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    auto* b = reinterpret_cast<const unsigned char*>(title.data());
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace, b, int(title.size()));
    XChangeProperty(d, win, XA_WM_NAME, utf8, 8, PropModeReplace, b, int(title.size()));
    XSync(d, False);
  }

  std::vector<unsigned long> ids() const { return {wins.begin(), wins.end()}; }
};

// Another client's view of the server.
struct Observer {
  Display* d{XOpenDisplay(nullptr)};
  ~Observer() {
    if (d) XCloseDisplay(d);
  }

  std::vector<unsigned long> cardinals(Window w, const char* prop, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, prop, False), 0, 1 << 16, False, type, &actual, &format, &n, &after,
                           &data) == Success &&
        data && format == 32) {
      auto* v = reinterpret_cast<unsigned long*>(data);
      for (unsigned long i = 0; i < n; ++i) out.push_back(v[i] & 0xFFFFFFFFUL);
    }
    if (data) XFree(data);
    return out;
  }
  std::string text(Window w, const char* prop) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, XInternAtom(d, prop, False), 0, 1 << 16, False, AnyPropertyType, &actual, &format, &n,
                           &after, &data) == Success &&
        data) {
      out.assign(reinterpret_cast<char*>(data), n);
    }
    if (data) XFree(data);
    return out;
  }
  bool has_state(Window w, const char* state) {
    auto states = cardinals(w, "_NET_WM_STATE", XA_ATOM);
    return std::find(states.begin(), states.end(), XInternAtom(d, state, False)) != states.end();
  }
  Window active() {
    auto a = cardinals(DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return a.empty() ? 0 : Window(a[0]);
  }
  bool viewable(Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
  }
  // Where the X server has the window's inside, in root coordinates.
  int root_x(Window w) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return x;
  }
};

// Pumps the platform until `done` holds or the time runs out.
// The default limit is a hang guard sized for a busy machine; a wait that succeeds returns at once.
inline bool pump_until(bkl_sys::linux_x11::X11Platform& sys, const std::function<bool()>& done,
                       std::chrono::milliseconds limit = 20000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    sys.pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// One frame of the shell's window services over the stickers, as the frame loop runs them.
inline void window_services_frame(bkl_sys::system::Platform& sys, const std::vector<std::string>& follow_ids,
                                  const std::vector<std::string>& pinned_titles) {
  namespace bpm = bkl_platform_mac;
  sys.pump();
  bpm::panels::apply_follow_spaces_ids(sys, "bkl-sticky-", follow_ids);
  bpm::panels::apply_noshare(sys, "bkl-sticky-", true);
  bpm::win_identity::check(sys);
  bpm::transparency::apply_window_transparency(sys, bpm::transparency::SHELL_PREFIXES);
  for (const auto& t : pinned_titles) bpm::panels::set_always_on_top(sys, t, true);
  bpm::panels::make_non_activating_at(sys, "bkl-edgeboard", false);
}

}  // namespace winsvc_rig
