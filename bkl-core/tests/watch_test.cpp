#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "bkl_core/fsutil.hpp"
#include "bkl_core/vault.hpp"
#include "bkl_core/watch.hpp"
#include "bkl_test/temp_dir.hpp"
#include "test_util.hpp"

using namespace bkl_core;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The windows are generous: a signal comes about 500 ms after the last event, and CI machines
// may be slow.
namespace {

constexpr auto SIGNAL_WAIT = 4000ms;
constexpr auto SILENCE = 1500ms;

// True while a thread of this process carries the watcher's name.
bool watcher_thread_alive() {
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return false;
  bool found = false;
  while (struct dirent* e = ::readdir(d)) {
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "bkl-vault-watch") found = true;
  }
  ::closedir(d);
  return found;
}

// Stops the watcher and waits until its thread has ended, so no test leaves it running.
void stop_and_join(const watch::WatcherStop& stop) {
  stop.stop();
  for (int k = 0; k < 200 && watcher_thread_alive(); ++k) std::this_thread::sleep_for(25ms);
  EXPECT_FALSE(watcher_thread_alive());
}

void write(const fs::path& p, std::string_view text) { ASSERT_TRUE(fsutil::write_plain(p, text)); }

}  // namespace

TEST(VaultWatcher, OneWriteGivesExactlyOneSignal) {
  bkl_test::TempDir dir;
  auto w = watch::spawn_watcher(dir.path);
  ASSERT_TRUE(w) << w.error().text;
  auto& [signals, stop] = *w;
  EXPECT_TRUE(watcher_thread_alive());
  ASSERT_TRUE(vault::atomic_write(dir.path / "Plan.md", "Plan\n"));
  EXPECT_TRUE(signals.recv_timeout(SIGNAL_WAIT));
  EXPECT_FALSE(signals.recv_timeout(SILENCE));
  stop_and_join(stop);
}

TEST(VaultWatcher, BurstGivesOneSignal) {
  bkl_test::TempDir dir;
  auto w = watch::spawn_watcher(dir.path);
  ASSERT_TRUE(w);
  auto& [signals, stop] = *w;
  for (int k = 0; k < 10; ++k) {
    write(dir.path / "a.md", std::to_string(k));
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(signals.recv_timeout(SIGNAL_WAIT));
  EXPECT_FALSE(signals.recv_timeout(SILENCE));
  stop_and_join(stop);
}

// The store's hidden folder and the version history's repository are the application's own.
TEST(VaultWatcher, OwnFoldersGiveNoSignal) {
  bkl_test::TempDir dir;
  fs::create_directories(dir.path / ".brisklet");
  fs::create_directories(dir.path / ".git" / "objects" / "ab");
  auto w = watch::spawn_watcher(dir.path);
  ASSERT_TRUE(w);
  auto& [signals, stop] = *w;
  ASSERT_TRUE(vault::atomic_write(dir.path / ".brisklet" / "settings.json", "{}"));
  write(dir.path / ".git" / "index", "x");
  write(dir.path / ".git" / "objects" / "ab" / "cdef", "x");
  fs::create_directories(dir.path / ".git" / "refs" / "heads");
  write(dir.path / ".git" / "refs" / "heads" / "main", "x");
  EXPECT_FALSE(signals.recv_timeout(SILENCE));
  // A rename out of the hidden folder names a path outside it.
  fs::rename(dir.path / ".brisklet" / "settings.json", dir.path / "moved.md");
  EXPECT_TRUE(signals.recv_timeout(SIGNAL_WAIT));
  stop_and_join(stop);
}

TEST(VaultWatcher, FoldersCreatedLaterAreWatched) {
  bkl_test::TempDir dir;
  auto w = watch::spawn_watcher(dir.path);
  ASSERT_TRUE(w);
  auto& [signals, stop] = *w;
  fs::create_directories(dir.path / "Work" / "deep");
  EXPECT_TRUE(signals.recv_timeout(SIGNAL_WAIT));
  EXPECT_FALSE(signals.recv_timeout(SILENCE));
  write(dir.path / "Work" / "deep" / "d.md", "D\n");
  EXPECT_TRUE(signals.recv_timeout(SIGNAL_WAIT));
  stop_and_join(stop);
}

TEST(VaultWatcher, NoSignalAfterStop) {
  bkl_test::TempDir dir;
  auto w = watch::spawn_watcher(dir.path);
  ASSERT_TRUE(w);
  auto& [signals, stop] = *w;
  stop_and_join(stop);
  stop.stop();  // harmless a second time
  write(dir.path / "late.md", "x");
  EXPECT_FALSE(signals.recv_timeout(SILENCE));
}

TEST(VaultWatcher, DroppedReceiverEndsTheThreadAtItsNextSignal) {
  bkl_test::TempDir dir;
  auto w = watch::spawn_watcher(dir.path);
  ASSERT_TRUE(w);
  { auto gone = std::move(w->first); }
  write(dir.path / "a.md", "x");
  for (int k = 0; k < 200 && watcher_thread_alive(); ++k) std::this_thread::sleep_for(25ms);
  EXPECT_FALSE(watcher_thread_alive());
}

// The thread must be gone before its owner is: one still running while the process exits reads
// what the exit has already freed.
TEST(VaultWatcher, TheLastStopHandleToGoWaitsForTheThread) {
  bkl_test::TempDir dir;
  auto w = watch::spawn_watcher(dir.path);
  ASSERT_TRUE(w);
  std::optional<watch::WatcherStop> copy = w->second;
  w = bkl_core::fail("dropped");
  EXPECT_TRUE(watcher_thread_alive());
  copy.reset();
  EXPECT_FALSE(watcher_thread_alive());
}

TEST(VaultWatcher, MissingVaultFailsWithoutAThread) {
  bkl_test::TempDir dir;
  auto w = watch::spawn_watcher(dir.path / "gone");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().os_code, ENOENT);
  EXPECT_FALSE(watcher_thread_alive());
}

