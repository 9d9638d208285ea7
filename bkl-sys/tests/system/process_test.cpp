// Child processes: exit status and both outputs captured, no shell and no PATH search, nothing
// inherited beyond descriptors 0-2, large outputs without deadlock, the time limit.
#include "bkl_sys/system/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "bkl_test/temp_dir.hpp"

using bkl_sys::system::run_process;
using bkl_sys::system::spawn_detached_process;
using namespace std::chrono_literals;

TEST(Process, CapturesStatusAndBothOutputsExactly) {
  auto r = run_process({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"});
  EXPECT_TRUE(r.launched);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");

  auto ok = run_process({"/bin/echo", "a b", "$HOME;", "`x`"});
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.out, "a b $HOME; `x`\n") << "arguments reach the program untouched";
}

TEST(Process, RefusesWhatItCannotStartWithoutAShellOrPath) {
  struct Case {
    std::vector<std::string> argv;
    std::string error;
  };
  for (const Case& c : {Case{{}, "no program given"}, Case{{"echo", "x"}, "program path is not absolute: echo"},
                        Case{{"/nonexistent/tool"}, "No such file or directory"}}) {
    auto r = run_process(c.argv);
    EXPECT_FALSE(r.launched);
    EXPECT_EQ(r.launch_error, c.error);
    EXPECT_EQ(spawn_detached_process(c.argv), c.error);
  }
}

TEST(Process, ChildSeesOnlyDescriptorsZeroToTwo) {
  // A descriptor of ours opened without close-on-exec must still not reach the child.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  auto r = run_process({"/bin/ls", "/proc/self/fd"});
  ::close(leaked);
  ASSERT_TRUE(r.success) << r.err;
  // ls itself holds one descriptor for the listing.
  int count = 0;
  for (char c : r.out) count += c == '\n';
  EXPECT_EQ(count, 4) << r.out;
}

TEST(Process, LargeOutputsOnBothPipesAndTheTimeLimit) {
  auto big = run_process({"/bin/sh", "-c", "head -c 262144 /dev/zero; head -c 262144 /dev/zero >&2"});
  EXPECT_TRUE(big.success);
  EXPECT_EQ(big.out.size(), 262144u);
  EXPECT_EQ(big.err.size(), 262144u);

  auto t0 = std::chrono::steady_clock::now();
  // A child that would run a minute: the limit ends it; the bound is a hang guard far above it.
  auto slow = run_process({"/bin/sleep", "60"}, 200ms);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_FALSE(slow.success);
  EXPECT_EQ(slow.exit_code, -9);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
}

TEST(Process, DetachedChildRunsInItsOwnSession) {
  bkl_test::TempDir dir;
  auto mark = dir / "sid";
  ASSERT_EQ(spawn_detached_process({"/bin/sh", "-c", "cut -d' ' -f6 /proc/$$/stat > \"$1\"", "sh", mark.string()}),
            std::nullopt);
  for (int i = 0; i < 100 && (!std::filesystem::exists(mark) || std::filesystem::file_size(mark) == 0); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(std::filesystem::exists(mark));
  std::ifstream in(mark);
  long sid = 0;
  in >> sid;
  EXPECT_GT(sid, 0);
  EXPECT_NE(sid, long(::getsid(0)));
}
