#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include "bkl_core/fsutil.hpp"
#include "bkl_core/vault.hpp"
#include "bkl_test/temp_dir.hpp"

using namespace bkl_core;
namespace fs = std::filesystem;

TEST(AtomicWrite, TemporaryNamesAreSiblingsThatNeverReadAsNotes) {
  // Plain extension, a non-note extension, no extension, a dot name, and a long note name.
  const std::string long_name = std::string(251, 'x') + ".md";
  const char* targets[] = {"v/Plan.md", "v/.brisklet/settings.json", "last-version", "v/.gitignore", long_name.c_str()};
  for (const char* t : targets) {
    const fs::path a = vault::atomic_tmp_path(t);
    const fs::path b = vault::atomic_tmp_path(t);
    EXPECT_NE(a, b) << t;
    EXPECT_EQ(a.parent_path(), fs::path(t).parent_path()) << t;
    // Git's ignore rule for them and the scan's note rule both go by the end of the name.
    EXPECT_TRUE(a.filename().string().ends_with(".md.tmp")) << a;
    EXPECT_FALSE(vault::is_note_file(a.filename().string())) << a;
    EXPECT_LE(a.filename().string().size(), 255u) << t;
    // The clearing of temporaries left by an ended run reads back who made the name, and for what.
    auto read = vault::read_tmp_name(a.filename().string());
    ASSERT_TRUE(read) << a;
    EXPECT_EQ(read->pid, ::getpid());
    const std::string target = fs::path(t).filename().string();
    EXPECT_TRUE(target.starts_with(read->stem)) << read->stem;
  }
  for (const char* other : {"Plan.md", "Plan.md.tmp", "Plan.4711.md.tmp", "Plan.x-1.md.tmp", "4711-1.md.tmp"}) {
    EXPECT_FALSE(vault::read_tmp_name(other).has_value()) << other;
  }
}

// Two threads replacing one file at once each write their own temporary file: every write
// succeeds and the file always holds one writer's whole content.
TEST(AtomicWrite, ConcurrentWritersToOneFileNeverShareATemporary) {
  bkl_test::TempDir dir;
  const fs::path target = dir.path / "Plan.md";
  const std::string a(4096, 'a'), b(8192, 'b');
  std::atomic<int> failures{0};
  std::atomic<int> torn{0};
  auto writer = [&](const std::string& bytes) {
    for (int i = 0; i < 300; ++i) {
      if (!vault::atomic_write(target, bytes)) ++failures;
      auto now = fsutil::read_bytes(target);
      if (now && *now != a && *now != b) ++torn;
    }
  };
  std::thread t1(writer, a), t2(writer, b);
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(fsutil::list_dir(dir.path)->size(), 1u);
}

TEST(AtomicWrite, AStaleTemporaryFromAnOlderRunIsLeftAlone) {
  bkl_test::TempDir dir;
  ASSERT_TRUE(fsutil::write_plain(dir.path / "Plan.md.tmp", "stale"));
  ASSERT_TRUE(vault::atomic_write(dir.path / "Plan.md", "note"));
  EXPECT_EQ(fsutil::read_bytes(dir.path / "Plan.md").value(), "note");
  EXPECT_EQ(fsutil::read_bytes(dir.path / "Plan.md.tmp").value(), "stale");
  auto notes = vault::scan_vault(dir.path);
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->size(), 1u);
}

TEST(AtomicWrite, ReplacesContentAndLeavesNoTemporaryFile) {
  bkl_test::TempDir dir;
  fs::path target = dir.path / "settings.json";
  ASSERT_TRUE(vault::atomic_write(target, "{}"));
  ASSERT_TRUE(vault::atomic_write(target, "{\"a\":1}"));
  EXPECT_EQ(fsutil::read_bytes(target).value(), "{\"a\":1}");
  EXPECT_FALSE(fs::exists(dir.path / "settings.md.tmp"));
  EXPECT_EQ(fsutil::list_dir(dir.path)->size(), 1u);
}

