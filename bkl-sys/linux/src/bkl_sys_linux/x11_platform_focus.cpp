// The keyboard between our windows and the window manager: a window asking for it, giving it
// back along the windows that held it, and holding on for a moment to what the window manager
// granted or what was given back, where a window manager lets it slip.
#include <chrono>
#include <set>

#include "bkl_core/trace.hpp"
#include "bkl_sys_linux/x11_platform.hpp"
#include "bkl_sys_linux/x11_platform_state.hpp"

namespace bkl_sys::linux_x11 {

bool X11Platform::is_key(WinId w) { return find(*s_, w) && s_->active == Window(w); }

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
  // Named active already (the window manager focused it as it mapped it, as xfwm4 does with the
  // menu): nothing to ask. Asked all the same, with the time of the click that opened it, a window
  // manager that weighs a request against the focused window's own user time (xfwm4) may grant it
  // after the user has clicked another program that stamps none, and take the keyboard back from
  // that program to a menu closing for that very click.
  if (s_->wm && s_->active == Window(w)) {
    XFlush(d);
    return;
  }
  if (s_->active != Window(w)) {
    s_->asked = Window(w);
    s_->asked_until = Steady::now() + GIVE_BACK_HOLD;
  }
  if (s_->wm) {
    // An application's request (source 1) carrying the time of the user's action that asked for
    // the window: window managers with focus-stealing prevention grant it when that action is
    // newer than the user's last input in the focused window.
    const unsigned long t = s_->latest_user_time();
    if (t != 0) bkl_core_x11::set_user_time(d, Window(w), t);
    bkl_core_x11::request_activation(d, Window(w), t, s_->active);
  } else {
    wait_until([&] { return s_->shown(Window(w)); });
    bkl_core_x11::set_input_focus(d, Window(w), s_->latest_user_time());
  }
  wait_until([&] { return s_->active == Window(w); });
  XFlush(d);
}

bool X11Platform::give_back_key_at(WinId w, unsigned long time) {
  State& s = *s_;
  handle_events();
  // The window gives up the keyboard: none it was granted is asked for again.
  s.granted = 0;
  // The window manager may not have told yet of a focus we set ourselves a moment ago.
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(s.dpy, &focus, &revert);
  bkl_core::trace::print("[focus] give back from 0x{:x} at {}: focus 0x{:x}, active 0x{:x}\n", w, time, focus, s.active);
  if (s.active != Window(w) && focus != Window(w)) return true;
  // The user gave the keyboard to another program (a click there closed our menu), and the window
  // manager has not said so yet: it stays there.
  if (focus > PointerRoot && focus != s.root && focus != Window(w) && !(s.is_ours && s.is_ours(focus))) return true;
  // Another window of ours asked for the keyboard a moment ago (quick capture, chosen in the menu
  // that now closes) and the window manager has not moved it yet: it is on its way there.
  if (s.asked != 0 && s.asked != Window(w) && Steady::now() < s.asked_until && s.shown(s.asked)) return true;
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
  if (target == 0 || target == Window(w)) return false;
  // Set directly where the window takes it that way, and asked of the window manager too, which
  // then knows where the keyboard is when our window goes (and may raise that window).
  if (!s.shown(target)) return false;
  if (s.accepts_key(target)) bkl_core_x11::set_input_focus(s.dpy, target, time);
  if (s.wm) s.request_activation(target, Window(w));
  // Done at the server before this returns: keys held for the user's click or key go on to where
  // the keyboard now is, not to where it was.
  XSync(s.dpy, False);
  s.given_to = target;
  s.given_from = Window(w);
  s.given_until = Steady::now() + GIVE_BACK_HOLD;
  s.given_at_user_time = bkl_core_x11::last_user_time();
  // Without a window manager, a window that does not take the keyboard when it is set cannot get it.
  return s.wm || s.accepts_key(target);
}

bool X11Platform::give_back_settled() {
  handle_events();
  State& s = *s_;
  if (s.given_to == 0) return true;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(s.dpy, &focus, &revert);
  return focus == s.given_to && (!s.wm || s.active == s.given_to);
}

void X11Platform::keep_granted() {
  State& s = *s_;
  if (s.granted == 0) return;
  if (Steady::now() > s.granted_until || bkl_core_x11::last_user_time() != s.granted_at_user_time) {
    s.granted = 0;
    return;
  }
  // Only when the keyboard went to another window of ours that the user did not act in since:
  // one the user clicked or typed in carries a newer user time, another program's is its own.
  if (s.active == s.granted || s.active == 0 || !s.is_ours || !s.is_ours(s.active)) return;
  if (const auto t = bkl_core_x11::user_time_of(s.dpy, s.active); t != 0 && bkl_core_x11::later_time(t, s.granted_at_user_time)) {
    s.granted = 0;
    return;
  }
  const Window w = s.granted;
  s.granted = 0;
  bkl_core::trace::print("[focus] asks again for 0x{:x}, granted a moment ago\n", w);
  if (!s.shown(w) || !s.wm) return;
  // Set directly as well: the window manager has already granted it once, for the same action.
  if (s.accepts_key(w)) bkl_core_x11::set_input_focus(s.dpy, w, 0);
  s.request_activation(w, s.active);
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
  if (bkl_core_x11::last_user_time() != s.given_at_user_time) {
    s.given_to = 0;
    return;
  }
  // Only when the keyboard is on no window at all: one the user chose since is left alone, and
  // the window it was given to holds it even when the window manager reports nothing active.
  // Or, once, when it is back on the window that gave it: a window manager slower than the
  // give-back granted that window's own earlier request for it, made for the press the user has
  // since left it after (Escape in a title field typed into at once).
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(s.dpy, &focus, &revert);
  if (focus == s.given_to) return;
  const bool nowhere = s.wm ? s.active == 0 : (focus == None || focus == PointerRoot || focus == s.root);
  const bool taken_back = s.given_from != 0 && (focus == s.given_from || s.active == s.given_from);
  if (!nowhere && !taken_back) return;
  if (taken_back) s.given_from = 0;
  bkl_core::trace::print("[focus] gives back once more to 0x{:x}\n", s.given_to);
  if (!s.shown(s.given_to)) {
    s.given_to = 0;
    return;
  }
  if (s.accepts_key(s.given_to)) bkl_core_x11::set_input_focus(s.dpy, s.given_to, 0);
  if (s.wm) s.request_activation(s.given_to, 0);
  XFlush(s.dpy);
}

void X11Platform::set_accepts_key(WinId w, bool on) {
  if (!find(*s_, w)) return;
  if (s_->accepts_key(Window(w)) == on) return;
  s_->set_accepts_key(Window(w), on);
  XFlush(s_->dpy);
}

}  // namespace bkl_sys::linux_x11
