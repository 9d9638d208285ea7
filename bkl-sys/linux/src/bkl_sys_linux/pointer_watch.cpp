#include "bkl_sys_linux/pointer_watch.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

// Last: Xlib's macros (Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace bkl_sys::linux_x11 {

std::unique_ptr<PointerWatch> PointerWatch::start(const std::string& display_name,
                                                  std::function<std::chrono::milliseconds()> moved) {
  Display* d = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!d) return nullptr;
  int opcode = 0, event = 0, error = 0;
  int major = 2, minor = 2;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error) || XIQueryVersion(d, &major, &minor) != Success ||
      major * 100 + minor < 202) {
    XCloseDisplay(d);
    return nullptr;
  }
  // Raw events go to the root window only; from 2.1 on they come during grabs too. The master
  // pointers alone: each move of a device is also reported for the device itself, and the pair
  // would wake the thread twice for one move.
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
  XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
  XFlush(d);
  const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0) {
    XCloseDisplay(d);
    return nullptr;
  }
  std::unique_ptr<PointerWatch> w(new PointerWatch());
  w->dpy_ = d;
  w->stop_fd_ = stop;
  w->opcode_ = opcode;
  w->moved_ = std::move(moved);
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
  if (dpy_) XCloseDisplay(static_cast<Display*>(dpy_));
  if (stop_fd_ >= 0) ::close(stop_fd_);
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

void PointerWatch::run() {
  ::pthread_setname_np(::pthread_self(), "bkl-pointer");
  auto* d = static_cast<Display*>(dpy_);
  // Moves made during a pause wait in the socket, to be read as one batch after it.
  if (pause(moved_())) return;
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    // Events already read into Xlib's queue do not show on the socket.
    if (!XPending(d)) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    }
    // A burst of motion is one call: the reader wants where the pointer is now, not its path.
    bool motion = false;
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.xcookie.type == GenericEvent && ev.xcookie.extension == opcode_) {
        if (XGetEventData(d, &ev.xcookie)) {
          motion = motion || ev.xcookie.evtype == XI_RawMotion;
          XFreeEventData(d, &ev.xcookie);
        }
      }
    }
    if (motion && pause(moved_())) return;
  }
}

}  // namespace bkl_sys::linux_x11
