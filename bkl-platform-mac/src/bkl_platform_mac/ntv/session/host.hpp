#pragma once
// The application's registry of native editors, one per open sticker window keyed by its sticky
// id, and the handle through which the sticker drives its editor. Main thread only.
// Lock order: the host's lock before a session's lock; a session lock is never held while the
// host's is taken. The repaint callback and the terminate consumer run under a session lock.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/observers.hpp"
#include "bkl_platform_mac/ntv/session/state.hpp"

namespace bkl_platform_mac::ntv::session::host {

// A shared handle to one editor session; copies share the session. Every method locks the
// session for the duration of the call.
class EditorHandle {
 public:
  EditorHandle() = default;
  explicit EditorHandle(std::shared_ptr<SessionCell> cell) : cell_(std::move(cell)) {}

  std::string id() const;
  SessionState state() const;
  // The note is too large to edit: the sticker shows it only and says so.
  bool too_large() const;
  // Of such a note only the start is shown: where it ends, when it is cut.
  std::optional<ShownPart> shown_part() const;
  // The size of the note's title, which counts towards the note's size with the text.
  void set_title_bytes(size_t bytes) const;
  [[nodiscard]] EditorStatus enter_edit(const NtvTheme& theme) const;
  [[nodiscard]] EditorStatus exit_edit_and_flush(const NtvTheme& theme) const;
  [[nodiscard]] EditorStatus set_md(const std::string& markdown, const NtvTheme& theme) const;
  OutsideText take_outside_md(const std::string& markdown, const NtvTheme& theme) const;
  [[nodiscard]] EditorStatus set_bounds_px(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  void pump() const;
  void flush() const;
  void close_flush() const;
  void close_teardown() const;
  // close_flush, then close_teardown, under one lock.
  void close() const;
  void set_covered(bool covered) const;
  // Clamped into 0..1 and applied to the views.
  void set_fade(float opacity) const;
  void set_placeholder(const std::string& text) const;
  // Stores the colours and the caret colour without rendering the text again.
  void sync_theme(const NtvTheme& theme) const;

  // Self-tests (host_probes.cpp): readings the probes steer by and the probes' own edits.
  bool sel_nonempty() const;
  // The centre of the text view's frame rectangle, taken in the text view's own coordinates
  // and converted to the window's.
  bkl_sys::Point tv_center_in_window() const;
  std::optional<bkl_sys::Point> undo_center_in_window() const;
  std::optional<bkl_sys::Point> strike_center_in_window() const;
  // Inserts the text at the caret and prints the storage length before and after.
  void smoke_inject(const std::string& text) const;
  // Starts an input-method composition of the text at the caret; commit ends it.
  void ime_mark_probe(const std::string& text) const;
  void ime_commit_probe() const;

  // Runs `fn` on the locked session (editing operations, monitors, tests).
  template <class F>
  auto with_session(F&& fn) const {
    std::lock_guard lock(cell_->mu);
    return std::forward<F>(fn)(cell_->session);
  }
  const std::shared_ptr<SessionCell>& cell() const { return cell_; }
  bool same_as(const EditorHandle& o) const { return cell_ == o.cell_; }
  bool operator==(const EditorHandle& o) const { return same_as(o); }
  explicit operator bool() const { return cell_ != nullptr; }

 private:
  std::shared_ptr<SessionCell> cell_{};
};

// The registry. Copies share one map; its iteration order is unspecified.
class NtvHost {
 public:
  // An empty host working with the given platform services.
  static NtvHost create(NtvKit kit);

  // The id's live editor, or a new one created in the window and registered. A registered
  // editor that was closed or torn down is replaced. Fails with the session's error text.
  std::expected<EditorHandle, std::string> attach(const bkl_sys::WindowPtr& window, const std::string& id,
                                                  const std::string& markdown, const NtvTheme& theme,
                                                  EventSender events, Repaint repaint,
                                                  const std::string& placeholder) const;
  std::optional<EditorHandle> handle(const std::string& id) const;
  // Removes the handle, flushes and tears the session down.
  void close(const std::string& id) const;
  // Flushes; the editor stays registered and open.
  void close_flush(const std::string& id) const;
  // Removes the handle and tears the session down without flushing.
  void close_teardown(const std::string& id) const;
  // Every editing editor leaves editing (a failure is logged); every editor flushes.
  void flush_all() const;
  size_t len() const;

 private:
  struct Shared {
    NtvKit kit{};
    std::mutex mu{};
    std::unordered_map<std::string, EditorHandle> map{};
  };
  std::shared_ptr<Shared> shared_{};
};

}  // namespace bkl_platform_mac::ntv::session::host

namespace bkl_platform_mac::ntv {
// The names the application uses.
using session::NtvKit;
using session::host::EditorHandle;
using session::host::NtvHost;
using session::host::set_terminate_consumer;
using session::host::TerminateConsumer;
using session::state::EditorError;
using session::state::EventReceiver;
using session::state::EventSender;
using session::state::NtvEvent;
using session::state::SessionState;
}  // namespace bkl_platform_mac::ntv
