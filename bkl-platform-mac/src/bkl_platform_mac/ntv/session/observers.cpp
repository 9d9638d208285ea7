/*
 * Ties sessions to application notifications through the live registries. Installation runs once
 * per process, and each notification body is wrapped in guard_silent. A text change queues, as
 * dirty, the ids of every live entry that shows the changed text view. Termination flushes each
 * live session under its lock and hands the results to the terminate consumer. When a window stops
 * being key, editing ends and the selection is kept; when it becomes key again, resume_editing
 * goes on at that selection.
 */
#include "bkl_core/trace.hpp"
#include "bkl_platform_mac/ntv/session/observers.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>

#include <fmt/core.h>

#include "bkl_platform_mac/ffi_guards.hpp"
#include "bkl_platform_mac/ntv/attr/storage.hpp"
#include "bkl_platform_mac/ntv/session/diag.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/live.hpp"
#include "bkl_sys/text/notification_center.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_platform_mac::ntv::session::host {

namespace {

std::once_flag INSTALLED;
std::atomic<bool> INSTALLED_FLAG{false};

}  // namespace

void install_observers_once(bkl_sys::Application& app) {
  std::call_once(INSTALLED, [&app] {
    auto& center = app.notifications();
    attr::observe_text_did_change(center, [](const bkl_sys::Notification& n) {
      ffi_guards::guard_silent([&] { text_did_change_body(n); });
    });
    center.add_observer(std::string(bkl_sys::APP_WILL_TERMINATE), nullptr, [](const bkl_sys::Notification&) {
      ffi_guards::guard_silent([] { will_terminate_body(); });
    });
    // The flag is set inside the once-block after both observers are added, so observers_installed
    // reads true only once registration has finished.
    INSTALLED_FLAG.store(true);
  });
}

bool observers_installed() { return INSTALLED_FLAG.load(); }

void text_did_change_body(const bkl_sys::Notification& n) {
  // A notification with no object cannot be matched to a text view, so it is ignored.
  if (n.object == nullptr) return;
  std::vector<std::string> ids = live::live_ids_of_text_view(n.object);
  if (ids.empty()) return;
  live::dirty_push(ids);
  // The notification's object is the text view that changed.
  auto* tv = static_cast<bkl_sys::TextView*>(const_cast<void*>(n.object));
  for (const std::string& id : ids) tsm_diag_observe(*tv, id);
}

void will_terminate_body() {
  const std::optional<TerminateConsumer> consumer = terminate_consumer();
  size_t emitted = 0;
  for (const std::string& id : live::live_ids()) {
    std::shared_ptr<SessionCell> cell = live::live_lookup(id);
    // Ids whose session no longer exists are skipped.
    if (!cell) continue;
    std::lock_guard lock(cell->mu);
    for (const auto& [sid, md] : cell->session.flush_sync()) {
      ++emitted;
      // Each flushed pair is counted, even when no consumer is set.
      if (consumer) (*consumer)(sid, md);
    }
  }
  bkl_core::trace::print("[ntv] terminate flush done n={} emitted={}\n", live::live_ids().size(), emitted);
}

void resign_key_body(const std::weak_ptr<SessionCell>& weak) {
  std::shared_ptr<SessionCell> cell = weak.lock();
  if (!cell) return;
  std::lock_guard lock(cell->mu);
  EditorSession& s = cell->session;
  if (!s.core.state.is_editing()) return;
  const NtvTheme theme = s.theme;
  tsm_diag_mark("resign-exit");
  // The selection is read before leaving editing, and it is kept only if the session ends up in
  // preview.
  const bkl_sys::Range sel = s.text_view->selected_range();
  (void)s.exit_edit_and_flush(theme);
  // Leaving editing flushes the text as ever; the caret is kept for the keyboard's return.
  if (s.core.state.is_preview()) s.resume_sel = sel;
  bkl_core::trace::print("[ntv] resignKey exit {} t={}\n", s.id, tsm_diag_ms());
}

void become_key_body(const std::weak_ptr<SessionCell>& weak) {
  std::shared_ptr<SessionCell> cell = weak.lock();
  if (!cell) return;
  std::lock_guard lock(cell->mu);
  EditorSession& s = cell->session;
  if (!s.resume_sel || s.torn_down || !s.core.state.is_preview()) {
    s.resume_sel.reset();
    return;
  }
  // The keyboard is back in the sticker the user was typing in: the next key lands in the text,
  // where the last one went.
  if (const auto at = resume_editing(s)) bkl_core::trace::print("[ntv] becomeKey resume {} at={}\n", s.id, *at);
}

std::optional<size_t> resume_editing(EditorSession& s) {
  const std::optional<bkl_sys::Range> sel = std::exchange(s.resume_sel, std::nullopt);
  if (s.torn_down) return std::nullopt;
  // Editing is entered if needed. If that fails, none is returned, and the kept selection has
  // already been cleared.
  if (!s.core.state.is_editing() && !s.enter_edit(s.theme)) return std::nullopt;
  if (!sel) return s.text_view->selected_range().location;
  const size_t len = attr::storage_len_of(*s.text_view);
  // Example: with a storage length of 10, a kept range at 12 of length 3 becomes a caret at 10. A
  // kept range at 8 of length 5 becomes 8 with length 2.
  const size_t at = std::min(sel->location, len);
  s.text_view->set_selected_range(bkl_sys::Range{at, std::min(sel->length, len - at)});
  return at;
}

void forget_resume(std::string_view id) {
  std::shared_ptr<SessionCell> cell = live::live_lookup(std::string(id));
  if (!cell) return;
  std::lock_guard lock(cell->mu);
  cell->session.resume_sel.reset();
}

}  // namespace bkl_platform_mac::ntv::session::host
