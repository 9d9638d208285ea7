#pragma once
// What the system interface on X11 keeps of the server (x11_platform.cpp) and of the keyboard
// between our windows (x11_platform_focus.cpp): the two share it. Main thread only.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bkl_core/trace.hpp"
#include "bkl_core_x11/atoms.hpp"
#include "bkl_core_x11/compositor.hpp"
#include "bkl_core_x11/focus.hpp"
#include "bkl_core_x11/user_time.hpp"
#include "bkl_core_x11/window_place.hpp"
#include "bkl_sys_linux/x11_platform.hpp"

namespace bkl_sys::linux_x11 {

using system::XRect;

inline constexpr long ALL_DESKTOPS = 0xFFFFFFFFL;
inline constexpr int NET_WM_STATE_REMOVE = 0, NET_WM_STATE_ADD = 1;

// How long after a give-back the keyboard is given back once more if it lands on nothing.
inline constexpr auto GIVE_BACK_HOLD = std::chrono::milliseconds(1500);

struct Mirror {
  bool ok{false};  // false: the window was gone when we first looked
  std::string title{};
  XRect geo{};     // root coordinates of the window's inside
  // Where the window lies as its X events tell, by the toolkit's rule; while it is not sure (a
  // frame no event or request of ours has placed yet), geo's place is read from the server.
  bkl_core_x11::WindowPlace place{};
  Window parent{0};
  bool viewable{false};
  int depth{24};
  bool clear{false};
  bool shadow{true};
  double alpha{1.0};
  std::int64_t level{0};
  bool above{false};  // ABOVE in _NET_WM_STATE, as last read or asked for
  bool dock{false};   // typed as a dock, as asked for
  std::uint64_t behavior{0}, style{0}, sharing{1};
  Layer layer{};
  bool shaped{false};
  // The window changed its size while a pointer button was held: the user drags its size, by
  // its grip or by the window manager's resize. It lasts until the buttons are released.
  bool live_resize{false};
};

// The window icon a worker prepares: the _NET_WM_ICON data once done.
struct IconJob {
  std::mutex mutex{};
  bool done{false};
  std::vector<unsigned long> data{};
};

struct X11Platform::State {
  Display* dpy{nullptr};
  Window root{0};
  int screen{0};
  int rr_event_base{-1};
  bool has_shape{false};
  bool wm{false};
  Window active{0};
  // For each window of ours, the window that held the keyboard when it took it; and the last
  // window of another program that held it.
  std::map<Window, Window> before{};
  Window foreign{0};
  // The last window that held the keyboard: a window manager that puts it on no window between
  // two (openbox, as one of our windows takes it) must not cut the chain there.
  Window last_held{0};
  // The window the keyboard was last given back to, for a short while: a window manager that
  // puts the keyboard on nothing when our window goes (after our give-back) is answered by giving
  // it back once more.
  Window given_to{0};
  // The window that gave it, until the keyboard has been taken from it once more (see
  // keep_given_back).
  Window given_from{0};
  Steady::time_point given_until{};
  // The user's last hotkey press when it was given back: a newer one ends the hold.
  std::uint32_t given_at_user_time{0};
  // A window of ours that asked for the keyboard and has not got it yet, for a short while: a
  // give-back meanwhile (the menu that opened it closing) must not take the keyboard from under it.
  Window asked{0};
  Steady::time_point asked_until{};
  // A window of ours that asked for the keyboard for a hotkey press and got it, for a short
  // while: a window manager that hands the keyboard back to the window it came from a moment
  // later, with no newer action of the user, is asked once more (xfwm4 does so now and then while
  // it is slow to take a new window in).
  Window granted{0};
  Steady::time_point granted_until{};
  std::uint32_t granted_at_user_time{0};
  std::function<bool(Window)> is_ours{};
  Window xsettings_owner{0};
  std::map<Window, Mirror> mirrors{};
  std::vector<unsigned long> order{};
  std::vector<unsigned long> icon{};
  // The icon being decoded and scaled on a worker; taken up by the next pump.
  std::shared_ptr<IconJob> icon_job{};

  bkl_core_x11::Atoms atoms{};
  // The XSETTINGS selection of this screen.
  Atom xsettings_sel{0};

