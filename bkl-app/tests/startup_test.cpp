// Start-up: the log level and line, the panic hook in forked children, the lock outcomes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "bkl_app/startup/log_backend.hpp"
#include "bkl_app/startup/panic.hpp"
#include "bkl_app/startup/startup.hpp"
#include "bkl_core/trace.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using log_backend::Level;
using testing::TempDir;
using testing::World;

// parse_level trims surrounding spaces and ignores case, as " Debug " and "TRACE" show; an unknown
// word, an empty string and an unset variable all fall back to Warn.
TEST(LogBackend, LevelFromTheVariable) {
  struct Case {
    std::optional<std::string> value;
    Level want;
  };
  const Case cases[] = {
      {" Debug ", Level::Debug}, {"TRACE", Level::Trace}, {"off", Level::Off},     {"error", Level::Error},
      {"info", Level::Info},     {"WARN", Level::Warn},   {"verbose", Level::Warn}, {"", Level::Warn},
      {std::nullopt, Level::Warn},
  };
  // An unset case prints as "<unset>", since an empty optional has no text of its own to show in a
  // failure.
  for (const auto& c : cases) EXPECT_EQ(log_backend::parse_level(c.value), c.want) << c.value.value_or("<unset>");
}

// BKL_LOG is read once, at start: the level it sets also switches the developer traces.
TEST(LogBackend, TheVariableSwitchesTheRecordsAndTheTracesAlike) {
  ::setenv("BKL_LOG", " trace", 1);
  log_backend::init();
  ::unsetenv("BKL_LOG");
  EXPECT_TRUE(bkl_core::trace::enabled());
  EXPECT_TRUE(log_backend::enabled(Level::Trace));
  // Lowering the maximum to Info turns the developer traces off as well, so the traces follow the
  // same level as the records.
  log_backend::set_max_level(Level::Info);
  EXPECT_FALSE(bkl_core::trace::enabled());
  EXPECT_TRUE(log_backend::enabled(Level::Info));
  // The level is process-wide state, so it is put back to Warn, the level an unset variable gives,
  // before the next test runs.
  log_backend::set_max_level(Level::Warn);
}

// The level is padded to five characters ("WARN ", "INFO ", "ERROR"). A line feed becomes a space,
// and other control characters become visible escapes: a carriage return as \r, escape as \e, bell
// as \x07. Each record therefore stays on one terminal line. An empty message still gives the
// prefix and the newline.
TEST(LogBackend, OneLinePerRecordWithPaddedLevel) {
  EXPECT_EQ(log_backend::format_line(1234, Level::Warn, "bkl_app::startup", "a\nb\r\nc"),
            "[log 1234 WARN  bkl_app::startup] a b\\r c\n");
  EXPECT_EQ(log_backend::format_line(0, Level::Info, "t", "Evil \x1b[2J\x07"), "[log 0 INFO  t] Evil \\e[2J\\x07\n");
  EXPECT_EQ(log_backend::format_line(0, Level::Error, "t", "x"), "[log 0 ERROR t] x\n");
  EXPECT_EQ(log_backend::format_line(0, Level::Info, "t", ""), "[log 0 INFO  t] \n");
}

// The argument counts how often it is evaluated. The count stays zero for Debug under Warn and for
// Warn under Off, so the macros check the level before they build their arguments.
TEST(LogBackend, RecordsAboveTheMaximumAreNotFormatted) {
  log_backend::set_max_level(Level::Warn);
  int formatted = 0;
  auto arg = [&] {
    ++formatted;
    return 1;
  };
  BKL_DEBUG("t", "{}", arg());
  EXPECT_EQ(formatted, 0);
  log_backend::set_max_level(Level::Off);
  BKL_WARN("t", "{}", arg());
  EXPECT_EQ(formatted, 0);
}

// Runs body in a forked child whose standard error goes to a file; the child's wait status
// and what it wrote.
std::pair<int, std::string> in_child(const std::filesystem::path& err, const std::function<void()>& body) {
  // The child sends fd 2 to the truncated file, runs body, and leaves by _exit(0). That skips the
  // atexit handlers and the test framework's teardown in the copy. A body that aborts shows up in
  // the status instead.
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    body();
    ::_exit(0);
  }
  // The parent reads the file only after waitpid, so everything the child wrote is there.
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::stringstream s;
  s << std::ifstream(err).rdbuf();
  return {status, s.str()};
}

std::string read_file(const std::filesystem::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

class PanicHook : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path config = dir.path / "config";
  // Each test points the configuration root at its own temporary folder, where panic.log lands
  // under logs/. Clearing BKL_BACKTRACE keeps the backtrace line off unless a test sets it.
  void SetUp() override {
    ::setenv("BKL_CONFIG_DIR", config.c_str(), 1);
    ::unsetenv("BKL_BACKTRACE");
  }
};

