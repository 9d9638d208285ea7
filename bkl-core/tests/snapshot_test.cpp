#include <gtest/gtest.h>

#include <fmt/core.h>
#include <minizip/unzip.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "bkl_core/snapshot.hpp"
#include "test_util.hpp"
#include "bkl_test/unprivileged.hpp"
#include "store_fixture.hpp"

using namespace bkl_core;
using datetime::LocalDateTime;
using store_fixture::read_file;
using store_fixture::TempDir;
using store_fixture::write_file;
namespace fs = std::filesystem;

namespace {
using bkl_state_test::at;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}
}  // namespace

TEST(Snapshot, FirstCallOfTheDayWritesOnce) {
  TempDir d;
  write_file(d / "a.md", "a");
  // 00:30 local on New Year's day is still the previous day in UTC.
  auto now = at(2027, 1, 1, 0, 30, 8 * 3600);
  EXPECT_EQ(snapshot::day_of(now), "20270101");
  auto first = snapshot::snapshot_daily(d.path, now, 14);
  ASSERT_TRUE(first) << first.error().text;
  fs::path expected = d / ".brisklet/snapshots/snap-20270101.zip";
  EXPECT_EQ(*first, expected);
  EXPECT_TRUE(fs::is_regular_file(expected));
  auto size = fs::file_size(expected);

  write_file(d / "b.md", "b");
  auto second = snapshot::snapshot_daily(d.path, at(2027, 1, 1, 23, 59, 8 * 3600), 14);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, std::nullopt);
  EXPECT_EQ(fs::file_size(expected), size) << "today's snapshot is never rewritten";
  EXPECT_EQ(names_in(d / ".brisklet/snapshots"), std::set<std::string>{"snap-20270101.zip"});
}

TEST(Snapshot, PrunesOldestDatedSnapshotsAndKeepsOtherFiles) {
  TempDir d;
  fs::path folder = d / ".brisklet/snapshots";
  for (int day = 1; day <= 15; ++day) write_file(folder / fmt::format("snap-202612{:02}.zip", day), "old");
  write_file(folder / "notes.zip", "user file");
  write_file(folder / "snap-20261201.zip.part", "not counted");
  auto r = snapshot::snapshot_daily(d.path, at(2026, 12, 20, 9, 0, 0), 14);
  ASSERT_TRUE(r) << r.error().text;
  auto names = names_in(folder);
  EXPECT_FALSE(names.contains("snap-20261201.zip"));
  EXPECT_FALSE(names.contains("snap-20261202.zip"));
  EXPECT_TRUE(names.contains("snap-20261203.zip"));
  EXPECT_TRUE(names.contains("snap-20261220.zip"));
  EXPECT_TRUE(names.contains("notes.zip"));
  EXPECT_TRUE(names.contains("snap-20261201.zip.part"));
  EXPECT_EQ(names.size(), 14u + 2u);

  // "snap-old.zip" sorts after every date, so it counts as the newest.
  write_file(folder / "snap-old.zip", "x");
  ASSERT_TRUE(snapshot::prune(folder, 3));
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"snap-20261215.zip", "snap-20261220.zip", "snap-old.zip",
                                                      "notes.zip", "snap-20261201.zip.part"}));
}

// A failed export leaves nothing under today's name, prunes nothing, and the next check of
// the same day tries again.
TEST(Snapshot, FailedExportDoesNotBlockTheDay) {
  TempDir d;
  write_file(d / "a.md", "a");
  fs::path folder = d / ".brisklet/snapshots";
  for (int day = 1; day <= 3; ++day) write_file(folder / fmt::format("snap-202612{:02}.zip", day), "old");
  // A non-empty folder at the temporary name makes the archive impossible to create.
  write_file(folder / "snap-20261220.zip.part/blocker", "x");
  auto now = at(2026, 12, 20, 9, 0, 0);
  auto failed = snapshot::snapshot_daily(d.path, now, 1);
  EXPECT_FALSE(failed);
  EXPECT_FALSE(fs::exists(folder / "snap-20261220.zip"));
  EXPECT_TRUE(fs::exists(folder / "snap-20261201.zip")) << "a failed export prunes nothing";
  EXPECT_TRUE(snapshot::should_snapshot(folder, now));

  fs::remove_all(folder / "snap-20261220.zip.part");
  auto retried = snapshot::snapshot_daily(d.path, now, 1);
  ASSERT_TRUE(retried) << retried.error().text;
  EXPECT_EQ(*retried, folder / "snap-20261220.zip");
  EXPECT_EQ(names_in(folder), std::set<std::string>{"snap-20261220.zip"});
}

