#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
