#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "bkl_core/fsutil.hpp"
#include "bkl_core/vault.hpp"
#include "bkl_test/temp_dir.hpp"

using namespace bkl_core;
namespace fs = std::filesystem;

TEST(AtomicWrite, TemporaryNameReplacesTheExtension) {
  struct Row { const char* target; const char* tmp; };
  // Plain extension, a non-note extension, no extension, a dot name, and a dotted stem.
  const Row rows[] = {{"v/Plan.md", "v/Plan.md.tmp"},
                      {"v/.brisklet/settings.json", "v/.brisklet/settings.md.tmp"},
                      {"last-version", "last-version.md.tmp"},
                      {"v/.gitignore", "v/.gitignore.md.tmp"},
                      {"desktop-1.layout.json", "desktop-1.layout.md.tmp"}};
  for (const auto& r : rows) EXPECT_EQ(vault::atomic_tmp_path(r.target), fs::path(r.tmp)) << r.target;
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
}
