// Notifications on the recording fake: the script the tool receives, the preference listing's
// parser and its cache, and the degrade lines of a failed post.
#include "bkl_platform_mac/notify_out.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "bkl_core/diag_log.hpp"
#include "bkl_sys/system/fake.hpp"
#include "bkl_sys/system/notification_script.hpp"

namespace {

using bkl_platform_mac::notify_out::DisabledCache;
using bkl_platform_mac::notify_out::notification_script;
using bkl_platform_mac::notify_out::notifications_disabled;
using bkl_platform_mac::notify_out::notify;
using bkl_platform_mac::notify_out::ncprefs_apps::blocks_target;
using bkl_platform_mac::notify_out::ncprefs_apps::parse;
using bkl_platform_mac::notify_out::ncprefs_apps::value_after_eq;
using bkl_sys::system::FakePlatform;
using bkl_sys::system::ToolResult;

std::string read_log() {
  std::ifstream in(bkl_core::diag_log::log_dir() / "app.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(NotifyScript, QuotesAndBackslashesReachTheToolEscapedAndNothingElseChanges) {
  FakePlatform sys;
  std::vector<std::string> got;
  sys.tools["osascript"] = [&](const std::vector<std::string>& args) {
    got = args;
    return ToolResult{.launched = true, .success = true, .exit_code = 0};
  };
  testing::internal::CaptureStderr();
  notify(sys, "Say \"hi\"", "C:\\new \"x\" <i>\nline 2 é");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // success is silent
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "-e");
  EXPECT_EQ(got[1], "display notification \"C:\\\\new \\\"x\\\" <i>\nline 2 é\" with title \"Say \\\"hi\\\"\"");
  // Backslashes are doubled before quotes are escaped, so a quote's own backslash is not doubled.
  EXPECT_EQ(notification_script("", "\\\""), "display notification \"\\\\\\\"\" with title \"\"");
}

// The Linux helper reads the script back; every text must come out as it went in.
TEST(NotifyScript, HelperReadsBackTheTextsTheScriptCarries) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Brisklet", "C:\\new \"x\" <i>"},
      {"\\\"", "\"\\"},
      {"a\" with title \"b", "\" & (do shell script \"id\") & \""},
      {"line\nfeed\r", "tab\there é 日本 \xf0\x9f\x93\x9d"},
  };
  for (const auto& [title, body] : cases) {
    auto back = bkl_sys::system::parse_notification_script(notification_script(title, body));
    ASSERT_TRUE(back) << title << " / " << body;
    EXPECT_EQ(back->title, title);
    EXPECT_EQ(back->body, body);
  }
}

TEST(NotifyFailure, LaunchErrorAndFailureStatusGiveOneDegradeLineEach) {
  struct Case {
    ToolResult result;
    std::string line;
  };
  const Case cases[] = {
      {{.launch_error = "No such file or directory"},
       "bkl-platform-mac: osascript launch failed (reminder best-effort, not blocking): No such file or directory"},
      {{.launched = true, .success = false, .exit_code = 1, .err = "  \n no notification service \xff\n"},
       "bkl-platform-mac: osascript notification failed (reminder best-effort, not blocking): no notification "
       "service \xef\xbf\xbd"},
      {{.launched = true, .success = false, .exit_code = -9, .timed_out = true},
       "bkl-platform-mac: osascript notification failed (reminder best-effort, not blocking): timed out"},
  };
  for (const auto& c : cases) {
    FakePlatform sys;
    sys.tools["osascript"] = [&](const std::vector<std::string>&) { return c.result; };
    testing::internal::CaptureStderr();
    notify(sys, "t", "b");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line + "\n");
    EXPECT_NE(read_log().find("[degrade] " + c.line + "\n"), std::string::npos) << c.line;
  }
}

TEST(NcprefsValue, ValueAfterEq) {
  const std::pair<std::string, std::string> cases[] = {
      {"flags = 8414;", "8414"},
      {"  \"bundle-id\" = \"a=b\";  ", "a=b"},
      {"no equals sign here", ""},
      {"auth = 7;;", "7"},
      {"path = \"/Applications/Script Editor.app\";", "/Applications/Script Editor.app"},
      {"name = ab\"c;", "ab\"c"},  // a lone quote stays
      {"x =", ""},
  };
  for (const auto& [line, value] : cases) EXPECT_EQ(value_after_eq(line), value) << line;
}

// A listing in the shape the preferences tool prints, with the given entries for one app.
std::string listing(std::string_view auth, std::string_view bundle, std::string_view path) {
  return fmt::format(
      "{{\n    apps =     (\n                {{\n            auth = {};\n            \"bundle-id\" = \"{}\";\n"
      "            flags = 8414;\n            path = \"{}\";\n        }}\n    );\n}}\n",
      auth, bundle, path);
}

