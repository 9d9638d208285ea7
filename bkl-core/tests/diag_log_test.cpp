#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "bkl_core/diag_log.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/temp_dir.hpp"

using namespace bkl_core;
using bkl_test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string log_text(const fs::path& p) {
  auto r = fsutil::read_bytes(p);
  return r ? *r : "<missing>";
}

void fill(const fs::path& p, size_t n, char c = 'x') { ASSERT_TRUE(fsutil::write_plain(p, std::string(n, c))); }

}  // namespace

// Control characters of the message and the level are written visibly, so a note title synced
// from elsewhere cannot clear a terminal, set its title or forge a line; backslashes and text
// beyond ASCII pass through.
TEST(DiagLog, LineFormat) {
  struct Row { const char* level; const char* message; const char* line; };
  const Row rows[] = {
      {"error", "plain", "[ts=7][error] plain\n"},
      {"degrade", "a\r\nb", "[ts=7][degrade] a\\r\\nb\n"},
      {"warn", "already \\n escaped", "[ts=7][warn] already \\n escaped\n"},
      {"warn", "tab\there\x01", "[ts=7][warn] tab\\there\\x01\n"},
      {"odd\nlevel", "", "[ts=7][odd\\nlevel] \n"},
      {"info", "Evil \x1b[2J\x1b]0;pwned\a title\rbkl-app: exit (flush done, exit 0)",
       "[ts=7][info] Evil \\e[2J\\e]0;pwned\\x07 title\\rbkl-app: exit (flush done, exit 0)\n"},
      {"info", "csi \xc2\x9b" "1m and del \x7f, caf\xc3\xa9 \xf0\x9f\x93\x85", "[ts=7][info] csi \\u009b1m and del \\x7f, caf\xc3\xa9 \xf0\x9f\x93\x85\n"},
  };
  for (const auto& r : rows) EXPECT_EQ(diag_log::format_line(7, r.level, r.message), r.line);
}

TEST(DiagLog, FirstLineCreatesTheFolderAndItsParents) {
  TempDir tmp;
  fs::path folder = tmp.path / "cfg" / "deeper" / "logs";
  // The same clock the log reads: time() is a coarse clock that can trail it by a tick.
  const auto seconds_now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const int64_t before = seconds_now();
  diag_log::diag_write_to_with(folder, "degrade", "a\r\nb", diag_log::LIMIT);
  const int64_t after = seconds_now();
  std::string text = log_text(folder / "app.log");
  long long ts = -1;
  char rest[64] = {};
  ASSERT_EQ(std::sscanf(text.c_str(), "[ts=%lld]%63[^\n]", &ts, rest), 2) << text;
  EXPECT_GE(ts, before);
  EXPECT_LE(ts, after);
  EXPECT_EQ(text, diag_log::format_line(static_cast<uint64_t>(ts), "degrade", "a\r\nb"));
}

// The size test happens before the line is written and compares with "at least".
TEST(DiagLog, RotatesOnlyOnceTheLimitIsReached) {
  TempDir tmp;
  const fs::path log = tmp.path / "app.log";
  fill(log, diag_log::LIMIT - 1);
  diag_log::diag_write_to_with(tmp.path, "warn", "crosses", diag_log::LIMIT);
  EXPECT_FALSE(fs::exists(tmp.path / "app.log.1"));
  const auto grown = fs::file_size(log);
  EXPECT_GT(grown, diag_log::LIMIT);
  diag_log::diag_write_to_with(tmp.path, "warn", "fresh", diag_log::LIMIT);
  EXPECT_EQ(fs::file_size(tmp.path / "app.log.1"), grown);
  EXPECT_NE(log_text(log).find("] fresh\n"), std::string::npos);
  EXPECT_EQ(log_text(log).find("crosses"), std::string::npos);

  TempDir exact;
  fill(exact.path / "app.log", diag_log::LIMIT);
  diag_log::diag_write_to_with(exact.path, "warn", "next", diag_log::LIMIT);
  EXPECT_EQ(fs::file_size(exact.path / "app.log.1"), diag_log::LIMIT);
  EXPECT_FALSE(fs::exists(exact.path / "app.log.2"));
  EXPECT_FALSE(fs::exists(exact.path / "app.log.3"));
}

