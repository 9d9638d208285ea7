// Flushing: when the note's Markdown goes back to the application, and poisoning.
#include <cstdio>

#include <fmt/core.h>

#include "bkl_core/diag_log.hpp"
#include "bkl_platform_mac/ffi_guards.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/live.hpp"

namespace bkl_platform_mac::ntv::session {

void EditorSession::flush() {
  if (torn_down || core.closed) return;
  EventSender tx = sender;
  (void)core.flush(read_md(), tx, id);
}

void EditorSession::close_flush() {
  if (torn_down) return;
  std::optional<bkl_core::SharedText> md;
  if (core.state.is_editing()) {
    // A half-composed word is kept as typed rather than lost with the closing sticker.
    commit_marked();
    md = read_md();
  }
  EventSender tx = sender;
  auto r = core.close_flush(md, tx, id);
  // A closed session keeps nothing it is given any more, so it stops taking input at once.
  if (r && text_view) {
    text_view->set_editable(false);
  }
}

std::vector<std::pair<std::string, std::string>> EditorSession::flush_sync() {
  std::vector<std::pair<std::string, std::string>> out;
  if (torn_down || core.closed) return out;
  const bool editing = core.state.is_editing();
  if (editing) commit_marked();
  const bool drained = live::dirty_take(id);
  const bkl_core::SharedText md = read_md();
  EventSender tx = sender;
  (void)state::sync_flush_core(core, editing, drained, md, out, id, tx, now());
  return out;
}

void EditorSession::send(NtvEvent event) const { (void)sender.send(std::move(event)); }

void EditorSession::poison(std::string_view site, const bkl_sys::KitException* exception) {
  const std::string desc = exception ? ffi_guards::exception_desc(*exception) : std::string("nil exception");
  const bool first = !core.state.poisoned();
  if (text_view) text_view->set_editable(false);
  // What the view holds is the user's text: it goes to the application before the session
  // freezes, since a frozen session never flushes again and is opened anew from the note.
  bool kept = true;
  if (first && text_view && !core.closed && !torn_down) {
    try {
      bkl_core::SharedText md = read_md();
      if (md != core.flushed_md) {
        send(NtvEvent{NtvEvent::BodyChanged{id, md}});
        core.flushed_md = std::move(md);
      }
      core.dirty_since.reset();
    } catch (const std::exception& e) {
      kept = false;
      bkl_core::diag_log::diag_write("error", fmt::format("[ntv] text of failed editor {} unreadable: {}", id, e.what()));
    }
  }
  // The first failure is why the session froze; a later one changes nothing.
  if (first) core.state = SessionState{SessionState::Poisoned{state::PoisonReason{state::PoisonReason::ObjcException{site}}}};
  const std::string line = fmt::format("[ntv] TICK-EXC {} poisoned, frozen {}: {}", site, id, desc);
  bkl_core::diag_log::say("error", line);
  if (first) send(NtvEvent{NtvEvent::EditorFailed{id, kept}});
}

SessionCell::~SessionCell() {
  session.flush();
  if (session.close_teardown()) monitors::ctx_unregister(session.id);
}

}  // namespace bkl_platform_mac::ntv::session