// A folder renamed inside the vault stays watched under its new name; one moved out of the
// vault no longer signals.
TEST(VaultWatcher, MovedFoldersFollowTheirNewPlace) {
  bkl_test::TempDir dir;
  const fs::path v = dir.path / "vault";
  fs::create_directories(v / "Work" / "deep");
  fs::create_directories(v / "Old");
  auto w = watch::spawn_watcher(v);
  ASSERT_TRUE(w);
  auto& [signals, stop] = *w;
  fs::rename(v / "Work", v / "Renamed");
  fs::rename(v / "Old", dir.path / "Outside");
  EXPECT_TRUE(signals.recv_timeout(SIGNAL_WAIT));
  EXPECT_FALSE(signals.recv_timeout(SILENCE));
  write(dir.path / "Outside" / "o.md", "x");
  EXPECT_FALSE(signals.recv_timeout(SILENCE));
  write(v / "Renamed" / "deep" / "d.md", "x");
  EXPECT_TRUE(signals.recv_timeout(SIGNAL_WAIT));
  stop_and_join(stop);
}

// Folders the watcher cannot watch (here: the watch limit reached after the root and one
// folder) are reported once, with the cause, and polled: an edit in any of them still gives
// a signal.
TEST(VaultWatcher, FoldersBeyondTheWatchLimitArePolledAndReported) {
  bkl_test::TempDir dir;
  for (const char* f : {"A", "B", "C/Deep"}) fs::create_directories(dir.path / f);
  bkl_test::EnvGuard env;
  env.set("BKL_CONFIG_DIR", bkl_state_test::process_config_dir().string());
  testing::internal::CaptureStderr();
  auto spawned = watch::spawn_watcher(dir.path, watch::WatchOptions{200ms, 2});
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(spawned.has_value()) << spawned.error().text;
  auto& [rx, stop] = *spawned;
  EXPECT_TRUE(err.starts_with("bkl-core: vault watcher degraded (folders it cannot watch are polled every 0.2s): "))
      << err;
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  for (const char* file : {"A/a.md", "B/b.md", "C/Deep/c.md", "C/c.md"}) {
    write(dir.path / file, "edited outside");
    EXPECT_TRUE(rx.recv_timeout(SIGNAL_WAIT)) << file;
    while (rx.recv_timeout(SILENCE)) {
    }
  }
  stop_and_join(stop);
}
