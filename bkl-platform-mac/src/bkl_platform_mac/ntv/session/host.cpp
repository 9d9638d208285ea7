/*
 * Implements the per-editor handle and the id-keyed registry. Each EditorHandle method does its
 * work on the session through with_session, which holds the session's mutex for exactly that call.
 * NtvHost guards its map with its own mutex, and where it holds both locks it takes its own first.
 * Calls into the monitors' context list run only after the session lambda has returned, so no
 * session lock is held then. attach reuses a registered session that is not torn down, or retires
 * it and creates a new one; flush_all works on a copy of the handles.
 */
#include "bkl_platform_mac/ntv/session/host.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "bkl_core/trace.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"

namespace bkl_platform_mac::ntv::session::host {

std::string EditorHandle::id() const {
  return with_session([](EditorSession& s) { return s.id; });
}

SessionState EditorHandle::state() const {
  return with_session([](EditorSession& s) { return s.core.state; });
}

bool EditorHandle::too_large() const {
  return with_session([](const EditorSession& s) { return s.too_large; });
}

std::optional<ShownPart> EditorHandle::shown_part() const {
  return with_session([](const EditorSession& s) { return s.shown_part; });
}

void EditorHandle::set_title_bytes(size_t bytes) const {
  with_session([&](EditorSession& s) {
    s.title_bytes = bytes;
    // The flag is recomputed on every call from the stored markdown size plus the new title size,
    // and a total equal to the limit still fits. Example: md_bytes 900 and bytes 100 against a
    // limit of 1000 give 1000, which is not too large; bytes 101 makes it too large.
    s.too_large = s.md_bytes + bytes > s.kit.edit_max_bytes;
  });
}

EditorStatus EditorHandle::enter_edit(const NtvTheme& theme) const {
  return with_session([&](EditorSession& s) { return s.enter_edit(theme); });
}

EditorStatus EditorHandle::exit_edit_and_flush(const NtvTheme& theme) const {
  return with_session([&](EditorSession& s) { return s.exit_edit_and_flush(theme); });
}

OutsideText EditorHandle::take_outside_md(const std::string& markdown, const NtvTheme& theme) const {
  return with_session([&](EditorSession& s) { return s.take_outside_md(markdown, theme); });
}

EditorStatus EditorHandle::set_md(const std::string& markdown, const NtvTheme& theme) const {
  return with_session([&](EditorSession& s) { return s.set_md(markdown, theme); });
}

EditorStatus EditorHandle::set_bounds_px(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  return with_session([&](EditorSession& s) { return s.set_bounds_px(left, top, right, bottom); });
}

// Lock order: the monitors take their context list before a session's lock, so the calls into
// the list below are made with this session's lock released.

void EditorHandle::pump() const {
  // The id and theme are copied before s.pump() runs, and only for a session that is neither torn
  // down nor poisoned. The theme sync with the monitors then runs after the lock is released, as
  // the lock order above requires.
  const std::optional<std::pair<std::string, NtvTheme>> theme = with_session([](EditorSession& s) {
    std::optional<std::pair<std::string, NtvTheme>> out;
    if (!s.torn_down && !s.core.state.poisoned()) out.emplace(s.id, s.theme);
    s.pump();
    return out;
  });
  if (theme) monitors::ctx_sync_theme(theme->first, theme->second);
}

void EditorHandle::flush() const {
  with_session([](EditorSession& s) { s.flush(); });
}

void EditorHandle::close_flush() const {
  with_session([](EditorSession& s) { s.close_flush(); });
}

void EditorHandle::close_teardown() const {
  // The id is read in its own locked call first, because ctx_unregister runs after the session
  // lock is released and needs the id.
  const std::string id = this->id();
  // The context is unregistered only when close_teardown reports true.
  if (with_session([](EditorSession& s) { return s.close_teardown(); })) monitors::ctx_unregister(id);
}

void EditorHandle::close() const {
  const std::string id = this->id();
  // Flush and teardown share one lock hold, so no other handle call can reach the session between
  // them.
  const bool torn = with_session([](EditorSession& s) {
    s.close_flush();
    return s.close_teardown();
  });
  if (torn) monitors::ctx_unregister(id);
}

void EditorHandle::set_covered(bool covered) const {
  with_session([&](EditorSession& s) { s.set_covered(covered); });
}

void EditorHandle::set_fade(float opacity) const {
  // Example: 1.4 is stored and applied as 1.0, and -0.2 as 0.0.
  const float v = std::clamp(opacity, 0.0f, 1.0f);
  with_session([&](EditorSession& s) {
    s.fade = v;
    s.apply_alpha();
  });
}

void EditorHandle::set_placeholder(const std::string& text) const {
  with_session([&](EditorSession& s) {
    // A torn-down session, or one without a placeholder view, ignores the text.
    if (s.torn_down || !s.placeholder) return;
    s.placeholder->label.string_value = text;
  });
}

void EditorHandle::sync_theme(const NtvTheme& theme) const {
  with_session([&](EditorSession& s) {
    s.theme = theme;
    // The theme's first entry is used as the caret colour.
    s.set_caret_color(theme[0]);
  });
}

NtvHost NtvHost::create(NtvKit kit) {
  NtvHost h;
  // Every copy of the returned host points at this one Shared, so all copies see the same map and
  // kit.
  h.shared_ = std::make_shared<Shared>();
  h.shared_->kit = std::move(kit);
  return h;
}

std::optional<EditorHandle> NtvHost::handle(const std::string& id) const {
  std::lock_guard lock(shared_->mu);
  auto it = shared_->map.find(id);
  if (it == shared_->map.end()) return std::nullopt;
  // The returned handle shares its session with the map's entry.
  return it->second;
}

std::expected<EditorHandle, std::string> NtvHost::attach(const bkl_sys::WindowPtr& window, const std::string& id,
                                                         const std::string& markdown, const NtvTheme& theme,
                                                         EventSender events, Repaint repaint,
                                                         const std::string& placeholder) const {
  if (std::optional<EditorHandle> existing = handle(id)) {
    // A closed session drops every edit it is given, so it is replaced like a torn-down one;
    // it is torn down first, so that it leaves the live registry before its successor enters.
    bool torn_now = false;
    // gone is true for a session torn down earlier as well as for one torn down just now. torn_now
    // is set only when this call's close_teardown returned true.
    const bool gone = existing->with_session([&](EditorSession& s) {
      if (s.core.closed) torn_now = s.close_teardown();
      return s.torn_down;
    });
    // Unregistering happens after the session lock is released, per the lock order.
    if (torn_now) monitors::ctx_unregister(id);
    // A live session is returned as it is: the markdown, theme, callbacks and placeholder passed
    // here are not applied to it.
    if (!gone) return *existing;
    {
      std::lock_guard lock(shared_->mu);
      auto it = shared_->map.find(id);
      // The host lock was released between handle() and here. The entry is therefore erased only
      // if it still holds this same session, and not one that another attach put in meanwhile.
      if (it != shared_->map.end() && it->second.same_as(*existing)) shared_->map.erase(it);
    }
    bkl_core::trace::print("[ntv] attach self-heal (closed handle replaced) {}\n", id);
  }
  // The new session is created with the host lock released. On failure its error text is returned
  // and the map is left as it is.
  auto cell = EditorSession::attach(shared_->kit, window, id, markdown, theme, std::move(events), std::move(repaint),
                                    placeholder);
  if (!cell) return std::unexpected(cell.error());
  EditorHandle h(std::move(*cell));
  std::lock_guard lock(shared_->mu);
  // insert_or_assign overwrites any entry that was registered for the id while the lock was
  // released.
  shared_->map.insert_or_assign(id, h);
  return h;
}

void NtvHost::close(const std::string& id) const {
  std::lock_guard lock(shared_->mu);
  auto it = shared_->map.find(id);
  if (it == shared_->map.end()) return;
  // The handle is moved out and erased before closing. The close then runs with the host lock
  // still held, taking the session lock after it.
  EditorHandle h = std::move(it->second);
  shared_->map.erase(it);
  h.close();
}

void NtvHost::close_flush(const std::string& id) const {
  // handle() releases the host lock before the flush runs, and the entry stays in the map.
  std::optional<EditorHandle> h = handle(id);
  if (h) h->close_flush();
}

void NtvHost::close_teardown(const std::string& id) const {
  std::lock_guard lock(shared_->mu);
  auto it = shared_->map.find(id);
  if (it == shared_->map.end()) return;
  EditorHandle h = std::move(it->second);
  shared_->map.erase(it);
  h.close_teardown();
}

void NtvHost::flush_all() const {
  // The handles are copied under the host lock and used after it is released, so each session's
  // lock is taken without the host's.
  std::vector<EditorHandle> all;
  {
    std::lock_guard lock(shared_->mu);
    all.reserve(shared_->map.size());
    for (const auto& [_, h] : shared_->map) all.push_back(h);
  }
  for (const EditorHandle& h : all) {
    // Each call below locks the session separately, so the state can change between the theme
    // read, the editing check and the flush.
    const NtvTheme theme = h.with_session([](EditorSession& s) { return s.theme; });
    if (h.state().is_editing()) {
      // A failed exit is written to the trace and the diagnostic log, and the flush below still
      // runs.
      if (auto r = h.exit_edit_and_flush(theme); !r) {
        const std::string line = fmt::format("[ntv] flush_all exit {} failed: {}", h.id(), state::display_text(r.error()));
        bkl_core::trace::err("{}\n", line);
        bkl_core::diag_log::diag_write("error", line);
      }
    }
    h.flush();
  }
}

size_t NtvHost::len() const {
  std::lock_guard lock(shared_->mu);
  return shared_->map.size();
}

}  // namespace bkl_platform_mac::ntv::session::host