TEST(DiagLog, RotationKeepsThreeOlderGenerations) {
  TempDir tmp;
  const char* names[] = {"app.log", "app.log.1", "app.log.2", "app.log.3"};
  const char* contents[] = {"current", "one", "two", "three"};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(fsutil::write_plain(tmp.path / names[i], contents[i]));
  diag_log::diag_write_to_with(tmp.path, "error", "new", 4);
  EXPECT_EQ(log_text(tmp.path / "app.log.1"), "current");
  EXPECT_EQ(log_text(tmp.path / "app.log.2"), "one");
  EXPECT_EQ(log_text(tmp.path / "app.log.3"), "two");
  EXPECT_NE(log_text(tmp.path / "app.log").find("][error] new\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(tmp.path / "app.log.4"));
}

TEST(DiagLog, UnwritableFolderDropsTheLineSilently) {
  TempDir tmp;
  ASSERT_TRUE(fsutil::write_plain(tmp.path / "logs", "in the way"));
  diag_log::diag_write_to_with(tmp.path / "logs", "error", "lost", diag_log::LIMIT);
  diag_log::diag_write_to_with(tmp.path / "logs" / "below", "error", "lost", diag_log::LIMIT);
  EXPECT_EQ(log_text(tmp.path / "logs"), "in the way");
}

TEST(DiagLog, ConcurrentWritersProduceWholeLines) {
  TempDir tmp;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) diag_log::diag_write_to_with(tmp.path, "warn", "thread " + std::to_string(t), 1 << 20);
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream in(log_text(tmp.path / "app.log"));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    EXPECT_EQ(line.rfind("[ts=", 0), 0u) << line;
    EXPECT_NE(line.find("][warn] thread "), std::string::npos) << line;
  }
  EXPECT_EQ(count, 300);
}

TEST(DiagLog, ThrottleTable) {
  // Each step: stored cell, minimum, now -> due, cell afterwards.
  struct Row { uint64_t last; uint64_t minimum; uint64_t now; bool due; uint64_t after; };
  const Row rows[] = {
      {0, 10, 1000, true, 1000},     // first check is due
      {1000, 10, 1009, false, 1000}, // too soon: cell untouched
      {1000, 10, 1010, true, 1010},  // exactly the minimum
      {2000, 10, 1500, false, 2000}, // clock went back
      {2000, 1, 1999, false, 2000},
      {2000, 10, 2010, true, 2010},  // passed the stored value by the minimum
  };
  for (const auto& r : rows) {
    uint64_t cell = r.last;
    EXPECT_EQ(diag_log::throttle_due_at(cell, r.minimum, r.now), r.due) << r.last << " " << r.now;
    EXPECT_EQ(cell, r.after);
  }
  uint64_t cell = 0;
  EXPECT_TRUE(diag_log::throttle_due(cell, 10));
  EXPECT_GE(cell, static_cast<uint64_t>(std::time(nullptr)) - 1);
  EXPECT_FALSE(diag_log::throttle_due(cell, 10));
}

// The same rule on a steady clock and per key, as the shell's repeated failure lines use it: each
// condition is said the first time, then again only once the gap has passed since it was said.
TEST(DiagLog, ThrottleOnASteadyClockAndPerKey) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  std::optional<std::chrono::steady_clock::time_point> last;
  EXPECT_TRUE(diag_log::throttle_due_at(last, 10s, t0));
  EXPECT_FALSE(diag_log::throttle_due_at(last, 10s, t0 + 9999ms));
  EXPECT_TRUE(diag_log::throttle_due_at(last, 10s, t0 + 10s));
  EXPECT_FALSE(diag_log::throttle_due_at(last, 10s, t0));  // a clock set back: no time passed

  diag_log::ThrottledLines<std::chrono::steady_clock::time_point> lines;
  EXPECT_TRUE(lines.due("layout save failed", 10s, t0));
  EXPECT_TRUE(lines.due("paths save failed", 10s, t0 + 1s));
  EXPECT_FALSE(lines.due("layout save failed", 10s, t0 + 5s));
  EXPECT_TRUE(lines.due("layout save failed", 10s, t0 + 10s));
  EXPECT_FALSE(lines.due("paths save failed", 10s, t0 + 10s));
}

// The log folder is fixed by the first line of the process, so this runs in a child process
// (nothing else in this binary writes through the process-wide folder).
TEST(DiagLogDeathTest, FolderIsFixedByTheFirstLine) {
  // Forked without exec, so the child sees the same temporary folders.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir a, b;
  EXPECT_EXIT(
      {
        ::setenv("BKL_CONFIG_DIR", a.path.c_str(), 1);
        diag_log::diag_write("warn", "one");
        ::setenv("BKL_CONFIG_DIR", b.path.c_str(), 1);
        diag_log::diag_write("warn", "two");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string text = log_text(a.path / "logs" / "app.log");
  EXPECT_NE(text.find("][warn] one\n"), std::string::npos) << text;
  EXPECT_NE(text.find("][warn] two\n"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(b.path / "logs"));
}
