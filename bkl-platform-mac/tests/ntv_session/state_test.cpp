/*
 * Checks the session state types. It covers the debug and display texts of errors and the event
 * tag numbering. It checks that the event channel keeps order and that sends fail once the
 * receiver is gone. Most tests cover when `SessionCore`'s `flush`, `exit_edit`, `close_flush` and
 * `sync_flush_core` send a body event, adopt the text without one, or refuse with an error. It
 * also checks that `since` never goes below zero.
 */
#include "bkl_platform_mac/ntv/session/state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bkl_platform_mac::ntv::session::state {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A poison reason of the Objective-C exception kind raised at `site`.
PoisonReason objc(std::string_view site) { return PoisonReason{PoisonReason::ObjcException{site}}; }

// Holding both ends keeps the receiver alive, so sends succeed; `drain` returns what arrived and
// empties the queue.
struct Chan {
  std::pair<EventSender, EventReceiver> ch = event_channel();
  EventSender& tx() { return ch.first; }
  std::vector<NtvEvent> drain() { return ch.second.drain(); }
};

NtvEvent body(std::string id, std::string md) { return NtvEvent{NtvEvent::BodyChanged{std::move(id), std::move(md)}}; }

// The texts of the reasons and errors, as logs and the host's failure lines print them.
TEST(SessionStateTexts, DebugAndDisplayForms) {
  struct Row {
    EditorError error;
    std::string debug;
    std::string display;
  };
  // The third row's site holds a quote and a backslash, which both texts print escaped as \" and
  // \\.
  const std::vector<Row> rows = {
      {EditorError::poisoned(objc("flip_local")), R"(Poisoned(ObjcException { site: "flip_local" }))",
       R"(poisoned: ObjcException { site: "flip_local" })"},
      {EditorError::poisoned(objc("undo_dispatch")), R"(Poisoned(ObjcException { site: "undo_dispatch" }))",
       R"(poisoned: ObjcException { site: "undo_dispatch" })"},
      {EditorError::poisoned(objc("a\"b\\c")), R"(Poisoned(ObjcException { site: "a\"b\\c" }))",
       R"(poisoned: ObjcException { site: "a\"b\\c" })"},
      {EditorError::poisoned(PoisonReason{PoisonReason::ControlLost{}}), "Poisoned(ControlLost)", "poisoned: ControlLost"},
      {EditorError::poisoned(PoisonReason{PoisonReason::StorageInvalid{}}), "Poisoned(StorageInvalid)",
       "poisoned: StorageInvalid"},
      {EditorError::not_ready(), "NotReady", "not ready"},
      {EditorError::not_editing(), "NotEditing", "not editing"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(debug_text(r.error), r.debug);
    EXPECT_EQ(display_text(r.error), r.display);
  }
  EXPECT_EQ(debug_text(SessionState{SessionState::Poisoned{objc("x")}}), R"(Poisoned(ObjcException { site: "x" }))");
}

TEST(SessionStateEvents, TagsFollowTheVariantOrder) {
  // Tags are the variant positions: BodyChanged 0, HeightChanged 1, CheckFlipped 2, FocusChanged
  // 3, PasteFailed 4.
  EXPECT_EQ(body("a", "").tag(), 0u);
  EXPECT_EQ((NtvEvent{NtvEvent::HeightChanged{"a", 1}}).tag(), 1u);
  EXPECT_EQ((NtvEvent{NtvEvent::CheckFlipped{"a", 2}}).tag(), 2u);
  EXPECT_EQ((NtvEvent{NtvEvent::FocusChanged{"a", true}}).tag(), 3u);
  EXPECT_EQ((NtvEvent{NtvEvent::PasteFailed{"b", "oversize"}}).tag(), 4u);
  EXPECT_EQ((NtvEvent{NtvEvent::PasteFailed{"b", "oversize"}}).id(), "b");
}

