#include "bkl_sys_linux/pointer_watch.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

// Last: Xlib's macros (Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace bkl_sys::linux_x11 {

namespace {

// Pointer barriers need XFixes 5 to be put and XInput 2.3 to report the pushes.
bool has_barriers(Display* d, int xi_major, int xi_minor) {
  int event = 0, error = 0;
  if (xi_major * 100 + xi_minor < 203 || !XFixesQueryExtension(d, &event, &error)) return false;
  int major = 5, minor = 0;
  return XFixesQueryVersion(d, &major, &minor) && major >= 5;
}

// A change of the screens' layout may put a screen beyond the barrier: each is news.
int watch_layout(Display* d) {
  int event = 0, error = 0;
  if (!XRRQueryExtension(d, &event, &error)) return -1;
  XRRSelectInput(d, DefaultRootWindow(d), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  return event;
}

}  // namespace

std::unique_ptr<PointerWatch> PointerWatch::start(const std::string& display_name, std::function<PointerWait()> moved) {
  Display* d = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!d) return nullptr;
  int opcode = 0, event = 0, error = 0;
  int major = 2, minor = 3;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error) || XIQueryVersion(d, &major, &minor) != Success ||
      major * 100 + minor < 202) {
    XCloseDisplay(d);
    return nullptr;
  }
  const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0) {
    XCloseDisplay(d);
    return nullptr;
  }
  std::unique_ptr<PointerWatch> w(new PointerWatch());
  w->dpy_ = d;
  w->stop_fd_ = stop;
  w->opcode_ = opcode;
  w->barriers_ = has_barriers(d, major, minor);
  w->randr_event_ = w->barriers_ ? watch_layout(d) : -1;
  // Without news of the layout a barrier could come to stand between two screens.
  w->barriers_ = w->barriers_ && w->randr_event_ >= 0;
  w->moved_ = std::move(moved);
  // Motion until the reader has said what it needs.
  w->select({.motion = true});
  XFlush(d);
  try {
    w->thread_ = std::thread([p = w.get()] { p->run(); });
  } catch (const std::system_error&) {
    return nullptr;  // the destructor closes the connection and the descriptor
  }
  return w;
}

PointerWatch::~PointerWatch() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    if (::write(stop_fd_, &one, sizeof one) < 0) {
      // An eventfd write fails only on overflow: the thread is woken all the same.
    }
    thread_.join();
  }
  // Closing the connection takes its barrier away with it.
  if (dpy_) XCloseDisplay(static_cast<Display*>(dpy_));
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

// Raw events go to the root window only; from 2.1 on they come during grabs too. The master
// pointers alone: each move of a device is also reported for the device itself, and the pair
// would wake the thread twice for one move. The root's own motion and crossings tell the moves
// that are no raw motion (XTest's moves to a place, warps) where they reach the root. Barrier
// pushes are reported during grabs as well.
void PointerWatch::select(Heard heard) {
  if (heard_ == heard) return;
  auto* d = static_cast<Display*>(dpy_);
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (heard.barrier) XISetMask(bits, XI_BarrierHit);
  if (heard.motion) {
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_Motion);
    XISetMask(bits, XI_Enter);
    XISetMask(bits, XI_Leave);
  }
  XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
  XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
  heard_ = heard;
}

// A barrier is only put where it changes nothing for the user: on the root window's own right
// side, beyond which the server never lets the pointer go. A screen to the right of the line
// (the root reaching further) leaves the reader to motion. The root's size is asked of the
// server, not taken from a layout event this thread may not have read yet; the answer holds for
// the same line until a layout event has been read (one not read yet wakes the thread anyway).
bool PointerWatch::outer_side(const RootEdge& edge) {
  if (side_checked_ && side_checked_->first == edge) return side_checked_->second;
  side_checked_.reset();
  auto* d = static_cast<Display*>(dpy_);
  Window root_ret = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, DefaultRootWindow(d), &root_ret, &x, &y, &w, &h, &border, &depth)) return false;
  const bool outer = edge.x == long(w) && edge.top < edge.bottom;
  side_checked_ = {edge, outer};
  return outer;
}