TEST(NcprefsParse, BlockedOnlyForTheTargetWithBit2Clear) {
  struct Case {
    std::string text;
    bool blocked;
  };
  const Case cases[] = {
      // Matched through the path; 7 has bit 0x2 set (allowed), 1 has it clear (blocked).
      {listing("7", "com.apple.ScriptEditor2", "/Applications/Utilities/Script Editor.app"), false},
      {listing("1", "com.apple.ScriptEditor2", "/Applications/Utilities/Script Editor.app"), true},
      {listing("1", "COM.APPLE.SCRIPTEDITOR", ""), true},
      {listing("-8", "com.apple.ScriptEditor", ""), true},
      // Auth values that do not parse never block.
      {listing("+", "com.apple.ScriptEditor", ""), false},
      {listing("x", "com.apple.ScriptEditor", ""), false},
      {listing("99999999999999999999", "com.apple.ScriptEditor", ""), false},
      // Other apps; the path must end in the suffix with its slash.
      {listing("1", "com.example.Other", "/Applications/Other.app"), false},
      {listing("1", "com.example.Other", "/Applications/MyScript Editor.app"), false},
      {listing("1", "com.example.Other", "/Script Editor.app"), true},
      // CRLF line ends.
      {"auth = 1;\r\n\"bundle-id\" = \"com.apple.ScriptEditor\";\r\n", true},
      // An auth not followed by a bundle id is dropped with what follows it.
      {"auth = 1;\npath = \"/x/Script Editor.app\";\n\"bundle-id\" = \"com.apple.ScriptEditor\";\n", false},
      // A blocked entry later in the list is still found after an allowed one.
      {listing("7", "com.apple.ScriptEditor", "") + listing("0", "com.apple.ScriptEditor", ""), true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(blocks_target(parse(c.text)), c.blocked) << c.text;
}

TEST(NcprefsParse, RecordsTakeAuthAndPathOnlyFromTheirNeighbours) {
  auto apps = parse(
      "path = \"/lone\";\n"
      "\"bundle-id\" = \"a\";\n"
      "auth = 3;\n\"bundle-id\" = \"b\";\npath = \"/b.app\";\n"
      "\"bundle-id\" = \"c\";\n");
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0], (bkl_platform_mac::notify_out::ncprefs_apps::PrefApp{.bundle_id = "a"}));
  EXPECT_EQ(apps[1], (bkl_platform_mac::notify_out::ncprefs_apps::PrefApp{
                         .bundle_id = "b", .path = "/b.app", .auth_parsed = true, .auth = 3}));
  EXPECT_EQ(apps[2], (bkl_platform_mac::notify_out::ncprefs_apps::PrefApp{.bundle_id = "c"}));
}

TEST(NotificationsDisabled, ToolRunsOncePer30SecondsAndFailureIsCachedAsAllowed) {
  FakePlatform sys;
  int runs = 0;
  bool fail = true;
  sys.tools["defaults"] = [&](const std::vector<std::string>& args) {
    ++runs;
    EXPECT_EQ(args, (std::vector<std::string>{"read", "com.apple.ncprefs"}));
    if (fail) return ToolResult{.launched = true, .success = false, .exit_code = 1, .err = "domain does not exist"};
    return ToolResult{.launched = true, .success = true, .exit_code = 0,
                      .out = listing("0", "com.apple.ScriptEditor", "")};
  };
  DisabledCache cache;
  EXPECT_FALSE(notifications_disabled(sys, cache));
  fail = false;
  sys.advance(std::chrono::milliseconds(29'999));
  EXPECT_FALSE(notifications_disabled(sys, cache));
  EXPECT_EQ(runs, 1);
  sys.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(notifications_disabled(sys, cache));
  EXPECT_TRUE(notifications_disabled(sys, cache));
  EXPECT_EQ(runs, 2);
}

TEST(NotificationsDisabled, ConcurrentCallersShareOneRun) {
  FakePlatform sys;
  std::atomic<int> runs{0};
  sys.tools["defaults"] = [&](const std::vector<std::string>&) {
    ++runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ToolResult{.launched = true, .success = true, .exit_code = 0,
                      .out = listing("1", "com.apple.ScriptEditor", "")};
  };
  DisabledCache cache;
  std::vector<std::thread> threads;
  std::atomic<int> blocked{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] { blocked += notifications_disabled(sys, cache) ? 1 : 0; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(blocked.load(), 4);
}

TEST(NotifyProbe, ForcedTestNotificationOnlyWithTheProbe) {
  FakePlatform sys;
  std::vector<std::string> scripts;
  sys.tools["osascript"] = [&](const std::vector<std::string>& args) {
    scripts.push_back(args.at(1));
    return ToolResult{.launched = true, .success = true, .exit_code = 0};
  };
  ::unsetenv("BKL_NOTIFY_FORCE");
  bkl_platform_mac::notify_out::force_from_probe(sys);
  EXPECT_TRUE(scripts.empty());
  ::setenv("BKL_NOTIFY_FORCE", "0", 1);
  testing::internal::CaptureStderr();
  bkl_platform_mac::notify_out::force_from_probe(sys);
  std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("BKL_NOTIFY_FORCE");
  EXPECT_EQ(scripts, (std::vector<std::string>{
                         "display notification \"Notification chain test (BKL_NOTIFY_FORCE)\" with title \"Brisklet\""}));
  EXPECT_NE(err.find("bkl-platform-mac: forced test notification sent\n"), std::string::npos);
}

}  // namespace
