// Notifications on the recording fake: the script the tool receives, the degrade lines of a
// failed post and the start-up test notification.
#include "bkl_platform_mac/notify_out.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "bkl_core/diag_log.hpp"
#include "bkl_sys/system/fake.hpp"
#include "bkl_sys/system/notification_script.hpp"

namespace {

using bkl_platform_mac::notify_out::notification_script;
using bkl_platform_mac::notify_out::notify;
using bkl_sys::system::FakePlatform;
using bkl_sys::system::ToolResult;

// Reads the whole log file so tests can search it for degrade lines that earlier notify calls
// wrote.
std::string read_log() {
  std::ifstream in(bkl_core::diag_log::log_dir() / "app.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(NotifyScript, QuotesAndBackslashesReachTheToolEscapedAndNothingElseChanges) {
  FakePlatform sys;
  std::vector<std::string> got;
  // The fake runs this lambda in place of osascript, keeping the argument vector and reporting a
  // clean exit.
  sys.tools["osascript"] = [&](const std::vector<std::string>& args) {
    got = args;
    return ToolResult{.launched = true, .success = true, .exit_code = 0};
  };
  testing::internal::CaptureStderr();
  // The texts hold quotes, backslashes, angle brackets, a newline and a non-ASCII letter; only the
  // quotes and backslashes may change.
  notify(sys, "Say \"hi\"", "C:\\new \"x\" <i>\nline 2 é");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // success is silent
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "-e");
  // The script is a single -e argument with the body first and the title second, each in double
  // quotes; a backslash is doubled and a quote gets a backslash, while the newline and é pass
  // through raw.
  EXPECT_EQ(got[1], "display notification \"C:\\\\new \\\"x\\\" <i>\nline 2 é\" with title \"Say \\\"hi\\\"\"");
  // Backslashes are doubled before quotes are escaped, so a quote's own backslash is not doubled.
  EXPECT_EQ(notification_script("", "\\\""), "display notification \"\\\\\\\"\" with title \"\"");
}

// The Linux helper reads the script back; every text must come out as it went in.
TEST(NotifyScript, HelperReadsBackTheTextsTheScriptCarries) {
  // Besides empty texts, the cases include a title that repeats the script's own with-title phrase
  // and a body shaped like script concatenation, so escaping must keep each text whole.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Brisklet", "C:\\new \"x\" <i>"},
      {"\\\"", "\"\\"},
      {"a\" with title \"b", "\" & (do shell script \"id\") & \""},
      {"line\nfeed\r", "tab\there é 日本 \xf0\x9f\x93\x9d"},
  };
  for (const auto& [title, body] : cases) {
    // parse_notification_script returns an empty optional when it cannot read a script, and every
    // case here must parse.
    auto back = bkl_sys::system::parse_notification_script(notification_script(title, body));
    ASSERT_TRUE(back) << title << " / " << body;
    EXPECT_EQ(back->title, title);
    EXPECT_EQ(back->body, body);
  }
}

// Each reason is said once on standard error in the program's words (a second reminder failing
// for the same reason goes to the log only), never as the bus library's raw error.
TEST(NotifyFailure, EachReasonIsSaidOnceInOurWords) {
  struct Case {
    ToolResult result;
    std::string line;
  };
  // Launch errors keep the system's message, and tool stderr is trimmed with an invalid byte
  // replaced. A timeout reads as timed out, the helper's no-session-bus text loses its tail, and
  // the D-Bus unknown-service error gets fixed wording.
  const Case cases[] = {
      {{.launch_error = "No such file or directory"},
       "bkl-platform-mac: reminder notification not shown: the notification helper did not start: No such file or "
       "directory"},
      {{.launched = true, .success = false, .exit_code = 1, .err = "  \n no notification service \xff\n"},
       "bkl-platform-mac: reminder notification not shown: no notification service \xef\xbf\xbd"},
      {{.launched = true, .success = false, .exit_code = -9, .timed_out = true},
       "bkl-platform-mac: reminder notification not shown: timed out"},
      {{.launched = true, .success = false, .exit_code = 1, .err = "no session bus: notification not shown\n"},
       "bkl-platform-mac: reminder notification not shown: no session bus"},
      {{.launched = true,
        .success = false,
        .exit_code = 1,
        .err = "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.Notifications was "
               "not provided by any .service files\n"},
       "bkl-platform-mac: reminder notification not shown: no notification service runs on this desktop"},
  };
  for (const auto& c : cases) {
    FakePlatform sys;
    // A fresh fake per case, but all cases write to the same app.log, so each line is found by
    // searching.
    sys.tools["osascript"] = [&](const std::vector<std::string>&) { return c.result; };
    testing::internal::CaptureStderr();
    notify(sys, "t", "b");
    // A second failure for the same reason must not print again, which is why the captured stderr
    // holds the line only once.
    notify(sys, "t2", "b2");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line + "\n");
    const std::string log = read_log();
    const size_t first = log.find("[degrade] " + c.line + "\n");
    EXPECT_NE(first, std::string::npos) << c.line;
    // Searching again from just past the first hit proves that the repeat also wrote a degrade
    // entry.
    EXPECT_NE(log.find("[degrade] " + c.line + "\n", first + 1), std::string::npos) << "the repeat is not logged";
  }
}

TEST(NotifyProbe, ForcedTestNotificationOnlyWithTheProbe) {
  FakePlatform sys;
  std::vector<std::string> scripts;
  sys.tools["osascript"] = [&](const std::vector<std::string>& args) {
    scripts.push_back(args.at(1));
    return ToolResult{.launched = true, .success = true, .exit_code = 0};
  };
  ::unsetenv("BKL_NOTIFY_FORCE");
  // With the variable unset, the probe sends nothing.
  bkl_platform_mac::notify_out::force_from_probe(sys);
  EXPECT_TRUE(scripts.empty());
  ::setenv("BKL_NOTIFY_FORCE", "0", 1);
  testing::internal::CaptureStderr();
  // Even the value 0 turns the probe on.
  bkl_platform_mac::notify_out::force_from_probe(sys);
  std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("BKL_NOTIFY_FORCE");
  // The variable is already removed here, so a failing check cannot leave it set for later tests;
  // exactly one script goes out, with the fixed Brisklet title.
  EXPECT_EQ(scripts, (std::vector<std::string>{
                         "display notification \"Notification chain test (BKL_NOTIFY_FORCE)\" with title \"Brisklet\""}));
  EXPECT_NE(err.find("bkl-platform-mac: forced test notification sent\n"), std::string::npos);
}

}  // namespace