// Listens for what the reader needs: true when a barrier reports it, false when motion does.
bool PointerWatch::listen_for(const PointerWait& need) {
  auto* d = static_cast<Display*>(dpy_);
  const bool edge_only = barriers_ && need.push_edge && outer_side(*need.push_edge);
  if (edge_only && barrier_at_ != need.push_edge) {
    if (barrier_at_) XFixesDestroyPointerBarrier(d, barrier_);
    const RootEdge& e = *need.push_edge;
    // Blocking both ways, on a side that cannot be crossed anyway.
    barrier_ = XFixesCreatePointerBarrier(d, DefaultRootWindow(d), int(e.x), int(e.top), int(e.x), int(e.bottom), 0, 0,
                                          nullptr);
    barrier_at_ = e;
  }
  if (!edge_only && barrier_at_) {
    XFixesDestroyPointerBarrier(d, barrier_);
    barrier_at_.reset();
  }
  select({.motion = true, .barrier = edge_only});
  XFlush(d);
  return edge_only;
}

// Waits for the stop or the end of the pause; true when stopped.
bool PointerWatch::pause(std::chrono::milliseconds quiet) const {
  pollfd stop{stop_fd_, POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + quiet;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int n = ::poll(&stop, 1, int(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;
  }
}

// Reads everything the connection holds, waiting for it when nothing does, until `until` when
// given. A burst of motion is one piece of news: the reader wants where the pointer is now, not
// its path.
PointerWatch::Woken PointerWatch::wait_for_news(std::optional<std::chrono::steady_clock::time_point> until) {
  auto* d = static_cast<Display*>(dpy_);
  // Events already read into Xlib's queue do not show on the socket.
  if (!XPending(d)) {
    int ms = -1;
    if (until) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
      ms = int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, ms);
    if (n < 0) return errno == EINTR ? Woken::Nothing : Woken::Stop;
    if (n == 0) return Woken::Nothing;
    if (fds[1].revents) return Woken::Stop;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Woken::Stop;
  }
  Woken news = Woken::Nothing;
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.xcookie.type == GenericEvent && ev.xcookie.extension == opcode_) {
      if (XGetEventData(d, &ev.xcookie)) {
        switch (ev.xcookie.evtype) {
          case XI_BarrierHit:
            news = Woken::Pushed;
            break;
          case XI_RawMotion:
          case XI_Motion:
          case XI_Enter:
          case XI_Leave:
            news = std::max(news, Woken::Moved);
            break;
          default:
            break;
        }
        XFreeEventData(d, &ev.xcookie);
      }
    } else if (randr_event_ >= 0 && ev.type >= randr_event_ && ev.type <= randr_event_ + RRNotify) {
      XRRUpdateConfiguration(&ev);
      side_checked_.reset();
      news = Woken::Pushed;
    }
  }
  return news;
}

// After a move while a barrier waits for the push: the thread hears only the barrier until
// `rest` is up, so the moves of that time cost nothing, and a push ends the wait at once. False
// when stopped.
bool PointerWatch::settle(std::chrono::milliseconds rest) {
  select({.motion = false, .barrier = true});
  XFlush(static_cast<Display*>(dpy_));
  const auto until = std::chrono::steady_clock::now() + rest;
  while (std::chrono::steady_clock::now() < until) {
    switch (wait_for_news(until)) {
      case Woken::Stop:
        return false;
      case Woken::Pushed:
        return true;
      case Woken::Nothing:
      case Woken::Moved:
        break;
    }
  }
  return true;
}

void PointerWatch::run() {
  ::pthread_setname_np(::pthread_self(), "bkl-pointer");
  PointerWait need = moved_();
  for (;;) {
    // Moves made during a pause wait in the socket, to be read as one batch after it.
    const bool barrier = listen_for(need);
    if (!barrier && pause(need.quiet)) return;
    switch (wait_for_news(std::nullopt)) {
      case Woken::Stop:
        return;
      case Woken::Nothing:
        // Nothing the reader needs to hear: keep listening the same way, without a pause.
        need.quiet = std::chrono::milliseconds(0);
        break;
      case Woken::Moved:
        // With the barrier up, where the pointer comes to rest is read once the rest is over.
        if (barrier && need.rest.count() > 0 && !settle(need.rest)) return;
        need = moved_();
        break;
      case Woken::Pushed:
        need = moved_();
        break;
    }
  }
}

}  // namespace bkl_sys::linux_x11