// A worker-thread panic writes a "[bkl-panic]" line to standard error and a "[ts=" line to
// panic.log, both ending with the thread name. There is no backtrace line because the variable is
// unset. The child then dies of SIGABRT rather than exiting.
TEST_F(PanicHook, WorkerPanicWritesBothLinesWithTheFullThreadNameAndAborts) {
  auto [status, err] = in_child(dir.path / "err", [] {
    startup::install_panic_hook();
    std::thread([] {
      startup::set_thread_name("bkl-update-check");
      startup::panic("boom");
    }).join();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_NE(err.find("[bkl-panic] bkl panic: boom at "), std::string::npos) << err;
  EXPECT_NE(err.find("(thread=bkl-update-check)\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("[bkl-panic-bt]"), std::string::npos);
  std::string log = read_file(config / "logs" / "panic.log");
  EXPECT_TRUE(log.starts_with("[ts=")) << log;
  EXPECT_NE(log.find("] bkl panic: boom at "), std::string::npos) << log;
  EXPECT_NE(log.find("(thread=bkl-update-check)\n"), std::string::npos) << log;
}

// An exception leaving a thread function reaches the hook. The hook reports its what() text as
// "uncaught exception: escaped" together with the thread name.
TEST_F(PanicHook, AnExceptionEscapingAThreadGoesThroughTheHook) {
  auto [status, err] = in_child(dir.path / "err", [] {
    startup::install_panic_hook();
    std::thread([] {
      startup::set_thread_name("bkl-git-commit");
      throw std::runtime_error("escaped");
    }).join();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_NE(err.find("[bkl-panic] bkl panic: uncaught exception: escaped (thread=bkl-git-commit)"), std::string::npos)
      << err;
  EXPECT_NE(read_file(config / "logs" / "panic.log").find("uncaught exception: escaped"), std::string::npos);
}

TEST_F(PanicHook, BacktraceSwitch) {
  // "0" turns the backtrace off; "1" and "full" both turn it on. Each run reopens the error file
  // with O_TRUNC, so one case's output never leaks into the next.
  for (auto [value, want] : {std::pair{"0", false}, std::pair{"1", true}, std::pair{"full", true}}) {
    ::setenv("BKL_BACKTRACE", value, 1);
    auto [status, err] = in_child(dir.path / "err", [] {
      startup::install_panic_hook();
      startup::panic("bt");
    });
    EXPECT_EQ(err.find("[bkl-panic-bt]\n") != std::string::npos, want) << value;
  }
}

// The log folder cannot be made under a file. The hook names the panic.log path it failed to
// write, and it still aborts.
TEST_F(PanicHook, UnwritablePanicLogIsReportedAndTheProcessStillAborts) {
  // The configuration root is a file, so its log folder cannot be made.
  std::ofstream(config) << "not a folder";
  auto [status, err] = in_child(dir.path / "err", [] {
    startup::install_panic_hook();
    startup::panic("no log");
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_NE(err.find("[bkl-panic] panic.log write failed (" + (config / "logs" / "panic.log").string() + "): "),
            std::string::npos)
      << err;
}

TEST(VaultLock, ThreeOutcomes) {
  TempDir dir;
  World world;
  auto ports = world.ports();

  // Free: taken and held.
  auto vault = dir.path / "v";
  std::filesystem::create_directories(vault);
  // A second take from this same process is refused below, so the lock is held per open file, not
  // per process.
  auto taken = startup::take_vault_lock(vault, ports);
  ASSERT_TRUE(taken.lock && taken.lock->held());
  EXPECT_FALSE(taken.other_instance);
  EXPECT_TRUE(world.lines.empty());

  // Held by another open file: the other-instance line, flagged for an exit.
  auto second = startup::take_vault_lock(vault, ports);
  EXPECT_TRUE(second.other_instance);
  EXPECT_FALSE(second.lock);
  ASSERT_EQ(world.lines.size(), 1u);
  EXPECT_EQ(world.lines[0].first,
            "bkl-app: another instance is already running for vault " + vault.string() + " \u2014 exiting");

  // The hidden folder is a file: an error, reported as a degradation, and the run goes on.
  auto broken = dir.path / "b";
  std::filesystem::create_directories(broken);
  std::ofstream(broken / ".brisklet") << "x";
  auto failed = startup::take_vault_lock(broken, ports);
  EXPECT_FALSE(failed.other_instance);
  EXPECT_FALSE(failed.lock);
  // world.lines accumulates across the cases, which is why each case checks the next index.
  ASSERT_EQ(world.lines.size(), 2u);
  EXPECT_TRUE(world.lines[1].first.starts_with("bkl-app: single-instance lock acquire failed (fail-open, continuing): "));
  EXPECT_TRUE(world.lines[1].first.ends_with("(vault " + broken.string() + ")"));
  EXPECT_EQ(world.lines[1].second, "degrade");

  // A pipe at the lock file (a copied vault can bring one) is the same: said, and the start goes
  // on rather than waiting in the open for a reader.
  auto piped = dir.path / "p";
  std::filesystem::create_directories(piped / ".brisklet");
  ASSERT_EQ(::mkfifo((piped / ".brisklet" / "single.pid").c_str(), 0644), 0);
  auto refused = startup::take_vault_lock(piped, ports);
  EXPECT_FALSE(refused.other_instance);
  EXPECT_FALSE(refused.lock);
  ASSERT_EQ(world.lines.size(), 3u);
  EXPECT_TRUE(world.lines[2].first.starts_with("bkl-app: single-instance lock acquire failed (fail-open, continuing): "
                                               "lock file is not a regular file: "))
      << world.lines[2].first;
}

TEST(VaultLock, TheLockIsNotInheritedByChildren) {
  TempDir dir;
  World world;
  auto vault = dir.path / "v";
  std::filesystem::create_directories(vault);
  auto taken = startup::take_vault_lock(vault, world.ports());
  ASSERT_TRUE(taken.lock);
  // FD_CLOEXEC closes the lock descriptor across exec, so a program the app starts cannot keep
  // holding the vault's lock.
  int flags = ::fcntl(taken.lock->fd, F_GETFD);
  EXPECT_TRUE(flags & FD_CLOEXEC);
}

}  // namespace
}  // namespace bkl_app