TEST(Snapshot, SnapshotFolderThatCannotBeCreatedIsAnError) {
  TempDir d;
  write_file(d / ".brisklet", "a file, not a folder");
  EXPECT_FALSE(snapshot::snapshot_daily(d.path, at(2026, 12, 20, 9, 0, 0), 14));
}

// Links in the vault are not followed (a loop must not hang the walk), and a link planted at
// the temporary name (a synced vault can carry one) is replaced, never written through.
TEST(Snapshot, NeverFollowsOrWritesThroughLinks) {
  TempDir d;
  TempDir outside;
  write_file(d / "a.md", "a");
  write_file(outside / "victim.txt", "keep me");
  write_file(outside / "secret.md", "secret");
  fs::create_directory_symlink(d.path, d / "loop");
  fs::create_symlink(outside / "secret.md", d / "secret.md");
  fs::path folder = d / ".brisklet/snapshots";
  fs::create_directories(folder);
  fs::create_symlink(outside / "victim.txt", folder / "snap-20261220.zip.part");

  auto r = snapshot::snapshot_daily(d.path, at(2026, 12, 20, 9, 0, 0), 14);
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_EQ(*r, folder / "snap-20261220.zip");
  EXPECT_EQ(read_file(outside / "victim.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(r->value()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "snap-20261220.zip.part")));

  unzFile uf = unzOpen64(r->value().c_str());
  ASSERT_NE(uf, nullptr);
  unz_global_info64 info{};
  ASSERT_EQ(unzGetGlobalInfo64(uf, &info), UNZ_OK);
  EXPECT_EQ(info.number_entry, 1u);
  ASSERT_EQ(unzLocateFile(uf, "a.md", 1), UNZ_OK);
  unzClose(uf);
}

// A note or folder the user may not read (a locked note, a root-owned lost+found) is left out
// of the day's snapshot and named; everything else is in it. Runs without privileges, so the
// fault holds when the tests run as root.
TEST(Snapshot, UnreadableFilesAreLeftOutAndNamed) {
  TempDir d;
  for (const char* n : {"a.md", "secret.md", "Work/w.md", "lost+found/x.md"}) write_file(d / n, n);
  for (const char* n : {"a.md", "Work/w.md"}) ::chmod((d / n).c_str(), 0644);
  ::chmod((d / "Work").c_str(), 0755);
  ::chmod((d / "secret.md").c_str(), 0);
  ::chmod((d / "lost+found").c_str(), 0);
  ::chmod(d.path.c_str(), 0777);
  auto got = bkl_test::run_unprivileged([&] {
    std::vector<std::string> unreadable;
    auto r = snapshot::snapshot_daily(d.path, at(2026, 12, 20, 9, 0, 0), 14, &unreadable);
    if (!r) return "failed: " + r.error().text;
    std::sort(unreadable.begin(), unreadable.end());
    std::string out = *r ? "written" : "none";
    for (const auto& u : unreadable) out += " left out " + u;
    return out;
  });
  EXPECT_EQ(got, std::optional<std::string>("written left out lost+found/ left out secret.md"));
  std::set<std::string> entries;
  unzFile z = unzOpen64((d / ".brisklet/snapshots/snap-20261220.zip").c_str());
  ASSERT_NE(z, nullptr);
  for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
    char name[256];
    unzGetCurrentFileInfo64(z, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
    entries.insert(name);
  }
  unzClose(z);
  EXPECT_EQ(entries, (std::set<std::string>{"a.md", "Work/w.md"}));
}