TEST(AtomicWrite, KeepsThePermissionBitsOfTheReplacedFile) {
  bkl_test::TempDir dir;
  fs::path target = dir.path / "Plan.md";
  ASSERT_TRUE(fsutil::write_plain(target, "old"));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(vault::atomic_write(target, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(fsutil::read_bytes(target).value(), "new");
}

TEST(AtomicWrite, MissingFolderFailsWithoutCreatingAnything) {
  bkl_test::TempDir dir;
  auto r = vault::atomic_write(dir.path / "gone" / "a.md", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_code, ENOENT);
  EXPECT_FALSE(fs::exists(dir.path / "gone"));
}

TEST(AtomicWrite, DoesNotWriteThroughALinkPlantedAtTheTemporaryName) {
  bkl_test::TempDir dir;
  fs::path outside = dir.path / "outside.txt";
  ASSERT_TRUE(fsutil::write_plain(outside, "keep"));
  fs::create_directory(dir.path / "v");
  fs::create_symlink(outside, dir.path / "v" / "a.md.tmp");
  ASSERT_TRUE(vault::atomic_write(dir.path / "v" / "a.md", "note"));
  EXPECT_EQ(fsutil::read_bytes(outside).value(), "keep");
  EXPECT_EQ(fsutil::read_bytes(dir.path / "v" / "a.md").value(), "note");
}

TEST(AtomicWrite, FailedRenameKeepsTheTargetContent) {
  bkl_test::TempDir dir;
  // A folder in the target's place cannot be replaced by a file.
  fs::create_directories(dir.path / "a.md" / "inner");
  auto r = vault::atomic_write(dir.path / "a.md", "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(fs::is_directory(dir.path / "a.md" / "inner"));
  // The temporary file of the failed write is removed.
  EXPECT_EQ(fsutil::list_dir(dir.path)->size(), 1u);
}

namespace {

// Sets a failure for the store's next write steps and takes it away again at the end of the scope.
struct Fault {
  std::atomic<int>& step;
  Fault(std::atomic<int>& s, int err) : step(s) { step = err; }
  ~Fault() { step = 0; }
  Fault(const Fault&) = delete;
  Fault& operator=(const Fault&) = delete;
};

}  // namespace

// A vault on a file system without Unix permissions (FAT or exFAT through FUSE, a stick or a
// shared partition) refuses to copy the mode, and often the exchange too: the save goes on with
// the plain rename. A real failure of the same step still fails the save and leaves the file.
TEST(AtomicWrite, AFileSystemThatCannotSetTheModeOrExchangeStillSaves) {
  struct Row {
    int set_mode;
    int exchange;
    bool saves;
  } rows[] = {
      {ENOSYS, 0, true},      {ENOTSUP, 0, true}, {EPERM, 0, true}, {ENOSYS, EINVAL, true},
      {EPERM, EINVAL, true},  {ENOTSUP, ENOSYS, true}, {EIO, 0, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "fchmod " << r.set_mode << ", exchange " << r.exchange);
    bkl_test::TempDir dir;
    const fs::path target = dir.path / "Plan.md";
    ASSERT_TRUE(fsutil::write_plain(target, "before"));
    Fault mode(vault::write_faults().set_mode, r.set_mode);
    Fault exchange(vault::write_faults().exchange, r.exchange);
    auto written = vault::atomic_write(target, "typed");
    EXPECT_EQ(bool(written), r.saves) << (written ? "" : written.error().text);
    EXPECT_EQ(fsutil::read_bytes(target).value(), r.saves ? "typed" : "before");
    auto replaced = vault::atomic_replace(target, "typed again");
    EXPECT_EQ(bool(replaced), r.saves) << (replaced ? "" : replaced.error().text);
    EXPECT_EQ(fsutil::read_bytes(target).value(), r.saves ? "typed again" : "before");
    // Saved or not, no temporary file is left beside the note.
    EXPECT_EQ(fsutil::list_dir(dir.path)->size(), 1u);
  }
}

// The exchange hands back the version another program renamed in; when that version cannot be
// read (no descriptor left, an I/O error, no memory), it is never written over: it stays at the
// path and the save fails, to be tried again once the look before the save can keep it.
TEST(AtomicReplace, AVersionThatCannotBeReadBackIsNeverWrittenOver) {
  for (int err : {0, EMFILE, EIO, ENOMEM}) {
    SCOPED_TRACE(testing::Message() << "read-back errno " << err);
    bkl_test::TempDir dir;
    const fs::path target = dir.path / "Plan.md";
    ASSERT_TRUE(fsutil::write_plain(target, "the other program's version"));
    Fault read_back(vault::write_faults().read_back, err);
    auto replaced = vault::atomic_replace(target, "typed");
    if (err == 0) {
      ASSERT_TRUE(replaced) << replaced.error().text;
      EXPECT_EQ(*replaced, std::optional<std::string>("the other program's version"));
      EXPECT_EQ(fsutil::read_bytes(target).value(), "typed");
    } else {
      ASSERT_FALSE(replaced) << "returned " << (replaced->has_value() ? **replaced : "none");
      EXPECT_EQ(replaced.error().os_code, err);
      EXPECT_EQ(fsutil::read_bytes(target).value(), "the other program's version");
    }
    EXPECT_EQ(fsutil::list_dir(dir.path)->size(), 1u);
  }
}

namespace {

// Every file of the folder, name to content.
std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> out;
  const auto entries = fsutil::list_dir(dir).value();
  for (const auto& e : entries) out[e.name] = fsutil::read_bytes(dir / e.name).value_or("?");
  return out;
}

}  // namespace

// Another program renames its versions onto the note while our save exchanges, fails to read the
// version it took out of place, and swaps back: the swap back then brings out the version renamed
// in meanwhile, never our own bytes, and that version was never read. In rounds, with the version
// renamed in at a moment of its own each time, every version the other program wrote is still in
// a file of the folder afterwards; our own bytes are left nowhere but at the path.
TEST(AtomicReplace, AVersionRenamedInBeforeTheSwapBackIsNeverUnlinked) {
  struct Row {
    int err;
    int delay_ms;
    int rounds;
  } rows[] = {{EMFILE, 0, 150}, {EIO, 0, 150}, {EIO, 3, 100}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "read-back errno " << r.err << " after " << r.delay_ms << " ms");
    bkl_test::TempDir dir;
    const fs::path target = dir.path / "Plan.md", staged = dir.path / "incoming";
    ASSERT_TRUE(fs::create_directories(staged));
    Fault read_back(vault::write_faults().read_back, r.err);
    Fault delay(vault::write_faults().read_back_delay_ms, r.delay_ms);
    int lost = 0, hit = 0;
    for (int round = 0; round < r.rounds; ++round) {
      for (const auto& [name, bytes] : files_in(dir.path)) {
        if (name != "incoming") fs::remove(dir.path / name);
      }
      ASSERT_TRUE(fsutil::write_plain(target, "the version before"));
      const std::string theirs = "version " + std::to_string(round);
      const fs::path from = staged / "v.md";
      ASSERT_TRUE(fsutil::write_plain(from, theirs));
      std::atomic<bool> go{false}, done{false};
      // The other program's rename lands anywhere from before our exchange to after our swap back.
      const int wait_us = (round * 37) % (r.delay_ms * 1000 + 400);
      std::thread other([&] {
        // From the moment our temporary file appears.
        auto ours_appeared = [&] {
          for (const auto& e : fsutil::list_dir(dir.path).value_or(std::vector<fsutil::DirEntry>{}))
            if (e.name.ends_with(".md.tmp")) return true;
          return false;
        };
        while (!go.load()) {
        }
        while (!done.load() && !ours_appeared()) {
        }
        ::usleep(static_cast<useconds_t>(wait_us));
        ASSERT_EQ(::rename(from.c_str(), target.c_str()), 0);
      });
      go = true;
      auto replaced = vault::atomic_replace(target, "typed");
      done = true;
      other.join();
      EXPECT_FALSE(replaced);
      const auto left = files_in(dir.path);
      bool found = false;
      for (const auto& [name, bytes] : left) {
        found = found || bytes == theirs;
        if (name != "Plan.md") {
          EXPECT_NE(bytes, "typed") << "our temporary was left at " << name;
        }
      }
      lost += !found;
      hit += left.size() > 2;  // the swap back brought a version out: it stayed beside the note
    }
    EXPECT_EQ(lost, 0) << "of " << r.rounds << " versions renamed in, " << lost << " were unlinked";
    std::printf("[rounds] read-back errno %d after %d ms: %d of %d versions came out with the swap back\n", r.err,
                r.delay_ms, hit, r.rounds);
  }
}

// A program that opened the note before our exchange writes to it after our read: its bytes went
// into the file the exchange took out of place. That file is read again, so the version handed
// over to be kept holds them.
TEST(AtomicReplace, AWriteToTheSwappedOutFileAfterItsReadIsHandedOverToo) {
  bkl_test::TempDir dir;
  const fs::path target = dir.path / "Plan.md";
  ASSERT_TRUE(fsutil::write_plain(target, "first line\n"));
  vault::write_faults().after_read = [](const fs::path& swapped_out) {
    ASSERT_TRUE(fsutil::append_bytes(swapped_out, "appended line\n"));
  };
  auto replaced = vault::atomic_replace(target, "typed");
  vault::write_faults().after_read = nullptr;
  ASSERT_TRUE(replaced) << replaced.error().text;
  EXPECT_EQ(*replaced, std::optional<std::string>("first line\nappended line\n"));
  EXPECT_EQ(fsutil::read_bytes(target).value(), "typed");
  EXPECT_EQ(fsutil::list_dir(dir.path)->size(), 1u);
}