  std::optional<std::vector<unsigned long>> cardinals(Window w, Atom prop, Atom type) const {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, prop, 0, 1 << 16, False, type, &actual, &format, &n, &after, &data) != Success ||
        actual != type || format != 32) {
      if (data) XFree(data);
      return std::nullopt;
    }
    auto* v = reinterpret_cast<unsigned long*>(data);
    std::vector<unsigned long> out(v, v + n);
    XFree(data);
    return out;
  }

  std::optional<std::string> bytes(Window w, Atom prop, Atom type) const {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, prop, 0, 1 << 20, False, type, &actual, &format, &n, &after, &data) != Success ||
        actual == None || format != 8) {
      if (data) XFree(data);
      return std::nullopt;
    }
    std::string out(reinterpret_cast<char*>(data), n);
    XFree(data);
    return out;
  }

  std::string read_title(Window w) const {
    if (auto t = bytes(w, atoms.net_wm_name, atoms.utf8_string)) return *t;
    if (auto t = bytes(w, XA_WM_NAME, AnyPropertyType)) return *t;
    return {};
  }

  bool read_above(Window w) const {
    auto states = cardinals(w, atoms.net_wm_state, XA_ATOM);
    return states && std::find(states->begin(), states->end(), atoms.state_above) != states->end();
  }

  void read_wm() {
    wm = false;
    auto check = cardinals(root, atoms.net_supporting, XA_WINDOW);
    if (!check || check->empty()) return;
    auto self = cardinals(Window((*check)[0]), atoms.net_supporting, XA_WINDOW);
    wm = self && !self->empty() && (*self)[0] == (*check)[0];
  }

  void read_active() {
    if (wm) {
      auto a = cardinals(root, atoms.net_active_window, XA_WINDOW);
      note_active(a && !a->empty() ? Window((*a)[0]) : 0);
    } else {
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(dpy, &focus, &revert);
      note_active(focus > PointerRoot ? focus : 0);
    }
  }

  // The keyboard moved to `now`: a window of ours remembers where it came from.
  void note_active(Window now) {
    if (now == active) return;
    bkl_core::trace::print("[focus] active 0x{:x} (was 0x{:x})\n", now, active);
    const Window was = active != 0 ? active : last_held;
    active = now;
    if (now == asked) {
      asked = 0;
      granted = now;
      granted_until = Steady::now() + GIVE_BACK_HOLD;
      granted_at_user_time = bkl_core_x11::last_user_time();
    }
    if (now == 0 || now == root) return;
    last_held = now;
    if (is_ours && is_ours(now)) {
      // Handed back by the window that had taken it from this one (a menu closing onto the board
      // it opened from), the window keeps the one it came from: a later give-back then goes on
      // past it instead of round to the window that is gone.
      const auto back = before.find(was);
      const bool returned = back != before.end() && back->second == now;
      if (was != 0 && was != now && !returned) before[now] = was;
    } else {
      foreign = now;
    }
  }

  // The window manager still names `w` active although the keyboard left it (it never named
  // another window active since `w` took the keyboard itself): the window that holds it now.
  void note_focus_left(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus != w) note_active(focus > PointerRoot && focus != root ? focus : 0);
  }

  bool accepts_key(Window w) const { return bkl_core_x11::accepts_key(dpy, w); }
  void set_accepts_key(Window w, bool on) { bkl_core_x11::set_accepts_key(dpy, w, on); }

  // The time of the user's latest action that we know of: a global hotkey's key press or a press
  // the pointer grabs took, or a click or key in one of our windows, whose time the toolkit writes
  // as that window's user time.
  unsigned long latest_user_time() const {
    std::vector<unsigned long> ours;
    for (const auto& [id, mirror] : mirrors) {
      if (mirror.ok) ours.push_back(id);
    }
    return bkl_core_x11::newest_user_time(dpy, ours, bkl_core_x11::last_user_time());
  }

  // Asks the window manager for the window, for the user's latest action.
  void request_activation(Window w, Window current) const {
    bkl_core_x11::request_activation(dpy, w, latest_user_time(), current);
  }

  // Whether a pointer button is held down now, whichever window has the pointer.
  bool button_held() const {
    Window root_ret = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, root, &root_ret, &child, &rx, &ry, &wx, &wy, &mask);
    return (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
  }

  // Mapped and on the screen as the server has it now (a window of another program included).
  bool shown(Window w) const {
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
  }

  // Where the window lies on the screen as the server has it now, with the size given.
  XRect root_geometry(Window w, const XWindowAttributes& a) const {
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, w, root, 0, 0, &rx, &ry, &child);
    return {rx, ry, a.width, a.height};
  }

  Mirror adopt(Window w) {
    Mirror m;
    XWindowAttributes a{};
    XSelectInput(dpy, w, PropertyChangeMask | StructureNotifyMask | FocusChangeMask);
    if (!XGetWindowAttributes(dpy, w, &a)) return m;  // gone already (the error is trapped)
    m.ok = true;
    m.viewable = a.map_state == IsViewable;
    m.depth = a.depth;
    Window root_ret = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, w, &root_ret, &parent, &children, &n)) {
      if (children) XFree(children);
      m.parent = parent;
    }
    m.geo = root_geometry(w, a);
    m.place = {.at = bkl_core_x11::ScreenPoint{int(m.geo.x), int(m.geo.y)}, .framed = m.parent != root, .sure = m.parent == root};
    m.title = read_title(w);
    m.above = read_above(w);
    auto types = cardinals(w, atoms.net_wm_window_type, XA_ATOM);
    m.dock = types && std::find(types->begin(), types->end(), atoms.type_dock) != types->end();
    m.level = m.dock ? system::LEVEL_STATUS : m.above ? system::LEVEL_FLOATING : system::LEVEL_NORMAL;
    if (auto o = cardinals(w, atoms.net_opacity, XA_CARDINAL); o && !o->empty()) {
      m.alpha = double((*o)[0] & 0xFFFFFFFFUL) / double(0xFFFFFFFFUL);
    }
    if (auto d = cardinals(w, atoms.net_wm_desktop, XA_CARDINAL); d && !d->empty() && ((*d)[0] & 0xFFFFFFFFUL) == 0xFFFFFFFFUL) {
      m.behavior = system::BEHAVIOR_ALL_SPACES;
    }
    if (!icon.empty()) set_icon(w);
    return m;
  }

  void set_icon(Window w) {
    XChangeProperty(dpy, w, atoms.net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()), int(icon.size()));
  }

  void send_to_root(Window w, Atom type, long l0, long l1, long l2, long l3) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  }

  // Adds or removes one _NET_WM_STATE atom: asked of the window manager, or written directly
  // when none runs (so a manager starting later finds it).
  void change_state(Window w, Atom state, bool add) {
    if (wm) {
      send_to_root(w, atoms.net_wm_state, add ? NET_WM_STATE_ADD : NET_WM_STATE_REMOVE, long(state), 0, 1);
      return;
    }
    std::vector<unsigned long> states = cardinals(w, atoms.net_wm_state, XA_ATOM).value_or(std::vector<unsigned long>{});
    std::erase(states, state);
    if (add) states.push_back(state);
    XChangeProperty(dpy, w, atoms.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
  }

  void set_desktop(Window w, bool all) {
    long desktop = ALL_DESKTOPS;
    if (!all) {
      auto cur = cardinals(root, atoms.net_current_desktop, XA_CARDINAL);
      desktop = cur && !cur->empty() ? long((*cur)[0] & 0xFFFFFFFFUL) : 0;
    }
    if (wm) {
      send_to_root(w, atoms.net_wm_desktop, desktop, 1, 0, 0);
    } else {
      unsigned long v = (unsigned long)desktop;
      XChangeProperty(dpy, w, atoms.net_wm_desktop, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&v), 1);
    }
    change_state(w, atoms.state_sticky, all);
  }

  // The toolkit's test, on this connection: the same rule decides whether its windows are made
  // transparent and whether their corners are cut here.
  bool compositor_running() const { return bkl_core_x11::compositor_running(dpy); }

  // The window's bounding shape: a rectangle with its corners rounded, or the plain window. With
  // a compositor a 32-bit window paints its own rounded corners with alpha, so none is set.
  void apply_shape(Window w, Mirror& m) {
    if (!has_shape) return;
    double r = std::min({m.layer.corner_radius, double(m.geo.w) / 2, double(m.geo.h) / 2});
    bool want = m.layer.masks_to_bounds && r >= 1 && !(m.depth == 32 && compositor_running());
    if (!want) {
      if (m.shaped) XShapeCombineMask(dpy, w, ShapeBounding, 0, 0, None, ShapeSet);
      m.shaped = false;
      return;
    }
    auto rects = rounded_rows(int(m.geo.w), int(m.geo.h), r);
    XShapeCombineRectangles(dpy, w, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet, YXBanded);
    m.shaped = true;
  }

  static std::vector<XRectangle> rounded_rows(int w, int h, double r) {
    std::vector<XRectangle> out;
    int rows = int(std::ceil(r));
    auto inset_of = [&](int row) {  // row counted from the nearest horizontal edge
      double dy = r - (row + 0.5);
      if (dy <= 0) return 0;
      return int(std::ceil(r - std::sqrt(std::max(0.0, r * r - dy * dy)) - 0.5));
    };
    for (int i = 0; i < rows; ++i) {
      int in = inset_of(i);
      out.push_back({short(in), short(i), (unsigned short)std::max(0, w - 2 * in), 1});
    }
    if (h - 2 * rows > 0) out.push_back({0, short(rows), (unsigned short)w, (unsigned short)(h - 2 * rows)});
    for (int i = rows - 1; i >= 0; --i) {
      int in = inset_of(i);
      out.push_back({short(in), short(h - 1 - i), (unsigned short)std::max(0, w - 2 * in), 1});
    }
    return out;
  }
};

inline Mirror* find(X11Platform::State& s, WinId w) {
  auto it = s.mirrors.find(Window(w));
  return it == s.mirrors.end() || !it->second.ok ? nullptr : &it->second;
}

}  // namespace bkl_sys::linux_x11
