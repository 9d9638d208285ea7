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