TEST(SessionStateChannel, KeepsOrderAndDropsSilentlyOnceTheReceiverIsGone) {
  auto [tx, rx] = event_channel();
  // A copied sender feeds the same queue, and events keep the order in which they were sent.
  EventSender copy = tx;
  EXPECT_TRUE(tx.send(body("a", "1")));
  EXPECT_TRUE(copy.send(body("a", "2")));
  EXPECT_EQ(rx.drain(), (std::vector<NtvEvent>{body("a", "1"), body("a", "2")}));
  { EventReceiver gone = std::move(rx); }
  // Once the receiver has been moved out and destroyed, `send` returns false instead of failing
  // loudly; a default-constructed sender behaves the same.
  EXPECT_FALSE(tx.send(body("a", "3")));
  EXPECT_FALSE(EventSender{}.send(body("a", "4")));
}

TEST(SessionCoreFlush, SendsOnlyAPendingChangeThatDiffers) {
  Chan c;
  // Constructed from the state, the last flushed Markdown, the pending mark `dirty_since` (empty
  // here) and the closed flag.
  SessionCore core{SessionState{SessionState::Editing{}}, "old", std::nullopt, false};

  // Nothing pending: the text is adopted without an event, even when it differs.
  EXPECT_EQ(core.flush("adopted", c.tx(), "n1"), FlushResult(false));
  EXPECT_EQ(core.flushed_md, "adopted");
  EXPECT_TRUE(c.drain().empty());

  // A pending change that restores the flushed text sends nothing but clears the mark.
  core.dirty_since = Instant{};
  EXPECT_EQ(core.flush("adopted", c.tx(), "n1"), FlushResult(false));
  EXPECT_FALSE(core.dirty_since);

  core.dirty_since = Instant{};
  CaptureStderr();
  EXPECT_EQ(core.flush("new ü", c.tx(), "n1"), FlushResult(true));
  // "new ü" is five characters, but ü takes two UTF-8 bytes, so the logged length is 6.
  EXPECT_EQ(GetCapturedStderr(), "[ntv] md flush n1 len 6\n");  // bytes, not characters
  EXPECT_EQ(c.drain(), std::vector<NtvEvent>{body("n1", "new ü")});
  EXPECT_EQ(core.flushed_md, "new ü");
  EXPECT_FALSE(core.dirty_since);

  // A note emptied by the user is still a change.
  core.dirty_since = Instant{};
  CaptureStderr();
  EXPECT_EQ(core.flush("", c.tx(), "n1"), FlushResult(true));
  EXPECT_EQ(GetCapturedStderr(), "[ntv] md flush n1 len 0\n");
  EXPECT_EQ(c.drain(), std::vector<NtvEvent>{body("n1", "")});
}

TEST(SessionCoreFlush, ExitEditFlushesOnlyWhileEditing) {
  Chan c;
  SessionCore core{SessionState{SessionState::Editing{}}, "a", std::nullopt, false};
  // The text matches `flushed_md`, so leaving edit mode switches to preview without an event.
  EXPECT_EQ(core.exit_edit("a", c.tx(), "n"), FlushResult(false));
  EXPECT_TRUE(core.state.is_preview());
  EXPECT_TRUE(c.drain().empty());

  EXPECT_EQ(core.exit_edit("b", c.tx(), "n"), FlushResult(false));  // already previewing: nothing
  EXPECT_EQ(core.flushed_md, "a");

  core.state = SessionState{SessionState::Editing{}};
  CaptureStderr();
  // Unlike `flush`, `exit_edit` sends whenever the text differs from `flushed_md`, even with no
  // pending mark.
  EXPECT_EQ(core.exit_edit("b", c.tx(), "n"), FlushResult(true));  // sent without a pending mark
  EXPECT_EQ(GetCapturedStderr(), "[ntv] md flush(exit) n len 1\n");
  EXPECT_EQ(c.drain(), std::vector<NtvEvent>{body("n", "b")});
}

