#include "bkl_sys_linux/x11_platform.hpp"

#include "bkl_core_x11/compositor.hpp"
#include "bkl_core_x11/window_place.hpp"

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
// clang-format on
#include <fmt/core.h>
#include <poll.h>
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "bkl_sys/system/process.hpp"
#include "bkl_sys/system/user_time.hpp"
#include "bkl_sys/system/xsettings.hpp"

namespace bkl_sys::linux_x11 {

using system::XRect;

namespace {

// [SECTION] The error trap
// Xlib's default handler ends the process; a window closed between two of our requests must
// only count an error. Errors on other connections go to the handler that was there before, but
// for a message sent to a window that has just gone: the toolkit wakes its event loop from other
// threads with a message to one of our windows, sent on a connection of its own, and that window
// may be closing at that moment (a menu that was chosen from). The message is lost, nothing else.

std::mutex TRAP_MUTEX;
std::map<Display*, std::uint64_t>* TRAP_COUNTS = nullptr;
XErrorHandler PREVIOUS_HANDLER = nullptr;

int trap_errors(Display* d, XErrorEvent* e) {
  {
    std::lock_guard lock(TRAP_MUTEX);
    if (TRAP_COUNTS) {
      auto it = TRAP_COUNTS->find(d);
      if (it != TRAP_COUNTS->end()) {
        ++it->second;
        return 0;
      }
    }
  }
  if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
  return PREVIOUS_HANDLER ? PREVIOUS_HANDLER(d, e) : 0;
}

void trap(Display* d) {
  std::lock_guard lock(TRAP_MUTEX);
  if (!TRAP_COUNTS) {
    TRAP_COUNTS = new std::map<Display*, std::uint64_t>();
    PREVIOUS_HANDLER = XSetErrorHandler(trap_errors);
  }
  (*TRAP_COUNTS)[d] = 0;
}

void untrap(Display* d) {
  std::lock_guard lock(TRAP_MUTEX);
  if (TRAP_COUNTS) TRAP_COUNTS->erase(d);
}

constexpr long ALL_DESKTOPS = 0xFFFFFFFFL;
constexpr int NET_WM_STATE_REMOVE = 0, NET_WM_STATE_ADD = 1;

// The X protocol carries window coordinates as 16-bit values.
int clamp16(long v) { return int(std::clamp<long>(v, -32768, 32767)); }
unsigned clamp_size(long v) { return unsigned(std::clamp<long>(v, 1, 32767)); }

// How long after a give-back the keyboard is given back once more if it lands on nothing.
constexpr auto GIVE_BACK_HOLD = std::chrono::milliseconds(1500);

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

}  // namespace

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

  Atom net_wm_name, utf8, net_wm_state, state_above, state_sticky, net_wm_desktop, net_current_desktop,
      net_active_window, net_opacity, net_workarea, net_supporting, net_wm_icon, xsettings_sel, xsettings_prop,
      manager, net_wm_user_time, wm_protocols, wm_take_focus, net_wm_window_type, type_dock, type_normal;

