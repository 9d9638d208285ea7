/*
 * Implements the session's clock helpers, the text forms of its state and errors, and its flush
 * bookkeeping. Every flush entry point first refuses a closed core and then a poisoned one. It
 * then sends a BodyChanged only when the Markdown differs from `flushed_md`, adopts the given text
 * as the new `flushed_md` and clears the pending mark. A caller records drained changes with
 * `mark_dirty`, asks `flush_due`, and then calls `flush`. `exit_edit` ends in Preview and
 * `close_flush` sets `closed`, after which every entry point answers NotReady.
 */
#include "bkl_core/trace.hpp"
#include "bkl_platform_mac/ntv/session/state.hpp"

#include "bkl_platform_mac/ffi_guards.hpp"

#include <cstdio>

#include <fmt/core.h>

namespace bkl_platform_mac::ntv::session::state {

MonoClock steady_mono_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

// Equal instants, or a clock read out of order (earlier 5 s, later 3 s), give zero rather than a
// negative duration.
std::chrono::nanoseconds since(Instant earlier, Instant later) {
  if (later <= earlier) return std::chrono::nanoseconds{0};
  return std::chrono::duration_cast<std::chrono::nanoseconds>(later - earlier);
}

namespace {

// Merges the lambdas into one visitor for `std::visit`; the deduction guide below lets it be built
// from lambdas without naming their types.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// The step every flush shares; `label` picks the operation's log line.
bool flush_step(SessionCore& core, bkl_core::SharedText md, const EventSender& tx, std::string_view id,
                std::string_view label) {
  // The text is adopted and the pending mark cleared even when it matched and no event went out,
  // so `flush_due` stays false until the next `mark_dirty`.
  bool changed = false;
  if (md != core.flushed_md) {
    tx.send(NtvEvent{NtvEvent::BodyChanged{std::string(id), md}});
    bkl_core::trace::print("[ntv] md {} {} len {}\n", label, id, md.size());
    changed = true;
  }
  // The note's Markdown is kept without a copy: the event and the session share it.
  core.flushed_md = std::move(md);
  // `dirty_first` is left as it is; `mark_dirty` sets it again when the next change arrives.
  core.dirty_since.reset();
  return changed;
}

}  // namespace

std::string debug_text(const PoisonReason& r) {
  return std::visit(Overload{
                        [](const PoisonReason::ObjcException& e) {
                          return fmt::format("ObjcException {{ site: {} }}", ffi_guards::debug_quoted(e.site));
                        },
                        [](const PoisonReason::ControlLost&) { return std::string("ControlLost"); },
                        [](const PoisonReason::StorageInvalid&) { return std::string("StorageInvalid"); },
                    },
                    r.v);
}

std::string debug_text(const SessionState& s) {
  // Anything neither poisoned nor editing is Preview.
  if (auto* r = s.poisoned()) return fmt::format("Poisoned({})", debug_text(*r));
  return s.is_editing() ? "Editing" : "Preview";
}

std::string debug_text(const EditorError& e) {
  return std::visit(Overload{
                        [](const EditorError::Poisoned& p) { return fmt::format("Poisoned({})", debug_text(p.reason)); },
                        [](const EditorError::NotReady&) { return std::string("NotReady"); },
                        [](const EditorError::NotEditing&) { return std::string("NotEditing"); },
                        [](const EditorError::TooLarge&) { return std::string("TooLarge"); },
                    },
                    e.v);
}

std::string display_text(const EditorError& e) {
  return std::visit(Overload{
                        [](const EditorError::Poisoned& p) { return fmt::format("poisoned: {}", debug_text(p.reason)); },
                        [](const EditorError::NotReady&) { return std::string("not ready"); },
                        [](const EditorError::NotEditing&) { return std::string("not editing"); },
                        [](const EditorError::TooLarge&) { return std::string("too large to edit"); },
                    },
                    e.v);
}

void SessionCore::mark_dirty(Instant now) {
  // Only the first change of a burst sets `dirty_first`, while `dirty_since` moves with every
  // change: changes at 0, 0.3 and 0.6 s leave `dirty_first` at 0 and `dirty_since` at 0.6 s.
  if (!dirty_since) dirty_first = now;
  dirty_since = now;
}

bool SessionCore::flush_due(Instant now) const {
  // With changes every 0.3 s from 0, the pause never reaches 0.4 s, but at 1.5 s the ceiling is
  // reached and a flush is due. Nothing pending is never due.
  return dirty_since && (since(*dirty_since, now) >= TYPING_PAUSE || since(dirty_first, now) >= TYPING_CEILING);
}

const std::string& NtvEvent::id() const {
  return std::visit([](const auto& e) -> const std::string& { return e.id; }, v);
}

FlushResult SessionCore::flush(bkl_core::SharedText md, const EventSender& tx, std::string_view id) {
  // Closed is checked before poisoned, so a core that is both reports NotReady.
  if (closed) return std::unexpected(EditorError::not_ready());
  if (auto* r = state.poisoned()) return std::unexpected(EditorError::poisoned(*r));
  if (dirty_since) return flush_step(*this, std::move(md), tx, id, "flush");
  // Nothing pending: the current text becomes the baseline without an event.
  flushed_md = std::move(md);
  dirty_since.reset();
  return false;
}

FlushResult SessionCore::exit_edit(const bkl_core::SharedText& md, const EventSender& tx, std::string_view id) {
  if (closed) return std::unexpected(EditorError::not_ready());
  if (auto* r = state.poisoned()) return std::unexpected(EditorError::poisoned(*r));
  // Outside editing it returns false and leaves `flushed_md`, the pending mark and the state
  // untouched.
  if (!state.is_editing()) return false;
  bool changed = flush_step(*this, md, tx, id, "flush(exit)");
  // Preview follows whether or not an event was sent.
  state = SessionState{SessionState::Preview{}};
  return changed;
}

FlushResult SessionCore::close_flush(const std::optional<bkl_core::SharedText>& md, const EventSender& tx,
                                     std::string_view id) {
  if (closed) return std::unexpected(EditorError::not_ready());
  if (auto* r = state.poisoned()) return std::unexpected(EditorError::poisoned(*r));
  bool changed = false;
  // Without text, or when not editing, the core closes without sending, and `flushed_md` and the
  // pending mark stay as they were.
  if (md && state.is_editing()) changed = flush_step(*this, *md, tx, id, "flush(close)");
  closed = true;
  return changed;
}

FlushResult sync_flush_core(SessionCore& core, bool editing, bool drained, const bkl_core::SharedText& md,
                            std::vector<std::pair<std::string, std::string>>& out, std::string_view id,
                            const EventSender& tx, Instant now) {
  // Both the caller's `editing` flag and the core's own state must say editing before the pending
  // mark is set.
  if (editing && drained) {
    if (core.closed) return std::unexpected(EditorError::not_ready());
    // Changes the pump has not drained yet still count as pending.
    if (core.state.is_editing()) core.mark_dirty(now);
  }
  // Checked again for the case where the branch above was skipped.
  if (core.closed) return std::unexpected(EditorError::not_ready());
  if (auto* r = core.state.poisoned()) return std::unexpected(EditorError::poisoned(*r));
  bool changed = false;
  // The event is sent only for a pending change whose text differs from what was flushed.
  if (core.dirty_since && md != core.flushed_md) {
    // The pair holds the same id and Markdown as the event sent next, kept as plain strings.
    out.emplace_back(std::string(id), md.str());
    tx.send(NtvEvent{NtvEvent::BodyChanged{std::string(id), md}});
    bkl_core::trace::print("[ntv] md flush(terminate) {} len {}\n", id, md.size());
    changed = true;
  }
  // The text is adopted even when nothing was sent.
  core.flushed_md = md;
  core.dirty_since.reset();
  return changed;
}

}  // namespace bkl_platform_mac::ntv::session::state
