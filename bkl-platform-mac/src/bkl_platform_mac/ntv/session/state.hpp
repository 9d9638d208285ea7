#pragma once
// The editor session's shared vocabulary: its state and freeze reason, the error of editor
// operations, the events an editor sends to the application, the colours it is given, and the
// flush bookkeeping that decides when a note's Markdown goes back to the application.
// Main thread only, except the event channel, which any thread may drain.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bkl_core/shared_text.hpp"
#include "bkl_platform_mac/ntv/session/channel.hpp"
#include "bkl_platform_mac/ntv/theme.hpp"

namespace bkl_platform_mac::ntv::session::state {

using Instant = std::chrono::steady_clock::time_point;
// The monotonic clock sessions read; tests hand in a manual one.
using MonoClock = std::function<Instant()>;
MonoClock steady_mono_clock();

// The typing pause after which a drained change is flushed.
inline constexpr std::chrono::nanoseconds TYPING_PAUSE{400'000'000};
// The longest a change waits for its flush while typing never pauses: counted from the first
// change not yet flushed, so a note typed into steadily still reaches its file every few seconds
// and a crash loses seconds of typing, not the whole burst. Below two seconds, so the write that
// follows the flush lands within them.
inline constexpr std::chrono::nanoseconds TYPING_CEILING{1'500'000'000};
// Saturating difference: a `later` before `earlier` counts as no time at all.
std::chrono::nanoseconds since(Instant earlier, Instant later);

// Why a session was frozen.
struct PoisonReason {
  struct ObjcException {
    std::string_view site{};  // static text naming the guarded call site
    bool operator==(const ObjcException&) const = default;
  };
  struct ControlLost {
    bool operator==(const ControlLost&) const = default;
  };
  struct StorageInvalid {
    bool operator==(const StorageInvalid&) const = default;
  };
  std::variant<ObjcException, ControlLost, StorageInvalid> v{ControlLost{}};
  bool operator==(const PoisonReason&) const = default;
};
// ObjcException { site: "flip_local" }, ControlLost, StorageInvalid.
std::string debug_text(const PoisonReason& r);

struct SessionState {
  struct Poisoned {
    PoisonReason reason{};
    bool operator==(const Poisoned&) const = default;
  };
  struct Preview {
    bool operator==(const Preview&) const = default;
  };
  struct Editing {
    bool operator==(const Editing&) const = default;
  };
  std::variant<Poisoned, Preview, Editing> v{Preview{}};

  bool is_preview() const { return std::holds_alternative<Preview>(v); }
  bool is_editing() const { return std::holds_alternative<Editing>(v); }
  const PoisonReason* poisoned() const {
    auto* p = std::get_if<Poisoned>(&v);
    return p ? &p->reason : nullptr;
  }
  bool operator==(const SessionState&) const = default;
};
// Preview, Editing, Poisoned(ObjcException { site: "x" }).
std::string debug_text(const SessionState& s);

struct EditorError {
  struct Poisoned {
    PoisonReason reason{};
    bool operator==(const Poisoned&) const = default;
  };
  struct NotReady {
    bool operator==(const NotReady&) const = default;
  };
  struct NotEditing {
    bool operator==(const NotEditing&) const = default;
  };
  // The note is too large to edit in a sticker; it is shown only.
  struct TooLarge {
    bool operator==(const TooLarge&) const = default;
  };
  std::variant<Poisoned, NotReady, NotEditing, TooLarge> v{NotReady{}};

  static EditorError poisoned(PoisonReason r) { return EditorError{Poisoned{std::move(r)}}; }
  static EditorError not_ready() { return EditorError{NotReady{}}; }
  static EditorError not_editing() { return EditorError{NotEditing{}}; }
  static EditorError too_large() { return EditorError{TooLarge{}}; }
  bool operator==(const EditorError&) const = default;
};
// "Poisoned(ObjcException { site: \"x\" })", "NotReady", "NotEditing", "TooLarge".
std::string debug_text(const EditorError& e);
// "poisoned: ObjcException { site: \"x\" }", "not ready", "not editing", "too large to edit".
std::string display_text(const EditorError& e);

using EditorStatus = std::expected<void, EditorError>;
// True when a BodyChanged was sent.
using FlushResult = std::expected<bool, EditorError>;

namespace events {
struct BodyChanged {
  std::string id{};
  bkl_core::SharedText markdown{};  // the whole note body, shared with the editor
  bool operator==(const BodyChanged&) const = default;
};
struct HeightChanged {
  std::string id{};
  float height{0};  // points
  bool operator==(const HeightChanged&) const = default;
};
struct CheckFlipped {
  std::string id{};
  uint64_t index{0};  // the clicked box among the note's task boxes
  bool operator==(const CheckFlipped&) const = default;
};
struct FocusChanged {
  std::string id{};
  bool focused{false};
  bool operator==(const FocusChanged&) const = default;
};
struct PasteFailed {
  std::string id{};
  std::string reason{};  // "oversize", "write-failed" or "read-failed"
  bool operator==(const PasteFailed&) const = default;
};
// The editor failed and froze; the text it held was sent first when it could be read.
struct EditorFailed {
  std::string id{};
  bool text_kept{false};  // false: typing since the last flush could not be read
  bool operator==(const EditorFailed&) const = default;
};
}  // namespace events

// An event from one editor to the application; the tags are the alternatives' positions.
struct NtvEvent {
  using BodyChanged = events::BodyChanged;
  using HeightChanged = events::HeightChanged;
  using CheckFlipped = events::CheckFlipped;
  using FocusChanged = events::FocusChanged;
  using PasteFailed = events::PasteFailed;
  using EditorFailed = events::EditorFailed;
  std::variant<BodyChanged, HeightChanged, CheckFlipped, FocusChanged, PasteFailed, EditorFailed> v{};

  size_t tag() const { return v.index(); }
  const std::string& id() const;
  template <class T>
  const T* as() const { return std::get_if<T>(&v); }
  bool operator==(const NtvEvent&) const = default;
};

using EventSender = Sender<NtvEvent>;
using EventReceiver = Receiver<NtvEvent>;
inline std::pair<EventSender, EventReceiver> event_channel() { return make_channel<NtvEvent>(); }

// The colours an editor is given (shared with the renderer).
using ntv::NtvTheme;

// The flush bookkeeping of one session.
struct SessionCore {
  SessionState state{};
  bkl_core::SharedText flushed_md{};
  std::optional<Instant> dirty_since{};
  bool closed{false};
  // The first change since the last flush; read only while `dirty_since` is set.
  Instant dirty_first{};

  // Records a change drained at `now`: the pause starts over, the ceiling keeps its start.
  void mark_dirty(Instant now);
  // Whether a pending change is due for its flush: the typing paused, or the ceiling is reached.
  bool flush_due(Instant now) const;

  // The pause-driven flush: sends only when a change is pending; otherwise adopts the text.
  FlushResult flush(bkl_core::SharedText md, const EventSender& tx, std::string_view id);
  // The flush that ends editing and switches to Preview.
  FlushResult exit_edit(const bkl_core::SharedText& md, const EventSender& tx, std::string_view id);
  // The last flush of a closing sticker; closes the core.
  FlushResult close_flush(const std::optional<bkl_core::SharedText>& md, const EventSender& tx, std::string_view id);
};

// The flush at termination. `drained` says the text view changed since the pump last looked;
// every pair appended to `out` was also sent as a BodyChanged.
FlushResult sync_flush_core(SessionCore& core, bool editing, bool drained, const bkl_core::SharedText& md,
                            std::vector<std::pair<std::string, std::string>>& out, std::string_view id,
                            const EventSender& tx, Instant now);

}  // namespace bkl_platform_mac::ntv::session::state