  Atom atom(const char* name) const { return XInternAtom(dpy, name, False); }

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
    if (auto t = bytes(w, net_wm_name, utf8)) return *t;
    if (auto t = bytes(w, XA_WM_NAME, AnyPropertyType)) return *t;
    return {};
  }

  bool read_above(Window w) const {
    auto states = cardinals(w, net_wm_state, XA_ATOM);
    return states && std::find(states->begin(), states->end(), state_above) != states->end();
  }

  void read_wm() {
    wm = false;
    auto check = cardinals(root, net_supporting, XA_WINDOW);
    if (!check || check->empty()) return;
    auto self = cardinals(Window((*check)[0]), net_supporting, XA_WINDOW);
    wm = self && !self->empty() && (*self)[0] == (*check)[0];
  }

  void read_active() {
    if (wm) {
      auto a = cardinals(root, net_active_window, XA_WINDOW);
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
    const Window was = active != 0 ? active : last_held;
    active = now;
    if (now == asked) {
      asked = 0;
      granted = now;
      granted_until = Steady::now() + GIVE_BACK_HOLD;
      granted_at_user_time = system::last_user_time();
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

  // Whether the window manager may give the window the keyboard: the input hint of WM_HINTS.
  bool accepts_key(Window w) const {
    XWMHints* h = XGetWMHints(dpy, w);
    const bool on = !h || !(h->flags & InputHint) || h->input;
    if (h) XFree(h);
    return on;
  }

  // The input hint and WM_TAKE_FOCUS together: off, the window manager neither focuses the window
  // nor offers it the keyboard (the ICCCM "no input" model); on, it does both.
  void set_accepts_key(Window w, bool on) {
    XWMHints* h = XGetWMHints(dpy, w);
    XWMHints hints = h ? *h : XWMHints{};
    if (h) XFree(h);
    hints.flags |= InputHint;
    hints.input = on ? True : False;
    XSetWMHints(dpy, w, &hints);
    Atom* protocols = nullptr;
    int n = 0;
    std::vector<Atom> list;
    if (XGetWMProtocols(dpy, w, &protocols, &n) && protocols) {
      list.assign(protocols, protocols + n);
      XFree(protocols);
    }
    std::erase(list, wm_take_focus);
    if (on) list.push_back(wm_take_focus);
    XSetWMProtocols(dpy, w, list.data(), int(list.size()));
  }

  // The time of the user's latest action that we know of: a global hotkey's key press, or a click
  // or key in one of our windows, whose time the toolkit writes to that window's _NET_WM_USER_TIME.
  unsigned long latest_user_time() const {
    unsigned long t = system::last_user_time();
    for (const auto& [id, mirror] : mirrors) {
      if (!mirror.ok) continue;
      auto u = cardinals(Window(id), net_wm_user_time, XA_CARDINAL);
      if (u && !u->empty()) {
        unsigned long v = (*u)[0] & 0xFFFFFFFFUL;
        if (v != 0 && (t == 0 || std::int32_t(std::uint32_t(v) - std::uint32_t(t)) > 0)) t = v;
      }
    }
    return t;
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
    auto types = cardinals(w, net_wm_window_type, XA_ATOM);
    m.dock = types && std::find(types->begin(), types->end(), type_dock) != types->end();
    m.level = m.dock ? system::LEVEL_STATUS : m.above ? system::LEVEL_FLOATING : system::LEVEL_NORMAL;
    if (auto o = cardinals(w, net_opacity, XA_CARDINAL); o && !o->empty()) {
      m.alpha = double((*o)[0] & 0xFFFFFFFFUL) / double(0xFFFFFFFFUL);
    }
    if (auto d = cardinals(w, net_wm_desktop, XA_CARDINAL); d && !d->empty() && ((*d)[0] & 0xFFFFFFFFUL) == 0xFFFFFFFFUL) {
      m.behavior = system::BEHAVIOR_ALL_SPACES;
    }
    if (!icon.empty()) set_icon(w);
    return m;
  }

  void set_icon(Window w) {
    XChangeProperty(dpy, w, net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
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
      send_to_root(w, net_wm_state, add ? NET_WM_STATE_ADD : NET_WM_STATE_REMOVE, long(state), 0, 1);
      return;
    }
    std::vector<unsigned long> states = cardinals(w, net_wm_state, XA_ATOM).value_or(std::vector<unsigned long>{});
    std::erase(states, state);
    if (add) states.push_back(state);
    XChangeProperty(dpy, w, net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
  }

  void set_desktop(Window w, bool all) {
    long desktop = ALL_DESKTOPS;
    if (!all) {
      auto cur = cardinals(root, net_current_desktop, XA_CARDINAL);
      desktop = cur && !cur->empty() ? long((*cur)[0] & 0xFFFFFFFFUL) : 0;
    }
    if (wm) {
      send_to_root(w, net_wm_desktop, desktop, 1, 0, 0);
    } else {
      unsigned long v = (unsigned long)desktop;
      XChangeProperty(dpy, w, net_wm_desktop, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&v), 1);
    }
    change_state(w, state_sticky, all);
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

// [SECTION] Opening and closing

bkl_core::Result<std::unique_ptr<X11Platform>> X11Platform::open(X11Options options) {
  const char* name = options.display_name.empty() ? nullptr : options.display_name.c_str();
  Display* dpy = XOpenDisplay(name);
  if (!dpy) return bkl_core::fail(fmt::format("cannot open X display {}", name ? name : "(DISPLAY)"));
  trap(dpy);
  std::unique_ptr<X11Platform> p(new X11Platform());
  p->options_ = std::move(options);
  p->main_ = std::this_thread::get_id();
  p->s_ = std::make_unique<State>();
  State& s = *p->s_;
  s.dpy = dpy;
  s.screen = DefaultScreen(dpy);
  s.root = RootWindow(dpy, s.screen);
  s.net_wm_name = s.atom("_NET_WM_NAME");
  s.utf8 = s.atom("UTF8_STRING");
  s.net_wm_state = s.atom("_NET_WM_STATE");
  s.state_above = s.atom("_NET_WM_STATE_ABOVE");
  s.state_sticky = s.atom("_NET_WM_STATE_STICKY");
  s.net_wm_desktop = s.atom("_NET_WM_DESKTOP");
  s.net_current_desktop = s.atom("_NET_CURRENT_DESKTOP");
  s.net_active_window = s.atom("_NET_ACTIVE_WINDOW");
  s.net_opacity = s.atom("_NET_WM_WINDOW_OPACITY");
  s.net_workarea = s.atom("_NET_WORKAREA");
  s.net_supporting = s.atom("_NET_SUPPORTING_WM_CHECK");
  s.net_wm_icon = s.atom("_NET_WM_ICON");
  s.xsettings_sel = s.atom(fmt::format("_XSETTINGS_S{}", s.screen).c_str());
  s.xsettings_prop = s.atom("_XSETTINGS_SETTINGS");
  s.manager = s.atom("MANAGER");
  s.net_wm_user_time = s.atom("_NET_WM_USER_TIME");
  s.wm_protocols = s.atom("WM_PROTOCOLS");
  s.wm_take_focus = s.atom("WM_TAKE_FOCUS");
  s.net_wm_window_type = s.atom("_NET_WM_WINDOW_TYPE");
  s.type_dock = s.atom("_NET_WM_WINDOW_TYPE_DOCK");
  s.type_normal = s.atom("_NET_WM_WINDOW_TYPE_NORMAL");
  X11Platform* self = p.get();
  s.is_ours = [self](Window w) {
    if (self->s_->mirrors.contains(w)) return true;
    if (!self->options_.windows) return false;
    const auto ids = self->options_.windows();
    return std::find(ids.begin(), ids.end(), (unsigned long)w) != ids.end();
  };

  XSelectInput(dpy, s.root, PropertyChangeMask | StructureNotifyMask);
  int rr_error = 0;
  if (XRRQueryExtension(dpy, &s.rr_event_base, &rr_error)) {
    XRRSelectInput(dpy, s.root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  } else {
    s.rr_event_base = -1;
  }
  int shape_event = 0, shape_error = 0;
  s.has_shape = XShapeQueryExtension(dpy, &shape_event, &shape_error);
  s.read_wm();
  s.read_active();
  p->refresh_screens();
  p->read_reduce_motion(false);
  XFlush(dpy);
  return p;
}

// Errors of requests still in flight arrive while the connection closes: take them in while the
// trap still holds, then close.
X11Platform::~X11Platform() {
  // The watch's thread reads the pointer through the connections closed below.
  pointer_watch_.reset();
  for (Display* d : {static_cast<Display*>(pointer_display_), s_ ? s_->dpy : nullptr}) {
    if (!d) continue;
    XSync(d, False);
    untrap(d);
    XCloseDisplay(d);
  }
}

std::uint64_t X11Platform::next_request_serial() { return XNextRequest(s_->dpy); }

std::uint64_t X11Platform::x_errors() {
  XSync(s_->dpy, False);
  std::lock_guard lock(TRAP_MUTEX);
  if (!TRAP_COUNTS) return 0;
  auto it = TRAP_COUNTS->find(s_->dpy);
  return it == TRAP_COUNTS->end() ? 0 : it->second;
}

bool X11Platform::window_manager_running() const { return s_->wm; }

bool X11Platform::is_main_thread() { return std::this_thread::get_id() == main_; }

// [SECTION] Windows

std::vector<WinId> X11Platform::app_windows() {
  std::vector<unsigned long> ids = options_.windows ? options_.windows() : std::vector<unsigned long>{};
  if (ids != s_->order) {
    std::set<unsigned long> live(ids.begin(), ids.end());
    std::erase_if(s_->mirrors, [&](const auto& kv) { return !live.contains(kv.first); });
    std::erase_if(s_->before, [&](const auto& kv) { return !live.contains(kv.first); });
    for (unsigned long id : ids) {
      if (!s_->mirrors.contains(id)) s_->mirrors.emplace(id, s_->adopt(Window(id)));
    }
    s_->order = ids;
    XFlush(s_->dpy);
  }
  std::vector<WinId> out;
  out.reserve(ids.size());
  for (unsigned long id : ids) {
    if (s_->mirrors[id].ok) out.push_back(id);
  }
  return out;
}

namespace {
Mirror* find(X11Platform::State& s, WinId w) {
  auto it = s.mirrors.find(Window(w));
  return it == s.mirrors.end() || !it->second.ok ? nullptr : &it->second;
}
}  // namespace

std::string X11Platform::title(WinId w) {
  Mirror* m = find(*s_, w);
  return m ? m->title : std::string();
}

void X11Platform::set_title(WinId w, std::string_view title) {
  Mirror* m = find(*s_, w);
  if (!m) return;
  auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
  XChangeProperty(s_->dpy, Window(w), s_->net_wm_name, s_->utf8, 8, PropModeReplace, bytes, int(title.size()));
  XChangeProperty(s_->dpy, Window(w), XA_WM_NAME, s_->utf8, 8, PropModeReplace, bytes, int(title.size()));
  XFlush(s_->dpy);
  m->title = std::string(title);
}

bool X11Platform::is_visible(WinId w) {
  Mirror* m = find(*s_, w);
  return m && m->viewable;
}

bool X11Platform::is_key(WinId w) { return find(*s_, w) && s_->active == Window(w); }

bool X11Platform::in_live_resize(WinId w) {
  Mirror* m = find(*s_, w);
  if (!m || !m->live_resize) return false;
  // X tells no end of a drag to the window dragged: the buttons' release ends it.
  m->live_resize = s_->button_held();
  return m->live_resize;
}

void X11Platform::make_key_and_order_front(WinId w) {
  Mirror* m = find(*s_, w);
  if (!m) return;
  Display* d = s_->dpy;
  XMapRaised(d, Window(w));
  m->viewable = true;
  // Asked for, the window takes the keyboard from now on when the window manager offers it.
  if (!s_->accepts_key(Window(w))) s_->set_accepts_key(Window(w), true);
  // A newer request than any give-back or grant: the keyboard goes here, not back.
  s_->given_to = 0;
  s_->granted = 0;
  if (s_->active != Window(w)) {
    s_->asked = Window(w);
    s_->asked_until = Steady::now() + GIVE_BACK_HOLD;
  }
  if (s_->wm) {
    // An application's request (source 1) carrying the time of the user's action that asked for
    // the window: window managers with focus-stealing prevention grant it when that action is
    // newer than the user's last input in the focused window.
    const unsigned long t = s_->latest_user_time();
    if (t != 0) {
      XChangeProperty(d, Window(w), s_->net_wm_user_time, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&t), 1);
    }
    s_->send_to_root(Window(w), s_->net_active_window, 1, long(t), long(s_->active), 0);
  } else {
    wait_until([&] { return s_->shown(Window(w)); });
    XSetInputFocus(d, Window(w), RevertToParent, CurrentTime);
  }
  wait_until([&] { return s_->active == Window(w); });
  XFlush(d);
}

void X11Platform::wait_until(const std::function<bool()>& done) {
  Display* d = s_->dpy;
  auto deadline = Steady::now() + std::chrono::milliseconds(250);
  while (!done() && Steady::now() < deadline) {
    XFlush(d);
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, 10);
    handle_events();
  }
}

void X11Platform::give_back_key(WinId w) {
  State& s = *s_;
  handle_events();
  // The window gives up the keyboard: none it was granted is asked for again.
  s.granted = 0;
  // The window manager may not have told yet of a focus we set ourselves a moment ago.
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(s.dpy, &focus, &revert);
  if (s.active != Window(w) && focus != Window(w)) return;
  // Another window of ours asked for the keyboard a moment ago (quick capture, chosen in the menu
  // that now closes) and the window manager has not moved it yet: it is on its way there.
  if (s.asked != 0 && s.asked != Window(w) && Steady::now() < s.asked_until && s.shown(s.asked)) return;
  // Back along the windows that held it, past windows of ours that are hidden or gone or that do
  // not take the keyboard, to another program's window at the latest.
  Window target = 0;
  std::set<Window> seen{Window(w)};
  // A window of ours that is gone has left our windows but keeps its place in the chain: it is
  // passed over, never taken for another program's window.
  for (auto it = s.before.find(Window(w)); it != s.before.end() && !seen.contains(it->second);
       it = s.before.find(it->second)) {
    const Window c = it->second;
    seen.insert(c);
    if (!s.before.contains(c) && !s.is_ours(c)) {
      if (s.shown(c)) target = c;
      break;
    }
    const Mirror* m = find(s, c);
    if (m && m->viewable && s.accepts_key(c)) {
      target = c;
      break;
    }
  }
  if (target == 0) target = s.foreign;
  if (target == 0 || target == Window(w)) return;
  // Set directly where the window takes it that way, and asked of the window manager too, which
  // then knows where the keyboard is when our window goes (and may raise that window).
  if (!s.shown(target)) return;
  if (s.accepts_key(target)) XSetInputFocus(s.dpy, target, RevertToParent, CurrentTime);
  if (s.wm) s.send_to_root(target, s.net_active_window, 1, long(s.latest_user_time()), long(w), 0);
  XFlush(s.dpy);
  s.given_to = target;
  s.given_until = Steady::now() + GIVE_BACK_HOLD;
  s.given_at_user_time = system::last_user_time();
}

void X11Platform::keep_granted() {
  State& s = *s_;
  if (s.granted == 0) return;
  if (Steady::now() > s.granted_until || system::last_user_time() != s.granted_at_user_time) {
    s.granted = 0;
    return;
  }
  // Only when the keyboard went to another window of ours that the user did not act in since:
  // one the user clicked or typed in carries a newer user time, another program's is its own.
  if (s.active == s.granted || s.active == 0 || !s.is_ours || !s.is_ours(s.active)) return;
  if (auto u = s.cardinals(s.active, s.net_wm_user_time, XA_CARDINAL); u && !u->empty()) {
    const auto t = std::uint32_t((*u)[0] & 0xFFFFFFFFUL);
    if (std::int32_t(t - s.granted_at_user_time) > 0) {
      s.granted = 0;
      return;
    }
  }
  const Window w = s.granted;
  s.granted = 0;
  if (!s.shown(w) || !s.wm) return;
  // Set directly as well: the window manager has already granted it once, for the same action.
  if (s.accepts_key(w)) XSetInputFocus(s.dpy, w, RevertToParent, CurrentTime);
  s.send_to_root(w, s.net_active_window, 1, long(s.latest_user_time()), long(s.active), 0);
  XFlush(s.dpy);
}

void X11Platform::keep_given_back() {
  State& s = *s_;
  if (s.given_to == 0) return;
  if (Steady::now() > s.given_until) {
    s.given_to = 0;
    return;
  }
  if (s.active == s.given_to) return;
  // The user pressed a hotkey since: the window it opens asks for the keyboard with that press's
  // time, and a focus set here after the press would make the server refuse the window manager's
  // grant for it (a focus carrying a time older than the last change is ignored).
  if (system::last_user_time() != s.given_at_user_time) {
    s.given_to = 0;
    return;
  }
  // Only when the keyboard is on no window at all: one the user chose since is left alone, and
  // the window it was given to holds it even when the window manager reports nothing active.
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(s.dpy, &focus, &revert);
  if (focus == s.given_to) return;
  const bool nowhere = s.wm ? s.active == 0 : (focus == None || focus == PointerRoot || focus == s.root);
  if (!nowhere) return;
  if (!s.shown(s.given_to)) {
    s.given_to = 0;
    return;
  }
  if (s.accepts_key(s.given_to)) XSetInputFocus(s.dpy, s.given_to, RevertToParent, CurrentTime);
  if (s.wm) s.send_to_root(s.given_to, s.net_active_window, 1, long(s.latest_user_time()), 0, 0);
  XFlush(s.dpy);
}

void X11Platform::set_accepts_key(WinId w, bool on) {
  if (!find(*s_, w)) return;
  if (s_->accepts_key(Window(w)) == on) return;
  s_->set_accepts_key(Window(w), on);
  XFlush(s_->dpy);
}

void X11Platform::order_front_regardless(WinId w) {
  Mirror* m = find(*s_, w);
  if (!m) return;
  XMapRaised(s_->dpy, Window(w));
  XFlush(s_->dpy);
  m->viewable = true;
}

void X11Platform::order_out(WinId w) {
  Mirror* m = find(*s_, w);
  if (!m) return;
  XWithdrawWindow(s_->dpy, Window(w), s_->screen);
  XFlush(s_->dpy);
  m->viewable = false;
}

NRect X11Platform::frame(WinId w) {
  Mirror* m = find(*s_, w);
  if (!m) return {};
  if (!m->place.sure) {
    // The place only: the size stays the one the events gave, whose change reshapes the window.
    XWindowAttributes a{};
    if (XGetWindowAttributes(s_->dpy, Window(w), &a)) {
      const XRect at = s_->root_geometry(Window(w), a);
      m->geo.x = at.x;
      m->geo.y = at.y;
    }
  }
  std::lock_guard lock(screens_mutex_);
  return system::to_native(m->geo, primary_);
}

void X11Platform::set_frame(WinId w, NRect f) {
  Mirror* m = find(*s_, w);
  if (!m) return;
  XRect x;
  {
    std::lock_guard lock(screens_mutex_);
    x = system::to_x11(f, primary_);
  }
  if (x == m->geo && m->place.sure) return;
  bool resized = x.w != m->geo.w || x.h != m->geo.h;
  XMoveResizeWindow(s_->dpy, Window(w), clamp16(x.x), clamp16(x.y), clamp_size(x.w), clamp_size(x.h));
  m->geo = x;
  m->place.at = bkl_core_x11::ScreenPoint{int(x.x), int(x.y)};
  m->place.sure = true;
  if (resized && m->shaped) s_->apply_shape(Window(w), *m);
  XFlush(s_->dpy);
}

void X11Platform::set_frame_origin(WinId w, NPoint o) {
  NRect f = frame(w);
  set_frame(w, {o.x, o.y, f.w, f.h});
}

double X11Platform::alpha(WinId w) {
  Mirror* m = find(*s_, w);
  return m ? m->alpha : 0.0;
}

void X11Platform::set_alpha(WinId w, double a) {
  Mirror* m = find(*s_, w);
  if (!m) return;
  a = std::clamp(a, 0.0, 1.0);
  if (a == m->alpha) return;
  unsigned long v = (unsigned long)std::llround(a * double(0xFFFFFFFFUL));
  XChangeProperty(s_->dpy, Window(w), s_->net_opacity, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&v), 1);
  XFlush(s_->dpy);
  m->alpha = a;
}

std::int64_t X11Platform::level(WinId w) {
  Mirror* m = find(*s_, w);
  return m ? m->level : 0;
}

void X11Platform::set_level(WinId w, std::int64_t level) {
  Mirror* m = find(*s_, w);
  if (!m) return;
  m->level = level;
  // A window manager keeps an ordinary window some way inside the screen whenever it moves (xfwm4
  // keeps a thin one 29 pixels from the right edge), and takes only the place at its first map as
  // given. A dock it places where asked and keeps above the others: the status level is one.
  const bool dock = level >= system::LEVEL_STATUS;
  if (dock != m->dock) {
    const unsigned long type = dock ? s_->type_dock : s_->type_normal;
    XChangeProperty(s_->dpy, Window(w), s_->net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    m->dock = dock;
  }
  bool above = level > system::LEVEL_NORMAL;
  if (above != m->above) {
    s_->change_state(Window(w), s_->state_above, above);
    m->above = above;
  }
  XFlush(s_->dpy);
}

std::uint64_t X11Platform::collection_behavior(WinId w) {
  Mirror* m = find(*s_, w);
  return m ? m->behavior : 0;
}

void X11Platform::set_collection_behavior(WinId w, std::uint64_t bits) {
  Mirror* m = find(*s_, w);
  if (!m) return;
  bool was = (m->behavior & system::BEHAVIOR_ALL_SPACES) != 0;
  bool all = (bits & system::BEHAVIOR_ALL_SPACES) != 0;
  m->behavior = bits;
  if (was == all) return;
  s_->set_desktop(Window(w), all);
  XFlush(s_->dpy);
}

// No X11 counterpart: a click focuses one window and never activates the whole application,
// and any client can read any window, so these are kept for the callers only.
std::uint64_t X11Platform::style_mask(WinId w) {
  Mirror* m = find(*s_, w);
  return m ? m->style : 0;
}
void X11Platform::set_style_mask(WinId w, std::uint64_t bits) {
  if (Mirror* m = find(*s_, w)) m->style = bits;
}
std::uint64_t X11Platform::sharing_type(WinId w) {
  Mirror* m = find(*s_, w);
  return m ? m->sharing : 0;
}
void X11Platform::set_sharing_type(WinId w, std::uint64_t type) {
  if (Mirror* m = find(*s_, w)) m->sharing = type;
}

// A window's visual is fixed when it is made: transparency comes from the toolkit creating it
// with a 32-bit visual; a request for a clear window is remembered.
bool X11Platform::is_opaque(WinId w) {
  Mirror* m = find(*s_, w);
  return m && m->depth != 32 && !m->clear;
}
void X11Platform::make_clear(WinId w) {
  if (Mirror* m = find(*s_, w)) m->clear = true;
}
bool X11Platform::has_shadow(WinId w) {
  Mirror* m = find(*s_, w);
  return m && m->shadow;
}
void X11Platform::set_has_shadow(WinId w, bool on) {
  if (Mirror* m = find(*s_, w)) m->shadow = on;
}

std::optional<Layer> X11Platform::content_layer(WinId w) {
  Mirror* m = find(*s_, w);
  if (!m) return std::nullopt;
  return m->layer;
}

void X11Platform::set_content_layer(WinId w, Layer layer) {
  Mirror* m = find(*s_, w);
  if (!m || m->layer == layer) return;
  m->layer = layer;
  s_->apply_shape(Window(w), *m);
  XFlush(s_->dpy);
}

namespace {

// The _NET_WM_ICON data (width, height, ARGB pixels per size) of a PNG; empty when it cannot
// be read.
std::vector<unsigned long> icon_data(std::span<const std::uint8_t> png) {
  int w = 0, h = 0, comp = 0;
  stbi_uc* px = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &comp, 4);
  if (!px) return {};
  std::vector<unsigned long> data;
  std::vector<unsigned char> scaled;
  for (int size : {128, 64, 32, 16}) {
    scaled.assign(std::size_t(size) * size * 4, 0);
    if (!stbir_resize_uint8(px, w, h, 0, scaled.data(), size, size, 0, 4)) continue;
    data.push_back(unsigned(size));
    data.push_back(unsigned(size));
    for (std::size_t i = 0; i < scaled.size(); i += 4) {
      data.push_back((unsigned long)scaled[i + 3] << 24 | (unsigned long)scaled[i] << 16 |
                     (unsigned long)scaled[i + 1] << 8 | scaled[i + 2]);
    }
  }
  stbi_image_free(px);
  return data;
}

}  // namespace

// A whole PNG file: its signature first and its closing IEND chunk last. A cut or foreign file is
// refused at once, so the caller still hears of it though the decoding happens later.
static bool whole_png(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static constexpr std::uint8_t IEND[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  if (png.size() < sizeof SIGNATURE + sizeof IEND) return false;
  return std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), png.begin()) &&
         std::equal(std::begin(IEND), std::end(IEND), png.end() - std::ssize(IEND));
}

bool X11Platform::set_app_icon_png(std::span<const std::uint8_t> png) {
  if (!whole_png(png)) return false;
  // Decoding and scaling a large icon takes longer than a frame: a worker does it, and the
  // first pump after it finished hands it to the windows, so start-up never waits for it.
  auto job = std::make_shared<IconJob>();
  s_->icon_job = job;
  try {
    std::thread([job, png] {
      auto data = icon_data(png);
      std::lock_guard lock(job->mutex);
      job->data = std::move(data);
      job->done = true;
    }).detach();
  } catch (const std::system_error&) {
    job->data = icon_data(png);
    job->done = true;
  }
  return true;
}

void X11Platform::take_icon() {
  auto& job = s_->icon_job;
  if (!job) return;
  std::vector<unsigned long> data;
  {
    std::lock_guard lock(job->mutex);
    if (!job->done) return;
    data = std::move(job->data);
  }
  job.reset();
  if (data.empty()) return;
  s_->icon = std::move(data);
  for (auto& [id, m] : s_->mirrors) {
    if (m.ok) s_->set_icon(id);
  }
  XFlush(s_->dpy);
}

// [SECTION] Screens and pointer

void X11Platform::refresh_screens() {
  State& s = *s_;
  std::vector<system::Monitor> monitors;
  if (s.rr_event_base >= 0) {
    int n = 0;
    XRRMonitorInfo* info = XRRGetMonitors(s.dpy, s.root, True, &n);
    for (int i = 0; info && i < n; ++i) {
      monitors.push_back({{info[i].x, info[i].y, info[i].width, info[i].height}, info[i].primary != 0});
    }
    if (info) XRRFreeMonitors(info);
  }
  if (monitors.empty()) {
    monitors.push_back({{0, 0, DisplayWidth(s.dpy, s.screen), DisplayHeight(s.dpy, s.screen)}, true});
  }
  std::optional<XRect> workarea;
  if (auto wa = s.cardinals(s.root, s.net_workarea, XA_CARDINAL); wa && wa->size() >= 4) {
    std::size_t desk = 0;
    if (auto cur = s.cardinals(s.root, s.net_current_desktop, XA_CARDINAL); cur && !cur->empty()) {
      desk = std::size_t((*cur)[0] & 0xFFFFFFFFUL);
    }
    if (desk * 4 + 4 > wa->size()) desk = 0;
    const auto& v = *wa;
    workarea = XRect{long(v[desk * 4]), long(v[desk * 4 + 1]), long(v[desk * 4 + 2]), long(v[desk * 4 + 3])};
  }
  auto screens = system::screens_from(monitors, workarea);
  auto pi = system::primary_index(monitors);
  std::lock_guard lock(screens_mutex_);
  screens_ = std::move(screens);
  primary_ = monitors[*pi].r;
}

std::vector<ScreenGeom> X11Platform::screens() {
  std::lock_guard lock(screens_mutex_);
  return screens_;
}

NPoint X11Platform::mouse_location() {
  std::lock_guard lock(pointer_mutex_);
  if (!pointer_display_) {
    const char* name = options_.display_name.empty() ? nullptr : options_.display_name.c_str();
    Display* d = XOpenDisplay(name);
    if (!d) return {};
    trap(d);
    pointer_display_ = d;
  }
  auto* d = static_cast<Display*>(pointer_display_);
  Window root_ret = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &rx, &ry, &wx, &wy, &mask);
  std::lock_guard screens_lock(screens_mutex_);
  return system::point_to_native(rx, ry, primary_);
}

