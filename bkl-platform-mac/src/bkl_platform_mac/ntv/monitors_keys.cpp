// The editor's keyboard shortcuts, taken from key-downs in sticker windows before the text view
// sees them.
#include <cstdio>

#include <fmt/core.h>

#include "bkl_core/trace.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/live.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_platform_mac::ntv::monitors {

namespace {

namespace kc = bkl_sys::keycode;
using session::EditorSession;

constexpr uint64_t NO_MODIFIERS =
    bkl_sys::MOD_SHIFT | bkl_sys::MOD_CONTROL | bkl_sys::MOD_OPTION | bkl_sys::MOD_COMMAND | bkl_sys::MOD_FUNCTION;
// The system sets the Function flag on arrow keys by itself.
constexpr uint64_t ARROW_MODIFIERS = bkl_sys::MOD_SHIFT | bkl_sys::MOD_CONTROL | bkl_sys::MOD_OPTION | bkl_sys::MOD_COMMAND;

// The toolbar has begun to fade in: before that the formatting shortcuts belong to the text view.
constexpr double TOOLBAR_SHOWN_ALPHA = 0.01;

void leave_editing(const std::shared_ptr<session::SessionCell>& cell, const std::string& id) {
  {
    std::lock_guard lock(cell->mu);
    EditorSession& s = cell->session;
    (void)s.exit_edit_and_flush(s.theme);
  }
  bkl_core::trace::print("[ntv] esc exit {}\n", id);
}

// Select all, undo, redo, cut, copy and paste are the text view's own commands, which a text view
// performs from the first moment of editing. They run through the session at once, as they do
// once the toolbar shows: a user who clicks and types Ctrl+A at once must not lose the key, and a
// paste must take images as well as text.
bool standard_editing(KeyAction action) {
  switch (action) {
    case KeyAction::SelectAll:
    case KeyAction::Undo:
    case KeyAction::Redo:
    case KeyAction::Cut:
    case KeyAction::Copy:
    case KeyAction::Paste: return true;
    default: return false;
  }
}

// Runs a row's action; false when the event passes on.
bool perform(KeyAction action, const std::shared_ptr<session::SessionCell>& cell, const std::string& id, uint16_t code) {
  auto locked = [&](auto fn) {
    std::lock_guard lock(cell->mu);
    return fn(cell->session);
  };
  auto toolbar_key = [&](std::string_view cmd) {
    locked([&](EditorSession& s) { return s.toolbar_cmd(cmd); });
    bkl_core::trace::print("[ntv] key {} tb={} kc={}\n", id, cmd, code);
    return true;
  };
  auto undo_key = [&](bool redo) {
    locked([&](EditorSession& s) {
      s.undo_dispatch_arm(redo, "ntv-key-monitor");
      return 0;
    });
    bkl_core::trace::print("[ntv] key {} undo-path redo={} kc={}\n", id, redo, code);
    return true;
  };
  switch (action) {
    case KeyAction::Paste: paste_arm(cell); return true;
    case KeyAction::Tab:
      locked([](EditorSession& s) {
        s.text_view->insert_text(std::u16string_view(u"  "));
        return 0;
      });
      return true;
    case KeyAction::Bold: return toolbar_key("bold");
    case KeyAction::Italic: return toolbar_key("italic");
    case KeyAction::Underline:
      locked([](EditorSession& s) {
        s.text_view->underline();
        return 0;
      });
      bkl_core::trace::print("[ntv] key {} tb={} kc={}\n", id, "", code);
      return true;
    case KeyAction::Undo: return undo_key(false);
    case KeyAction::Redo: return undo_key(true);
    case KeyAction::SelectAll:
      locked([](EditorSession& s) {
        s.text_view->select_all();
        s.log_selection("cmd-a");
        return 0;
      });
      return true;
    case KeyAction::Copy: copy_cut_arm(cell, false); return true;
    case KeyAction::Cut: copy_cut_arm(cell, true); return true;
    case KeyAction::Backspace: return locked([](EditorSession& s) { return s.backspace_outdent_arm(); });
    case KeyAction::ForwardDelete: return locked([](EditorSession& s) { return s.delete_join_arm(); });
    case KeyAction::ArrowLeft: return locked([](EditorSession& s) { return s.arrow_skip_arm(false); });
    case KeyAction::ArrowRight: return locked([](EditorSession& s) { return s.arrow_skip_arm(true); });
    case KeyAction::Escape:
    case KeyAction::None: return false;
  }
  return false;
}

}  // namespace

