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

namespace {

// Waits for the next signal and takes the changes behind it.
std::optional<watch::Changes> next_changes(watch::SignalReceiver& signals, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < end) {
    if (auto c = signals.try_recv_changes()) return c;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

struct OwnWritesFixture {
  bkl_test::TempDir dir;
  std::shared_ptr<own_writes::OwnWrites> own = std::make_shared<own_writes::OwnWrites>();

  // Writes as the store does: atomically, then records the bytes.
  void own_write(const std::string& rel, std::string_view bytes) {
    ASSERT_TRUE(vault::atomic_write(dir.path / rel, bytes));
    own->record(rel, bytes);
  }
};

}  // namespace

// The store's own note writes come back from the file system; they must not make the
// application read the vault again.
TEST(VaultWatcherOwnWrites, OwnNoteWritesGiveNoSignal) {
  OwnWritesFixture f;
  fs::create_directories(f.dir.path / "Work");
  auto w = watch::spawn_watcher(f.dir.path, watch::WatchOptions{.own = f.own});
  ASSERT_TRUE(w);
  auto& [signals, stop] = *w;
  f.own_write("a.md", "---\nid: a\n---\nA\n");
  f.own_write("Work/b.md", "---\nid: b\n---\nB\n");
  std::this_thread::sleep_for(100ms);
  f.own_write("a.md", "---\nid: a\n---\nA again\n");
  EXPECT_FALSE(next_changes(signals, SILENCE));
  stop_and_join(stop);
}

// An outside change names its one path, already read; the untouched files are not named.
TEST(VaultWatcherOwnWrites, OutsideChangeNamesOnlyItsPath) {
  OwnWritesFixture f;
  f.own_write("a.md", "---\nid: a\n---\nA\n");
  write(f.dir.path / "b.md", "---\nid: b\n---\nB\n");
  auto w = watch::spawn_watcher(f.dir.path, watch::WatchOptions{.own = f.own});
  ASSERT_TRUE(w);
  auto& [signals, stop] = *w;
  write(f.dir.path / "b.md", "---\nid: b\n---\nB changed\n");
  auto c = next_changes(signals, SIGNAL_WAIT);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->full);
  ASSERT_EQ(c->paths.size(), 1u);
  EXPECT_EQ(c->paths[0].rel, "b.md");
  ASSERT_TRUE(c->paths[0].note);
  EXPECT_EQ(c->paths[0].note->note.id, "b");
  EXPECT_EQ(c->paths[0].note->note.title, "B changed");

  // A file removed from outside is named with no note; a folder needs the whole reload.
  fs::remove(f.dir.path / "a.md");
  c = next_changes(signals, SIGNAL_WAIT);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->full);
  ASSERT_EQ(c->paths.size(), 1u);
  EXPECT_EQ(c->paths[0].rel, "a.md");
  EXPECT_FALSE(c->paths[0].note);
  fs::create_directories(f.dir.path / "List");
  c = next_changes(signals, SIGNAL_WAIT);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->full);
  stop_and_join(stop);
}

// An outside write right after ours, of the same size and within the same clock tick, is
// still an outside change.
TEST(VaultWatcherOwnWrites, OutsideChangeRightAfterOwnWriteIsNotMissed) {
  OwnWritesFixture f;
  auto w = watch::spawn_watcher(f.dir.path, watch::WatchOptions{.own = f.own});
  ASSERT_TRUE(w);
  auto& [signals, stop] = *w;
  f.own_write("a.md", "---\nid: a\n---\nmine\n");
  write(f.dir.path / "a.md", "---\nid: a\n---\nyour\n");
  auto c = next_changes(signals, SIGNAL_WAIT);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->paths.size(), 1u);
  ASSERT_TRUE(c->paths[0].note);
  EXPECT_EQ(c->paths[0].note->note.title, "your");
  stop_and_join(stop);
}