bool X11Platform::watch_pointer(std::function<std::chrono::milliseconds()> moved) {
  if (pointer_watch_) return false;
  pointer_watch_ = PointerWatch::start(options_.display_name, std::move(moved));
  return pointer_watch_ != nullptr;
}

// [SECTION] Settings, observers, timers and the event pump

void X11Platform::read_reduce_motion(bool notify) {
  State& s = *s_;
  Window owner = XGetSelectionOwner(s.dpy, s.xsettings_sel);
  if (owner != s.xsettings_owner && owner != None) {
    XSelectInput(s.dpy, owner, PropertyChangeMask | StructureNotifyMask);
  }
  s.xsettings_owner = owner;
  bool reduce = false;
  if (owner != None) {
    if (auto bytes = s.bytes(owner, s.xsettings_prop, s.xsettings_prop)) {
      auto v = system::xsettings_int(
          {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, "Gtk/EnableAnimations");
      reduce = v && *v == 0;
    }
  }
  bool changed = reduce != reduce_;
  reduce_ = reduce;
  if (changed && notify) {
    for (auto& o : reduce_observers_) o();
  }
}

void X11Platform::on_reduce_motion_changed(std::function<void()> observer) {
  reduce_observers_.push_back(std::move(observer));
}

void X11Platform::on_screen_parameters_changed(std::function<void()> observer) {
  screen_observers_.push_back(std::move(observer));
}

void X11Platform::schedule_repeating(std::chrono::nanoseconds interval, std::function<bool()> tick) {
  timers_.push_back({interval, Steady::now() + interval, std::move(tick)});
}

std::optional<Steady::time_point> X11Platform::next_deadline() {
  if (timers_.empty()) return std::nullopt;
  auto next = timers_.front().next;
  for (const auto& t : timers_) next = std::min(next, t.next);
  return next;
}

void X11Platform::handle_events() {
  State& s = *s_;
  Display* d = s.dpy;
  bool screens_changed = false, screens_stale = false, settings_stale = false;
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if (s.rr_event_base >= 0 && e.type == s.rr_event_base + RRScreenChangeNotify) {
      XRRUpdateConfiguration(&e);
      screens_changed = true;
      continue;
    }
    if (s.rr_event_base >= 0 && e.type == s.rr_event_base + RRNotify) {
      screens_stale = true;
      continue;
    }
    switch (e.type) {
      case PropertyNotify: {
        const XPropertyEvent& p = e.xproperty;
        if (p.window == s.root) {
          if (p.atom == s.net_active_window && s.wm) s.read_active();
          if (p.atom == s.net_workarea || p.atom == s.net_current_desktop) screens_stale = true;
          if (p.atom == s.net_supporting) {
            s.read_wm();
            s.read_active();
          }
        } else if (p.window == s.xsettings_owner) {
          if (p.atom == s.xsettings_prop) settings_stale = true;
        } else if (Mirror* m = find(s, p.window)) {
          if (p.atom == s.net_wm_name || p.atom == XA_WM_NAME) m->title = s.read_title(p.window);
          if (p.atom == s.net_wm_state) {
            m->above = s.read_above(p.window);
            if (m->above != (m->level > system::LEVEL_NORMAL) && !m->dock) {
              m->level = m->above ? system::LEVEL_FLOATING : system::LEVEL_NORMAL;
            }
          }
        }
        break;
      }
      case ClientMessage:
        if (e.xclient.window == s.root && e.xclient.message_type == s.manager &&
            Atom(e.xclient.data.l[1]) == s.xsettings_sel) {
          settings_stale = true;
        }
        break;
      case ConfigureNotify: {
        const XConfigureEvent& c = e.xconfigure;
        Mirror* m = find(s, c.window);
        if (!m) break;
        bool resized = c.width != m->geo.w || c.height != m->geo.h;
        // The size always; the place only as the toolkit's rule takes it (coordinates of the
        // screen). Reading the frame's place instead can catch a frame the window manager has not
        // placed yet (at 0,0 while it takes the window in).
        m->geo.w = c.width;
        m->geo.h = c.height;
        bkl_core_x11::follow(m->place, {.kind = bkl_core_x11::PlaceEvent::Kind::Configure, .synthetic = c.send_event != 0,
                                   .at = {c.x, c.y}});
        if (m->place.sure && m->place.at) {
          m->geo.x = m->place.at->x;
          m->geo.y = m->place.at->y;
        }
        if (resized && m->shaped) s.apply_shape(c.window, *m);
        if (resized && !m->live_resize) m->live_resize = s.button_held();
        break;
      }
      case ReparentNotify:
        // A new frame lies where the window manager places it: at a first map, where the window's
        // hints ask, wherever the window was made. Until the window manager or a request of ours
        // gives the place, it is read from the server when asked for.
        if (Mirror* m = find(s, e.xreparent.window)) {
          m->parent = e.xreparent.parent;
          bkl_core_x11::follow(m->place, {.kind = bkl_core_x11::PlaceEvent::Kind::Reparent, .to_root = m->parent == s.root});
        }
        break;
      case MapNotify:
        if (Mirror* m = find(s, e.xmap.window)) m->viewable = true;
        break;
      case UnmapNotify:
        if (Mirror* m = find(s, e.xunmap.window)) m->viewable = false;
        break;
      case DestroyNotify:
        if (e.xdestroywindow.window == s.xsettings_owner) {
          settings_stale = true;
        } else if (auto it = s.mirrors.find(e.xdestroywindow.window); it != s.mirrors.end()) {
          it->second.ok = false;
        }
        break;
      case FocusIn:
        if (!s.wm && find(s, e.xfocus.window) && e.xfocus.detail != NotifyPointer) s.note_active(e.xfocus.window);
        break;
      case FocusOut:
        if (!s.wm && s.active == e.xfocus.window && e.xfocus.detail != NotifyPointer &&
            e.xfocus.detail != NotifyInferior) {
          // Where it went: another program's window, or none.
          s.read_active();
        }
        break;
      default:
        break;
    }
  }
  keep_given_back();
  keep_granted();
  if (screens_changed || screens_stale) refresh_screens();
  if (settings_stale) read_reduce_motion(true);
  if (screens_changed) {
    for (auto& o : screen_observers_) o();
  }
  XFlush(d);
}