KeyAction classify_key(uint16_t key_code, uint64_t f) {
  const bool none = (f & NO_MODIFIERS) == 0;
  const bool cmd = (f & bkl_sys::MOD_COMMAND) != 0;
  const bool shift = (f & bkl_sys::MOD_SHIFT) != 0;
  const bool cmd_only_no_shift = cmd && !shift;
  switch (key_code) {
    case kc::V: return cmd ? KeyAction::Paste : KeyAction::None;
    case kc::TAB: return none ? KeyAction::Tab : KeyAction::None;
    case kc::B: return cmd_only_no_shift ? KeyAction::Bold : KeyAction::None;
    case kc::I: return cmd_only_no_shift ? KeyAction::Italic : KeyAction::None;
    case kc::U: return cmd_only_no_shift ? KeyAction::Underline : KeyAction::None;
    case kc::Z: return !cmd ? KeyAction::None : shift ? KeyAction::Redo : KeyAction::Undo;
    case kc::Y: return cmd_only_no_shift ? KeyAction::Redo : KeyAction::None;
    case kc::A: return cmd_only_no_shift ? KeyAction::SelectAll : KeyAction::None;
    case kc::C: return cmd_only_no_shift ? KeyAction::Copy : KeyAction::None;
    case kc::X: return cmd_only_no_shift ? KeyAction::Cut : KeyAction::None;
    case kc::DELETE: return none ? KeyAction::Backspace : KeyAction::None;
    // The forward-delete key carries the Function flag, as the arrows do.
    case kc::FORWARD_DELETE: return (f & ARROW_MODIFIERS) == 0 ? KeyAction::ForwardDelete : KeyAction::None;
    case kc::LEFT: return (f & ARROW_MODIFIERS) == 0 ? KeyAction::ArrowLeft : KeyAction::None;
    case kc::RIGHT: return (f & ARROW_MODIFIERS) == 0 ? KeyAction::ArrowRight : KeyAction::None;
    case kc::ESCAPE: return none ? KeyAction::Escape : KeyAction::None;
    default: return KeyAction::None;
  }
}

std::optional<bkl_sys::Event> key_monitor_body(bkl_sys::Application& app, const bkl_sys::Event& e,
                                               const WindowSeen& seen) {
  if (!app.is_main_thread() || e.window == nullptr) return e;
  const std::string id = title_id(e.window->title);
  if (id.empty()) return e;
  if (seen) seen(*e.window);
  native_interact_stamp(id);

  auto cell = session::live::live_lookup(id);
  if (!cell) return e;
  const KeyAction action = classify_key(e.key_code, e.modifier_flags);
  bool focused_editing = false;
  bool editing = false;
  bool toolbar_shown = false;
  {
    std::lock_guard lock(cell->mu);
    EditorSession& s = cell->session;
    if (s.covered) {
      bkl_core::trace::print("[ntv] cover gate key {}\n", id);
      return e;
    }
    editing = s.core.state.is_editing();
    focused_editing = editing && s.window && s.text_view && s.window->first_responder == s.text_view->view().get();
    toolbar_shown = s.toolbar != nullptr && s.tb_alpha > TOOLBAR_SHOWN_ALPHA;
  }

  if (action == KeyAction::Escape) {
    // Escape works at once, whichever view of the sticker has the focus.
    if (!editing) return e;
    leave_editing(cell, id);
    return std::nullopt;
  }
  // The arrows keep the caret out of list markers from the first moment of editing, as clicks
  // and Home do.
  const bool caret_key = action == KeyAction::ArrowLeft || action == KeyAction::ArrowRight;
  if (!focused_editing || (!toolbar_shown && !standard_editing(action) && !caret_key)) return e;
  if (perform(action, cell, id, e.key_code)) return std::nullopt;
  return e;
}

}  // namespace bkl_platform_mac::ntv::monitors