TEST(SessionCoreFlush, CloseIsFinalAndPoisonBlocksEverything) {
  Chan c;
  SessionCore preview{};
  // A default core is not editing; closing it sends nothing, yet after that every flush path
  // answers not_ready.
  EXPECT_EQ(preview.close_flush(std::nullopt, c.tx(), "n"), FlushResult(false));
  EXPECT_TRUE(preview.closed);
  for (auto r : {preview.close_flush("x", c.tx(), "n"), preview.flush("x", c.tx(), "n"), preview.exit_edit("x", c.tx(), "n")}) {
    EXPECT_EQ(r, FlushResult(std::unexpected(EditorError::not_ready())));
  }

  SessionCore editing{SessionState{SessionState::Editing{}}, "a", std::nullopt, false};
  CaptureStderr();
  // `close_flush` sends the differing text but leaves the state editing.
  EXPECT_EQ(editing.close_flush("b", c.tx(), "n"), FlushResult(true));
  EXPECT_EQ(GetCapturedStderr(), "[ntv] md flush(close) n len 1\n");
  EXPECT_TRUE(editing.state.is_editing());

  // Poisoned with a pending mark set: every flush path returns the poison error, `closed` stays
  // false and `sync_flush_core` writes nothing.
  SessionCore poisoned{SessionState{SessionState::Poisoned{objc("flip_local")}}, "a", Instant{}, false};
  const FlushResult p = std::unexpected(EditorError::poisoned(objc("flip_local")));
  EXPECT_EQ(poisoned.flush("b", c.tx(), "n"), p);
  EXPECT_EQ(poisoned.exit_edit("b", c.tx(), "n"), p);
  EXPECT_EQ(poisoned.close_flush("b", c.tx(), "n"), p);
  EXPECT_FALSE(poisoned.closed);
  std::vector<std::pair<std::string, std::string>> out;
  EXPECT_EQ(sync_flush_core(poisoned, true, true, "b", out, "n", c.tx(), Instant{}), p);
  EXPECT_TRUE(out.empty());
  // The single event is the one `editing.close_flush` sent above.
  EXPECT_TRUE(c.drain().size() == 1);  // only the close above
}

TEST(SessionCoreFlush, TerminateCountsUndrainedChangesAsPending) {
  Chan c;
  const Instant t0{std::chrono::seconds(5)};
  std::vector<std::pair<std::string, std::string>> out;

  // Changed but neither drained nor marked: nothing pending, the text is only adopted.
  SessionCore quiet{SessionState{SessionState::Editing{}}, "a", std::nullopt, false};
  // With the second flag false and no pending mark, the text is only adopted.
  EXPECT_EQ(sync_flush_core(quiet, true, false, "b", out, "n", c.tx(), t0), FlushResult(false));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(quiet.flushed_md, "b");

  // A change typed in the same frame is still in the dirty queue: delivered both ways.
  SessionCore typed{SessionState{SessionState::Editing{}}, "a", std::nullopt, false};
  CaptureStderr();
  EXPECT_EQ(sync_flush_core(typed, true, true, "ab", out, "n", c.tx(), t0), FlushResult(true));
  EXPECT_EQ(GetCapturedStderr(), "[ntv] md flush(terminate) n len 2\n");
  EXPECT_EQ(out, (std::vector<std::pair<std::string, std::string>>{{"n", "ab"}}));
  EXPECT_EQ(c.drain(), std::vector<NtvEvent>{body("n", "ab")});
  EXPECT_FALSE(typed.dirty_since);

  SessionCore closed{SessionState{SessionState::Editing{}}, "a", std::nullopt, true};
  // A closed core refuses a terminate flush with not_ready.
  EXPECT_EQ(sync_flush_core(closed, true, true, "b", out, "n", c.tx(), t0),
            FlushResult(std::unexpected(EditorError::not_ready())));
}

TEST(SessionStatePause, SinceSaturatesAtZero) {
  const Instant a{std::chrono::milliseconds(1000)};
  const Instant b{std::chrono::milliseconds(1400)};
  // 1400 ms − 1000 ms = 400 ms, the value `TYPING_PAUSE` must hold here; reversed arguments give
  // zero, not a negative span.
  EXPECT_EQ(since(a, b), TYPING_PAUSE);
  EXPECT_EQ(since(b, a), std::chrono::nanoseconds(0));
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::session::state