void X11Platform::pump() {
  handle_events();
  take_icon();
  if (timers_.empty()) return;
  auto now = Steady::now();
  std::vector<Timer> running = std::move(timers_);
  timers_.clear();
  std::vector<Timer> kept;
  for (auto& t : running) {
    if (t.next > now) {
      kept.push_back(std::move(t));
      continue;
    }
    if (!t.tick()) continue;
    t.next += t.interval;
    if (t.next <= now) t.next = now + t.interval;
    kept.push_back(std::move(t));
  }
  for (auto& t : timers_) kept.push_back(std::move(t));  // scheduled by a tick
  timers_ = std::move(kept);
  XFlush(s_->dpy);
}

// [SECTION] Child processes

ToolResult X11Platform::run_tool(std::string_view tool, const std::vector<std::string>& args) {
  auto it = options_.tools.find(tool);
  if (it == options_.tools.end()) return ToolResult{.launch_error = fmt::format("unknown tool: {}", tool)};
  std::vector<std::string> argv = it->second;
  argv.insert(argv.end(), args.begin(), args.end());
  return system::run_process(argv, options_.tool_time_limit);
}

std::optional<std::string> X11Platform::spawn_detached(std::string_view tool, const std::vector<std::string>& args) {
  auto it = options_.tools.find(tool);
  if (it == options_.tools.end()) return fmt::format("unknown tool: {}", tool);
  std::vector<std::string> argv = it->second;
  argv.insert(argv.end(), args.begin(), args.end());
  return system::spawn_detached_process(argv);
}

}  // namespace bkl_sys::linux_x11
