// Notifications end to end on a private D-Bus session: the posting script goes through
// bkl-sysutil and libnotify to a test notification service, which records what arrived.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bkl_platform_mac/notify_out.hpp"
#include "bkl_sys/system/fake.hpp"
#include "bkl_sys/system/process.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bkl_sys::system::FakePlatform;
using bkl_sys::system::ToolResult;

pid_t start(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Quiet: the bus reports every refused message on standard error.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

bool wait_for(const fs::path& p) {
  for (int i = 0; i < 500 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(p);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private bus (no service activation, so no desktop's own notification daemon is started) and,
// unless told otherwise, the test service on it.
class PrivateSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(DBUS_DAEMON)) GTEST_SKIP() << "no dbus-daemon";
    dir_ = fs::temp_directory_path() / ("bkl-notify-dbus-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "bus.conf") << "<busconfig><type>session</type><listen>unix:path=" << (dir_ / "bus").string()
                                     << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                        "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                                        "</policy></busconfig>\n";
    bus_ = start({DBUS_DAEMON, "--config-file=" + (dir_ / "bus.conf").string(), "--nofork", "--nopidfile"});
    ASSERT_TRUE(wait_for(dir_ / "bus"));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "bus").string()).c_str(), 1);
    sys_.tools["osascript"] = [this](const std::vector<std::string>& args) {
      std::vector<std::string> argv{BKL_SYSUTIL, "osascript"};
      argv.insert(argv.end(), args.begin(), args.end());
      return bkl_sys::system::run_process(argv, limit_);
    };
  }
  void TearDown() override {
    stop(server_);
    stop(bus_);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void start_server(const std::string& mode) {
    std::vector<std::string> argv{TEST_SERVER, (dir_ / "record").string(), mode};
    server_ = start(argv);
    ASSERT_TRUE(wait_for(dir_ / "record.ready"));
  }
  // Posts through the notification sender and returns what it wrote to standard error.
  std::string post(std::string_view title, std::string_view body) {
    testing::internal::CaptureStderr();
    bkl_platform_mac::notify_out::notify(sys_, title, body);
    return testing::internal::GetCapturedStderr();
  }

  fs::path dir_;
  pid_t bus_{-1}, server_{-1};
  FakePlatform sys_;
  std::chrono::milliseconds limit_{10'000};
};

// Asked for its usage, it prints it and succeeds; with no tool named, it refuses.
TEST(Sysutil, HelpPrintsItsUsageAndSucceeds) {
  for (const char* arg : {"--help", "-h"}) {
    const ToolResult r = bkl_sys::system::run_process({BKL_SYSUTIL, arg}, std::chrono::milliseconds(10'000));
    EXPECT_EQ(r.exit_code, 0) << arg << ": " << r.err;
    EXPECT_EQ(r.out.rfind("Usage: bkl-sysutil osascript", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  const ToolResult none = bkl_sys::system::run_process({BKL_SYSUTIL}, std::chrono::milliseconds(10'000));
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("usage: bkl-sysutil"), std::string::npos) << none.err;
}

TEST_F(PrivateSession, TitleAndBodyArriveVerbatim) {
  const std::string title = "Due: <b>\"Tax\" \\ & co</b>";
  const std::string body = "C:\\new \"x\" <i>\nsecond line é &amp;";
  for (std::string mode : {"plain", "markup"}) {
    SCOPED_TRACE(mode);
    start_server(mode);
    EXPECT_EQ(post(title, body), "");
    // A service that reads markup gets the body escaped, which it shows as the text itself.
    std::string want_body = mode == "plain" ? body : "C:\\new &quot;x&quot; &lt;i&gt;\nsecond line é &amp;amp;";
    EXPECT_EQ(slurp(dir_ / "record"), title + std::string(1, '\0') + want_body + std::string(1, '\0'));
    stop(server_);
    server_ = -1;
    fs::remove(dir_ / "record");
    fs::remove(dir_ / "record.ready");
  }
}

TEST_F(PrivateSession, NoServiceGivesOneDegradeLine) {
  std::string err = post("t", "b");
  EXPECT_EQ(err, "bkl-platform-mac: reminder notification not shown: no notification service runs on this desktop\n")
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// With no session bus at all, the line says so in our words, not the bus library's (which would
// try to start a bus through dbus-launch).
TEST_F(PrivateSession, NoSessionBusIsSaidInOurOwnWords) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string kept = old_runtime ? old_runtime : "";
  fs::create_directories(dir_ / "runtime");
  ::setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
  const std::string err = post("t", "b");
  if (old_runtime) {
    ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  EXPECT_EQ(err,
            "bkl-platform-mac: reminder notification not shown: no session bus\n");
}

TEST_F(PrivateSession, HungServiceIsCutAtTheTimeLimit) {
  start_server("hang");
  limit_ = std::chrono::milliseconds(300);
  EXPECT_EQ(post("t", "b"),
            "bkl-platform-mac: reminder notification not shown: timed out\n");
}

}  // namespace
