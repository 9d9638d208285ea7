#include "bkl_sys_linux/x11_platform.hpp"
#include "bkl_sys_linux/x11_platform_state.hpp"

#include "bkl_core/main_inbox.hpp"
#include "bkl_core_x11/atoms.hpp"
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

// The X protocol carries window coordinates as 16-bit values.
int clamp16(long v) { return int(std::clamp<long>(v, -32768, 32767)); }
unsigned clamp_size(long v) { return unsigned(std::clamp<long>(v, 1, 32767)); }

}  // namespace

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
  s.atoms = bkl_core_x11::atoms_of(dpy);
  s.xsettings_sel = XInternAtom(dpy, fmt::format("_XSETTINGS_S{}", s.screen).c_str(), False);
  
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
  // The watches' threads read the pointer and poll the connections closed below.
  event_watch_.reset();
  pointer_watch_.reset();
  std::vector<Display*> connections;
  for (const auto& [thread, d] : pointer_displays_) connections.push_back(static_cast<Display*>(d));
  if (s_) connections.push_back(s_->dpy);
  for (Display* d : connections) {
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
// A move of the keyboard itself, not the passing one of a keyboard grab (a hot key's, say).
bool real_focus_change(const XFocusChangeEvent& e) {
  return e.mode == NotifyNormal || e.mode == NotifyWhileGrabbed;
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
  XChangeProperty(s_->dpy, Window(w), s_->atoms.net_wm_name, s_->atoms.utf8_string, 8, PropModeReplace, bytes, int(title.size()));
  XChangeProperty(s_->dpy, Window(w), XA_WM_NAME, s_->atoms.utf8_string, 8, PropModeReplace, bytes, int(title.size()));
  XFlush(s_->dpy);
  m->title = std::string(title);
}

bool X11Platform::is_visible(WinId w) {
  Mirror* m = find(*s_, w);
  return m && m->viewable;
}

bool X11Platform::in_live_resize(WinId w) {
  Mirror* m = find(*s_, w);
  if (!m || !m->live_resize) return false;
  // X tells no end of a drag to the window dragged: the buttons' release ends it.
  m->live_resize = s_->button_held();
  return m->live_resize;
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
  return system::to_native(m->geo, origin_);
}

void X11Platform::set_frame(WinId w, NRect f) {
  Mirror* m = find(*s_, w);
  if (!m) return;
  XRect x;
  {
    std::lock_guard lock(screens_mutex_);
    x = system::to_x11(f, origin_);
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
  XChangeProperty(s_->dpy, Window(w), s_->atoms.net_opacity, XA_CARDINAL, 32, PropModeReplace,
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
    const unsigned long type = dock ? s_->atoms.type_dock : s_->atoms.type_normal;
    XChangeProperty(s_->dpy, Window(w), s_->atoms.net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    m->dock = dock;
  }
  bool above = level > system::LEVEL_NORMAL;
  if (above != m->above) {
    s_->change_state(Window(w), s_->atoms.state_above, above);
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
      bkl_core::main_inbox::hand_over([&] {
        std::lock_guard lock(job->mutex);
        job->data = std::move(data);
        job->done = true;
      });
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
  if (auto wa = s.cardinals(s.root, s.atoms.net_workarea, XA_CARDINAL); wa && wa->size() >= 4) {
    std::size_t desk = 0;
    if (auto cur = s.cardinals(s.root, s.atoms.net_current_desktop, XA_CARDINAL); cur && !cur->empty()) {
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
  origin_ = system::points_origin(monitors[*pi].r);
}

std::vector<ScreenGeom> X11Platform::screens() {
  std::lock_guard lock(screens_mutex_);
  return screens_;
}

NPoint X11Platform::mouse_location() {
  const std::thread::id me = std::this_thread::get_id();
  Display* d = nullptr;
  {
    std::lock_guard lock(pointer_mutex_);
    if (auto it = pointer_displays_.find(me); it != pointer_displays_.end()) d = static_cast<Display*>(it->second);
  }
  if (!d) {
    const char* name = options_.display_name.empty() ? nullptr : options_.display_name.c_str();
    d = XOpenDisplay(name);
    if (!d) return {};
    trap(d);
    std::lock_guard lock(pointer_mutex_);
    pointer_displays_[me] = d;
  }
  Window root_ret = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &rx, &ry, &wx, &wy, &mask);
  std::lock_guard screens_lock(screens_mutex_);
  return system::point_to_native(rx, ry, origin_);
}

bool X11Platform::watch_pointer(std::function<PointerNeed()> moved) {
  if (pointer_watch_) return false;
  // The reader speaks points (up from the primary screen's bottom edge), the watch the root
  // window's pixels.
  auto in_root = [this, moved = std::move(moved)] {
    const PointerNeed need = moved();
    PointerWait wait{need.quiet, std::nullopt, need.rest};
    if (need.push_edge) {
      std::lock_guard lock(screens_mutex_);
      const auto& e = *need.push_edge;
      const double bottom = double(origin_.y + origin_.h);
      wait.push_edge = RootEdge{origin_.x + std::lround(e.x), std::lround(bottom - e.top), std::lround(bottom - e.bottom)};
    }
    return wait;
  };
  pointer_watch_ = PointerWatch::start(options_.display_name, std::move(in_root));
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
    if (auto bytes = s.bytes(owner, s.atoms.xsettings_settings, s.atoms.xsettings_settings)) {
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
          if (p.atom == s.atoms.net_active_window && s.wm) s.read_active();
          if (p.atom == s.atoms.net_workarea || p.atom == s.atoms.net_current_desktop) screens_stale = true;
          if (p.atom == s.atoms.net_supporting) {
            s.read_wm();
            s.read_active();
          }
        } else if (p.window == s.xsettings_owner) {
          if (p.atom == s.atoms.xsettings_settings) settings_stale = true;
        } else if (Mirror* m = find(s, p.window)) {
          if (p.atom == s.atoms.net_wm_name || p.atom == XA_WM_NAME) m->title = s.read_title(p.window);
          if (p.atom == s.atoms.net_wm_state) {
            m->above = s.read_above(p.window);
            if (m->above != (m->level > system::LEVEL_NORMAL) && !m->dock) {
              m->level = m->above ? system::LEVEL_FLOATING : system::LEVEL_NORMAL;
            }
          }
        }
        break;
      }
      case ClientMessage:
        if (e.xclient.window == s.root && e.xclient.message_type == s.atoms.manager &&
            Atom(e.xclient.data.l[1]) == s.xsettings_sel) {
          settings_stale = true;
        }
        break;
      case ConfigureNotify: {
        const XConfigureEvent& c = e.xconfigure;
        // A monitor set or deleted (a display script, a dock) comes with no RandR event, only as
        // the root window's configure event: the monitors are read again.
        if (c.window == s.root) {
          screens_changed = true;
          break;
        }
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
        // The keyboard is where the server says. A window manager that keeps windows from taking
        // it need not name a window of ours active when the window took it itself (a click it let
        // through): the window still holds the keyboard, and is where a menu opened from it gives
        // the keyboard back to.
        if (find(s, e.xfocus.window) && e.xfocus.detail != NotifyPointer &&
            (!s.wm || (real_focus_change(e.xfocus) && e.xfocus.detail != NotifyInferior))) {
          s.note_active(e.xfocus.window);
        }
        break;
      case FocusOut:
        if (s.active == e.xfocus.window && e.xfocus.detail != NotifyPointer && e.xfocus.detail != NotifyInferior &&
            (!s.wm || real_focus_change(e.xfocus))) {
          // Where it went: another program's window, or none.
          s.read_active();
          if (s.wm && s.active == e.xfocus.window) s.note_focus_left(e.xfocus.window);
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

void X11Platform::wake_on_events(std::function<void()> wake) {
  if (!event_watch_) event_watch_ = linux_fd::FdWake::start(ConnectionNumber(s_->dpy), std::move(wake), "bkl-x11-watch");
}

bool X11Platform::events_waiting() const { return XQLength(s_->dpy) > 0; }

bool X11Platform::holding_focus() const { return s_->given_to != 0 || s_->granted != 0; }

void X11Platform::pump() {
  handle_events();
  if (event_watch_) event_watch_->taken();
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
