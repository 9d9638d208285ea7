/*
 * Checks three ways a thrown exception is turned into a report. The generic guard prints one
 * GUARD-EXC line and hands back an error in place of the value. The undo shim returns 1 or 0 and
 * writes "name: reason" into a caller's buffer. The objc_catch wrapper returns that message cut to
 * fit. The failing undo managers throw only when their action is undone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bkl_platform_mac/ffi_guards.hpp"
#include "bkl_platform_mac/ntv/objc_catch.hpp"
#include "bkl_sys/text/undo_manager.hpp"

namespace bkl_platform_mac {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Builds an NSRangeException carrying the given reason.
bkl_sys::KitException range_error(std::string reason = "index 9 beyond bounds [0 .. 3]") {
  return bkl_sys::KitException("NSRangeException", std::move(reason));
}

TEST(ExceptionGuard, PassesValuesThroughAndReportsWhatItCaught) {
  CaptureStderr();
  auto ok = ffi_guards::guard("ntv-key-monitor", [] { return 7; });
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(ok, 7);

  CaptureStderr();
  auto caught = ffi_guards::guard("ntv-click-monitor", []() -> int { throw range_error("bad \"range\""); });
  EXPECT_EQ(GetCapturedStderr(),
            "[ntv] GUARD-EXC ntv-click-monitor (entry catch, caller fallback): NSRangeException Some(\"bad \\\"range\\\"\")\n");
  ASSERT_FALSE(caught);
  ASSERT_TRUE(caught.error().exception);
  EXPECT_EQ(caught.error().exception->name, "NSRangeException");

  // Something that is no exception object at all is still caught, as a nil exception.
  CaptureStderr();
  // A thrown int is still caught, and it is reported as nil exception.
  auto odd = ffi_guards::guard("ntv-hover-monitor", [] { throw 42; });
  EXPECT_EQ(GetCapturedStderr(), "[ntv] GUARD-EXC ntv-hover-monitor (entry catch, caller fallback): nil exception\n");
  EXPECT_FALSE(odd);
}

TEST(ExceptionGuard, DescriptionMarksAMissingReason) {
  // An empty reason prints as None, and a newline inside a reason is escaped.
  EXPECT_EQ(ffi_guards::exception_desc(bkl_sys::KitException("N", "")), "N None");
  EXPECT_EQ(ffi_guards::exception_desc(bkl_sys::KitException("N", "a\nb")), "N Some(\"a\\nb\")");
}

struct Managers {
  bkl_sys::UndoManager ok;
  bkl_sys::UndoManager failing;
  // Each manager gets one closed undo group. Undoing ok does nothing, while undoing failing throws
  // the range error.
  Managers() {
    ok.register_action([](bkl_sys::UndoManager&) {});
    ok.end_event();
    failing.register_action([](bkl_sys::UndoManager&) { throw range_error(); });
    failing.end_event();
  }
};

TEST(UndoDispatchShim, NullBufferStillAnswersWhetherItCaught) {
  Managers m;
  EXPECT_EQ(bkl_undo_dispatch_catch(&m.ok, 0, nullptr, 0), 0);
  // With no buffer the shim writes nothing, even when told the size is 512, but still returns 1
  // when it caught something.
  EXPECT_EQ(bkl_undo_dispatch_catch(&m.failing, 0, nullptr, 512), 1);
}

TEST(UndoDispatchShim, WritesNameAndReasonAndClearsOnSuccess) {
  Managers m;
  char buf[64];
  // Filling with 'x' lets the test see that a successful undo writes a terminator at the start.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(bkl_undo_dispatch_catch(&m.ok, 0, buf, sizeof buf), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(bkl_undo_dispatch_catch(&m.failing, 0, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "NSRangeException: index 9 beyond bounds [0 .. 3]");
}

TEST(UndoDispatchCatch, ReturnsTheMessageCutAtACharacterBoundary) {
  Managers m;
  EXPECT_TRUE(ntv::objc_catch::undo_dispatch_catch(m.ok, false));
  auto r = ntv::objc_catch::undo_dispatch_catch(m.failing, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "NSRangeException: index 9 beyond bounds [0 .. 3]");

  // 600 bytes of two-byte characters do not fit: the message stops before the 512th byte and
  // never in the middle of a character.
  bkl_sys::UndoManager long_one;
  std::string reason;
  // 300 two-byte "é" make 600 bytes, and with the 18-byte "NSRangeException: " prefix the message
  // is over 511 bytes.
  for (int i = 0; i < 300; ++i) reason += "é";
  long_one.register_action([reason](bkl_sys::UndoManager&) { throw range_error(reason); });
  long_one.end_event();
  auto cut = ntv::objc_catch::undo_dispatch_catch(long_one, false);
  ASSERT_FALSE(cut);
  EXPECT_LE(cut.error().size(), 511u);
  // No U+FFFD appears, so no half character was left at the cut.
  EXPECT_EQ(cut.error().find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(cut.error().rfind("NSRangeException: é", 0), 0u);
}

}  // namespace
}  // namespace bkl_platform_mac
