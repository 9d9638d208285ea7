// A stand-in for another program the user is typing into (a terminal, an editor): a plain,
// focusable top-level window that takes the keyboard when it appears and writes down every key
// that reaches it. The desktop tests start it first, so that a window of ours gets the keyboard
// only by taking it the way it would from any other program, and check afterwards that nothing
// typed for our windows landed here.
//
// Usage: bkl_key_holder [--dialog] RECORD
//   --dialog      a dialog program's window: it asks nothing of the window manager and takes no
//                 focus itself, so whether it comes in front with the keyboard is the window
//                 manager's choice, as for a chooser that a desktop portal or zenity opens
//   RECORD        each key press that reaches the window, one line: its keysym name ("a",
//                 "Return"); modifier keys alone are not written, since a global hotkey's
//                 modifiers go to the focused window before the grab takes the key itself
//   RECORD.ready  created once the window holds the keyboard focus
//   RECORD.focus  each focus event the window gets once it holds the keyboard, one line: "in" or
//                 "out", then its mode ("normal", "grab", "ungrab", "while-grabbed"), as a user
//                 sees them in a terminal's cursor going hollow and back
// With BKL_KEY_HOLDER_TIMES set to a file, each key press written to RECORD is also written there
// as "NAME SENT GOT": the press's X server time and the time it reached the window, both in
// milliseconds of the monotonic clock the X server stamps its events with (Xvfb, Xorg on Linux),
// so that GOT - SENT is how long the key took to reach this program.
// The window is titled "bkl-test-keyholder" (never a "bkl-" title of the program's own).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr const char* TITLE = "bkl-test-keyholder";

// Asks the window manager to focus the window, as a pager or the user's click would (source 2),
// and sets the focus directly when no window manager runs.
void take_focus(Display* d, Window root, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
  const bool dialog = argc == 3 && std::strcmp(argv[1], "--dialog") == 0;
  if (argc != 2 && !dialog) {
    std::fprintf(stderr, "usage: bkl_key_holder [--dialog] RECORD\n");
    return 2;
  }
  const std::string record = argv[argc - 1];
  std::ofstream out(record, std::ios::trunc);
  const char* times_path = std::getenv("BKL_KEY_HOLDER_TIMES");
  std::ofstream times;
  std::ofstream focus(record + ".focus", std::ios::trunc);
  if (times_path && *times_path) times.open(times_path, std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "key_holder: cannot write %s\n", record.c_str());
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "key_holder: no display\n");
    return 2;
  }
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  XSetWindowAttributes attrs{};
  attrs.background_pixel = 0x3050a0;
  attrs.event_mask = KeyPressMask | FocusChangeMask | StructureNotifyMask | ExposureMask;
  // Top left, clear of where the program centres its windows and cascades its stickers.
  const Window w = XCreateWindow(d, root, 20, 20, 160, 90, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixel | CWEventMask, &attrs);
  XStoreName(d, w, TITLE);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(TITLE), int(std::strlen(TITLE)));
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(d, w, &hints);
  XSizeHints size{};
  size.flags = PPosition | USPosition;
  size.x = 20;
  size.y = 20;
  XSetWMNormalHints(d, w, &size);
  XMapRaised(d, w);
  XFlush(d);

  bool ready = false;
  bool mapped = false;
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      switch (e.type) {
        case MapNotify:
          mapped = !dialog;
          if (!dialog) take_focus(d, root, w);
          break;
        case FocusIn:
        case FocusOut: {
          if (ready) {
            static const char* const modes[] = {"normal", "grab", "ungrab", "while-grabbed"};
            focus << (e.type == FocusIn ? "in " : "out ") << (e.xfocus.mode >= 0 && e.xfocus.mode < 4 ? modes[e.xfocus.mode] : "?")
                  << '\n';
            focus.flush();
          }
          if (e.type == FocusIn && !ready && e.xfocus.detail != NotifyPointer) {
            ready = true;
            std::ofstream(record + ".ready") << "focused\n";
          }
          break;
        }
        case KeyPress: {
          const KeySym ks = XLookupKeysym(&e.xkey, 0);
          if (IsModifierKey(ks)) break;
          const char* name = XKeysymToString(ks);
          out << (name ? name : "?") << '\n';
          out.flush();
          if (times.is_open()) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const auto got = static_cast<unsigned long>(
                static_cast<uint32_t>(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1'000'000u));
            times << (name ? name : "?") << ' ' << e.xkey.time << ' ' << got << '\n';
            times.flush();
          }
          break;
        }
        default:
          break;
      }
    }
    // Until it holds the keyboard it asks again: a window manager may still be placing it.
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, ready ? -1 : 200);
    if (!ready && mapped) take_focus(d, root, w);
  }
}
