#include "x11_press_watch.hpp"

#include <algorithm>

#include "bkl_core_x11/user_time.hpp"

// Last: Xlib's macros (Status, Bool) would clash with names in other headers.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace bkl_gui::native {

struct PressWatch {
  Display* dpy{nullptr};
  int opcode{0};  // the input extension's, which its reports carry
  PressRecord record{};
};

void note_press(PressRecord& r, std::uint32_t time) {
  r.times.push_back(time);
  if (r.times.size() > PressRecord::KEPT) r.times.erase(r.times.begin());
}

std::optional<std::uint32_t> press_elsewhere_after(const PressRecord& r, std::uint32_t time,
                                                   const std::vector<std::uint32_t>& ours) {
  for (auto it = r.times.rbegin(); it != r.times.rend(); ++it) {
    if (!bkl_core_x11::later_time(*it, time)) continue;
    if (std::find(ours.begin(), ours.end(), *it) == ours.end()) return *it;
  }
  return std::nullopt;
}

void PressWatchClose::operator()(PressWatch* w) const {
  if (!w) return;
  if (w->dpy) XCloseDisplay(w->dpy);
  delete w;
}

PressWatchPtr open_press_watch(const char* display_name) {
  Display* d = XOpenDisplay(display_name);
  if (!d) return nullptr;
  PressWatchPtr w(new PressWatch{});
  w->dpy = d;
  int event = 0, error = 0;
  // Version 2.1 and later report the raw presses to every client that asks, grabbed or not: the
  // press on our window comes while our own grab holds the pointer.
  int major = 2, minor = 2;
  if (!XQueryExtension(d, "XInputExtension", &w->opcode, &event, &error) || XIQueryVersion(d, &major, &minor) != Success ||
      major < 2 || (major == 2 && minor < 1)) {
    return nullptr;
  }
  unsigned char bits[XIMaskLen(XI_RawButtonPress)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
  XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
  XSync(d, False);
  return w;
}

namespace {

// Takes the reports that have come, without waiting for more.
void read_presses(PressWatch& w) {
  while (XEventsQueued(w.dpy, QueuedAfterReading) > 0) {
    XEvent e;
    XNextEvent(w.dpy, &e);
    XGenericEventCookie& c = e.xcookie;
    if (c.type != GenericEvent || c.extension != w.opcode || !XGetEventData(w.dpy, &c)) continue;
    const auto* raw = static_cast<const XIRawEvent*>(c.data);
    // The wheel's notches come as presses of buttons 4 to 7: scrolling another program chooses
    // nothing.
    if (c.evtype == XI_RawButtonPress && raw->detail >= 1 && raw->detail <= 3) note_press(w.record, std::uint32_t(raw->time));
    XFreeEventData(w.dpy, &c);
  }
}

}  // namespace

void take_presses(PressWatch& w) { read_presses(w); }

std::optional<std::uint32_t> pressed_elsewhere_since(PressWatch& w, std::uint32_t time,
                                                     const std::vector<std::uint32_t>& ours) {
  // A round trip: every press the server made before it is in the queue once it returns.
  XSync(w.dpy, False);
  read_presses(w);
  return press_elsewhere_after(w.record, time, ours);
}

}  // namespace bkl_gui::native
