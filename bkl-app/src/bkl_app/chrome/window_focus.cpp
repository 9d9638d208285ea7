/*
 * These steps get the keyboard to windows the user has just opened. Each one is called once per
 * frame with the current time and keeps its progress in the flags or sticker fields it is given,
 * so the caller only has to keep calling it. Quick capture and settings retry focusing by title
 * until an attempt succeeds or FOCUS_RETRY has passed. A new sticker first waits for its editor,
 * then for focus, then keeps watch while typing is held for it, asking for the keyboard back when
 * another sticker takes it.
 */
#include "bkl_app/chrome/window_focus.hpp"

#include "bkl_app/startup/log_backend.hpp"
#include "bkl_core_x11/user_time.hpp"

#include "bkl_platform_mac/panels.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_ui/capture/quick_window.hpp"
#include "bkl_ui/settings/settings_window.hpp"
#include "bkl_ui/sticker_chrome/sticker_window.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

namespace bkl_app::chrome {

namespace bpm = bkl_platform_mac;

void step_quick_focus(app::WindowFlags& w, bkl_sys::system::Platform* sys, Instant now) {
  // Once quick_focus_done is set, nothing more runs for this opening, including the workspace
  // following below.
  if (!w.quick_open || w.quick_focus_done) return;
  if (!w.quick_promoted) {
    if (sys) bpm::promote_to_regular(*sys);
    w.quick_promoted = true;
  }
  if (!w.quick_focus_since) w.quick_focus_since = now;
  // Within the first 1500 ms every frame tries to focus. A frame at 1600 ms makes no attempt and
  // only marks the step done.
  if (now - *w.quick_focus_since < FOCUS_RETRY) {
    w.quick_focus_done = sys && bpm::focus_window_by_title(*sys, bkl_ui::quick_window::TITLE);
  } else {
    w.quick_focus_done = true;
  }
  // This is asked in every frame while the step is not done, whether or not the focus attempt
  // succeeded.
  if (sys) bpm::panels::make_follow_spaces(*sys, bkl_ui::quick_window::TITLE);
}

void step_settings_focus(app::WindowFlags& w, bkl_sys::system::Platform* sys, Instant now) {
  // settings_focus_since also serves as the still-trying flag. It is reset on success or timeout,
  // and the early return then skips every later frame.
  if (!w.settings_open || !w.settings_focus_since) return;
  if (now - *w.settings_focus_since < FOCUS_RETRY) {
    if (sys && bpm::focus_window_by_title(*sys, bkl_ui::settings_window::TITLE)) w.settings_focus_since.reset();
  } else {
    w.settings_focus_since.reset();
  }
  if (sys) bpm::panels::make_follow_spaces(*sys, bkl_ui::settings_window::TITLE);
}

namespace {

// Whether another sticker window than this one is the active one.
bool another_sticker_key(bkl_sys::system::Platform& sys, std::string_view title) {
  for (const auto w : sys.app_windows()) {
    const std::string t = sys.title(w);
    if (t != title && t.starts_with(bkl_ui::sticker_window::TITLE_PREFIX) && sys.is_key(w)) return true;
  }
  return false;
}

}  // namespace

void step_new_sticker_focus(app::Stickers& st, bkl_sys::system::Platform* sys, bkl_ui::sticker_ntv::NtvBridge* ntv,
                            Instant now, Instant gui_now) {
  if (!st.type_into) return;
  // done clears every type_into field, so the next new sticker starts with fresh timers.
  auto done = [&] {
    st.type_into.reset();
    st.type_into_since.reset();
    st.type_into_attached.reset();
    st.type_into_focused = false;
    st.type_into_asked.reset();
  };
  if (!st.type_into_since) st.type_into_since = now;
  auto ms = [&](Instant since) { return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count(); };
  // Without a platform or an editor bridge nothing can be focused, so the request is dropped at
  // once.
  if (!sys || !ntv) return done();
  const std::string title = bkl_ui::sticker_window::id_title(*st.type_into);
  if (st.type_into_focused) {
    const auto w = bpm::window_by_title(*sys, title);
    const bool has_key = w && sys->is_key(*w);
    if (!bkl_ui::sticker_ntv::typing_held_for(*ntv, *st.type_into, gui_now, has_key)) return done();
    // A window manager that passes the keyboard back to an older sticker for a while after
    // focusing the new one (xfwm4) would leave the user typing into a note they did not choose.
    if (has_key || !another_sticker_key(*sys, title)) return;
    // This throttles the asking: with ASK_BACK_EVERY at 400 ms, a stolen keyboard is asked back at
    // most once per 400 ms.
    if (st.type_into_asked && now - *st.type_into_asked < ASK_BACK_EVERY) return;
    st.type_into_asked = now;
    BKL_DEBUG("bkl_app::focus", "new sticker {}: another sticker took the keyboard; asked back", *st.type_into);
    (void)bpm::focus_window_by_title(*sys, title);
    return;
  }
  std::optional<bkl_platform_mac::ntv::EditorHandle> handle;
  {
    // The editor handle is read under the host's mutex and copied out, so the focus calls below
    // run without holding the lock.
    std::lock_guard lock(ntv->host.mu);
    handle = ntv->host.value.handle(*st.type_into);
  }
  if (!handle) {
    // While there is no editor yet, the step keeps waiting until NEW_STICKER_ATTACH_WAIT (30 s)
    // after creation, then gives up with only a debug line.
    if (now - *st.type_into_since >= NEW_STICKER_ATTACH_WAIT) {
      BKL_DEBUG("bkl_app::focus", "new sticker {}: no editor after {} ms, not focused", *st.type_into,
                ms(*st.type_into_since));
      done();
    }
    return;
  }
  // The 5 s focus wait counts from when the editor attached, not from when the sticker was made,
  // so a slow editor does not use it up.
  if (!st.type_into_attached) st.type_into_attached = now;
  if (!bpm::focus_window_by_title(*sys, title)) {
    if (now - *st.type_into_attached >= NEW_STICKER_WAIT) {
      BKL_DEBUG("bkl_app::focus", "new sticker {}: the window manager gave it no keyboard in {} ms (asked with time {})",
                *st.type_into, ms(*st.type_into_attached), bkl_core_x11::last_user_time());
      done();
    }
    return;
  }
  BKL_DEBUG("bkl_app::focus", "new sticker {}: keyboard {} ms after it was made", *st.type_into,
            ms(*st.type_into_since));
  // The editor activates and enters editing only after the window manager has given the window the
  // keyboard.
  handle->with_session([](auto& s) {
    s.activate_and_focus();
    (void)s.enter_edit(s.theme);
  });
  // If no hold is in place even with the keyboard, there is nothing to guard and the request ends.
  if (bkl_ui::sticker_ntv::typing_held_for(*ntv, *st.type_into, gui_now, true)) {
    st.type_into_focused = true;
    return;
  }
  done();
}

}  // namespace bkl_app::chrome
