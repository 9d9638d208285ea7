#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <atomic>
#include <barrier>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "bkl_core/clock.hpp"
#include "bkl_core/conflicts.hpp"
#include "bkl_core/md.hpp"
#include "bkl_core/merge.hpp"
#include "test_util.hpp"

using bkl_core::clock::ManualClock;
using bkl_core::conflicts::ConflictCounts;
using bkl_core::conflicts::resolve_conflicts;
using bkl_core::datetime::LocalDateTime;
using bkl_core::merge::merge_notes;
using bkl_core::model::Note;
using bkl_state_test::slurp;
using bkl_state_test::spit;
using bkl_test::TempDir;
namespace fs = std::filesystem;

namespace {

// 2026-05-01 10:15:02 UTC; the tests run with TZ=UTC0 so this is also the local time.
constexpr int64_t MAY1_101502 = 1777630502;
constexpr int64_t DAY = 86400;

Note note(std::string id, std::string title, int64_t title_stamp) {
  Note n;
  n.id = std::move(id);
  n.title = std::move(title);
  n.body = "body";
  n.stamps = {title_stamp, 10, 10, 10};
  n.pinned = false;
  return n;
}

void write_note(const fs::path& p, const Note& n) { spit(p, bkl_core::md::to_md(n)); }

Note read_note(const fs::path& p) { return bkl_core::md::parse_md_lenient_flagged(slurp(p)).first; }

// Removes `depth` folders named `name`, each inside the one before, starting in `parent`.
void remove_chain(int parent, const std::string& name, int depth) {
  if (depth == 0) return;
  int child = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (child < 0) return;
  remove_chain(child, name, depth - 1);
  ::close(child);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

struct Fixture {
  bkl_state_test::ScopedTz tz{"UTC0"};
  TempDir tmp;
  ManualClock clock = ManualClock::at_unix(MAY1_101502);
  fs::path vault() const { return tmp.path; }
  fs::path archive() const { return tmp.path / ".brisklet/conflicts"; }
};

}  // namespace

TEST(MergeNotes, StampedFieldsTakeTheNewerSideTiesKeepTheFirst) {
  Note main = note("n1", "A", 100);
  Note copy = note("n1", "B", 200);
  auto m = merge_notes(main, copy);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "B");
  EXPECT_EQ(m->stamps.title, 200);
  EXPECT_EQ(merge_notes(note("n1", "A", 100), note("n1", "B", 100))->title, "A");

  // A later clearing of the due time wins over an older due time.
  main.due = LocalDateTime{MAY1_101502, 0, 0};
  main.stamps.due = 50;
  copy.due.reset();
  copy.stamps.due = 60;
  m = merge_notes(main, copy);
  EXPECT_EQ(m->due, std::nullopt);
  EXPECT_EQ(m->stamps.due, 60);
  EXPECT_EQ(m->stamps.body, 10);

  // The done time and body go with their stamps, independently of the title.
  main.done = LocalDateTime{MAY1_101502, 0, 0};
  main.stamps.done = 70;
  copy.body = "newer body";
  copy.stamps.body = 90;
  m = merge_notes(main, copy);
  EXPECT_EQ(m->done, main.done);
  EXPECT_EQ(m->body, "newer body");
}

TEST(MergeNotes, UnstampedFields) {
  // Each row: first colour, second colour, merged colour.
  struct Row {
    std::optional<std::string> first, second, merged;
  };
  const Row rows[] = {{std::nullopt, "mint", "mint"}, {"pink", "mint", "pink"}, {std::nullopt, std::nullopt, std::nullopt}};
  for (const auto& r : rows) {
    Note a = note("n", "t", 1), b = note("n", "t", 1);
    a.color = r.first;
    b.color = r.second;
    a.repeat = r.second;
    b.repeat = r.first;
    auto m = merge_notes(a, b);
    EXPECT_EQ(m->color, r.merged);
    EXPECT_EQ(m->repeat, r.second ? r.second : r.first);
  }
  Note a = note("n", "t", 1), b = note("n", "t", 1);
  b.pinned = true;
  a.follow_spaces = true;
  auto m = merge_notes(a, b);
  EXPECT_TRUE(m->pinned);
  EXPECT_TRUE(m->follow_spaces);

  auto bad = merge_notes(note("x", "t", 1), note("y", "t", 1));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text.find("x"), std::string::npos);
  EXPECT_NE(bad.error().text.find("y"), std::string::npos);
}

TEST(ResolveConflicts, CleanVaultCreatesNothing) {
  Fixture f;
  write_note(f.vault() / "a.md", note("n1", "A", 1));
  auto r = resolve_conflicts(f.vault(), f.clock.as_clock());
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, (ConflictCounts{0, 0}));
  EXPECT_FALSE(fs::exists(f.vault() / ".brisklet"));
}

TEST(ResolveConflicts, CopyMergesIntoTheNoteOfItsOwnFolder) {
  Fixture f;
  write_note(f.vault() / "Plan.md", note("n1", "Root", 100));
  write_note(f.vault() / "Work/Plan.md", note("n1", "Work", 100));
  const std::string copy_name = "Plan.sync-conflict-20260501-101500-ABCDEFG.md";
  write_note(f.vault() / "Work" / copy_name, note("n1", "Newer", 200));

  auto r = resolve_conflicts(f.vault(), f.clock.as_clock());
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, (ConflictCounts{1, 1}));
  EXPECT_EQ(read_note(f.vault() / "Work/Plan.md").title, "Newer");
  EXPECT_EQ(read_note(f.vault() / "Plan.md").title, "Root");
  EXPECT_FALSE(fs::exists(f.vault() / "Work" / copy_name));
  EXPECT_TRUE(fs::exists(f.archive() / ("20260501_101502_" + copy_name)));

  // The next pass finds nothing left to do.
  EXPECT_EQ(*resolve_conflicts(f.vault(), f.clock.as_clock()), (ConflictCounts{0, 0}));
}

TEST(ResolveConflicts, CopyWithoutAFolderMateMergesIntoTheNoteElsewhere) {
  Fixture f;
  write_note(f.vault() / "Work/Plan.md", note("n1", "Old", 100));
  write_note(f.vault() / "Plan (conflicted copy 2026-05-01).md", note("n1", "New", 300));
  EXPECT_EQ(*resolve_conflicts(f.vault(), f.clock.as_clock()), (ConflictCounts{1, 1}));
  EXPECT_EQ(read_note(f.vault() / "Work/Plan.md").title, "New");
}

TEST(ResolveConflicts, UnmatchedCopiesAreArchivedWithCountersOnClashes) {
  Fixture f;
  const std::string name = "Plan (conflicted copy 2026-05-01).md";
  spit(f.vault() / name, "no header at all\n");                      // no identifier
  write_note(f.vault() / "Work" / name, note("orphan", "O", 1));     // no main note
  spit(f.vault() / "List" / ("x.sync-conflict-1.md"), "\xff\xfe");  // not text
  spit(f.vault() / ".hidden/y.sync-conflict-1.md", "ignored");       // hidden folders are not walked
  spit(f.vault() / "\xff.sync-conflict-2.md", "name is not text");   // archived under a stand-in name

  auto r = resolve_conflicts(f.vault(), f.clock.as_clock());
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, (ConflictCounts{0, 4}));
  auto first = f.archive() / ("20260501_101502_" + name);
  auto second = f.archive() / ("20260501_101502_" + name + ".1");
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_EQ(slurp(f.archive() / "20260501_101502_x.sync-conflict-1.md"), "\xff\xfe");
  EXPECT_TRUE(fs::exists(f.vault() / ".hidden/y.sync-conflict-1.md"));
  EXPECT_EQ(slurp(f.archive() / "20260501_101502_conflict.md"), "name is not text");
}

TEST(ResolveConflicts, PurgesArchivedFilesAfter31Days) {
  Fixture f;
  auto seed = [&] {
    spit(f.archive() / "20260401_000000_x.md", "old");
    spit(f.archive() / "notes.txt", "keep");
    spit(f.archive() / "20260230_000000_bad-date.md", "keep");
    fs::create_directories(f.archive() / "20200101_x");
  };
  seed();
  // 1 May is 30 days after 1 April: kept.
  f.clock.set_unix(MAY1_101502);
  ASSERT_TRUE(resolve_conflicts(f.vault(), f.clock.as_clock()));
  EXPECT_TRUE(fs::exists(f.archive() / "20260401_000000_x.md"));

  // 2 May is 31 days after: deleted; the rest stays.
  f.clock.set_unix(MAY1_101502 - 10 * 3600 + DAY);  // 2 May, 00:15:02
  ASSERT_TRUE(resolve_conflicts(f.vault(), f.clock.as_clock()));
  EXPECT_FALSE(fs::exists(f.archive() / "20260401_000000_x.md"));
  EXPECT_TRUE(fs::exists(f.archive() / "notes.txt"));
  EXPECT_TRUE(fs::exists(f.archive() / "20260230_000000_bad-date.md"));
  EXPECT_TRUE(fs::is_directory(f.archive() / "20200101_x"));
}

// Dated photos in a folder that a link in the vault points to are not archived copies.
TEST(ResolveConflicts, PurgeNeverFollowsALinkedFolder) {
  for (const char* link : {".brisklet", ".brisklet/conflicts"}) {
    Fixture f;
    const fs::path outside = f.tmp.path / "outside";
    const fs::path target = std::string(link) == ".brisklet" ? outside : outside / "conflicts";
    spit(outside / "conflicts" / "20200101_120000.jpg", "photo");
    fs::create_directories(f.vault() / "v" / fs::path(link).parent_path());
    fs::create_directory_symlink(target, f.vault() / "v" / link);
    ASSERT_TRUE(resolve_conflicts(f.vault() / "v", f.clock.as_clock())) << link;
    EXPECT_EQ(slurp(outside / "conflicts" / "20200101_120000.jpg"), "photo") << link;
  }
}

TEST(ResolveConflicts, SalvagedSideKeepsTheMainFilesOriginalBytes) {
  Fixture f;
  // A main note whose header no longer reads (a stray bracket) but still names its id.
  const std::string damaged = "---\nid: n1\npinned: [\n---\nHand edited\nkeep me\n";
  spit(f.vault() / "Plan.md", damaged);
  write_note(f.vault() / "Plan.sync-conflict-20260501-000000-AAAAAAA.md", note("n1", "From copy", 500));
  ASSERT_TRUE(bkl_core::md::parse_md_lenient_flagged(damaged).second);

  auto r = resolve_conflicts(f.vault(), f.clock.as_clock());
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, (ConflictCounts{1, 1}));
  EXPECT_EQ(read_note(f.vault() / "Plan.md").title, "From copy");
  EXPECT_EQ(slurp(f.archive() / "20260501_101502_Plan.md"), damaged);
}

// A sub-folder that cannot be listed is passed over (the vault scan names it) and the rest is
// resolved; a vault root that cannot be listed stops the resolution.
TEST(ResolveConflicts, UnlistableSubfolderIsPassedOverAndAMissingRootFails) {
  Fixture f;
  auto gone = resolve_conflicts(f.vault() / "gone", f.clock.as_clock());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().os_code, ENOENT);
  // Folders nested past the longest path the system opens: listing the deepest one fails,
  // whoever runs the test.
  int dir = ::open(f.vault().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  const std::string name(200, 'd');
  for (int depth = 0; depth < 24; ++depth) {
    ASSERT_EQ(::mkdirat(dir, name.c_str(), 0700), 0);
    int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    ASSERT_GE(next, 0);
    dir = next;
  }
  ::close(dir);
  auto r = resolve_conflicts(f.vault(), f.clock.as_clock());
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->archived, 0u);

  // Its full paths cannot be named, so the nest is removed through descriptors.
  int root = ::open(f.vault().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  remove_chain(root, name, 24);
  ::close(root);
  EXPECT_FALSE(fs::exists(f.vault() / name));
}

TEST(ResolveConflicts, CollectSortsNotesFromCopiesAndSkipsWhatTheScanSkips) {
  Fixture f;
  write_note(f.vault() / "a.md", note("n1", "A", 1));
  write_note(f.vault() / "Work/deep/b.md", note("n2", "B", 1));
  spit(f.vault() / "Work/b (conflicted copy 2026-05-01).md", "x");
  spit(f.vault() / "bad.md", "\xff");             // not text: skipped
  spit(f.vault() / "notes.txt", "x");             // not a note
  spit(f.vault() / ".brisklet/c.sync-conflict-1.md", "archived copies are not walked");
  fs::create_symlink(f.vault() / "a.md", f.vault() / "link.md");
  fs::create_directory_symlink(f.vault() / "Work", f.vault() / "Loop");

  std::vector<bkl_core::conflicts::MainNote> mains;
  std::vector<fs::path> copies;
  ASSERT_TRUE(bkl_core::conflicts::collect(f.vault(), mains, copies));
  std::map<std::string, fs::path> by_id;
  for (const auto& m : mains) by_id[m.id] = m.path;
  EXPECT_EQ(by_id, (std::map<std::string, fs::path>{{"n1", f.vault() / "a.md"}, {"n2", f.vault() / "Work/deep/b.md"}}));
  EXPECT_EQ(copies, (std::vector<fs::path>{f.vault() / "Work/b (conflicted copy 2026-05-01).md"}));

  // Without a copy nothing is merged, and the notes are not read for their ids.
  mains.clear();
  copies.clear();
  ASSERT_TRUE(bkl_core::conflicts::collect(f.vault() / "Work/deep", mains, copies));
  EXPECT_TRUE(mains.empty());
  EXPECT_TRUE(copies.empty());
}

namespace {

// The process id of a process that has ended.
pid_t ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

// Temporary files of a run that was killed before its rename: ours (a note's stem, the writer's
// process id and serial) are removed once their process is gone, and text they hold that the
// note does not goes to the conflicts archive first; files of a live process and other
// programs' files stay as they are.
TEST(LeftTemporaries, DeadRunsFilesAreKeptWhereNeededAndRemoved) {
  Fixture f;
  const fs::path v = f.tmp.path;
  const std::string dead = std::to_string(ended_pid()), live = std::to_string(::getpid());
  const std::string note_text = bkl_core::md::to_md(note("n1", "N1", 1));
  spit(v / "n1.md", note_text);
  spit(v / "Work/n2.md", bkl_core::md::to_md(note("n2", "N2", 1)));
  struct Case {
    std::string rel;
    std::string text;
    bool stays;
    bool archived;  // its text is in the conflicts archive afterwards
  };
  const Case cases[] = {
      {"n1." + dead + "-6.md.tmp", note_text, false, false},                      // what the note holds
      {"n1." + dead + "-7.md.tmp", note_text + "typed before the kill\n", false, true},
      {"Work/n2." + dead + "-1.md.tmp", "list note text not in the note\n", false, true},
      {"gone." + dead + "-2.md.tmp", "a new note never renamed\n", false, true},
      {"n1." + dead + "-8.md.tmp", "", false, false},                             // nothing written yet
      {".brisklet/settings." + dead + "-3.md.tmp", "{\"theme\": ", false, false},  // our own state
      {"n1." + live + "-9.md.tmp", "a live writer's text\n", true, false},
      {"n1.md.tmp", "another program\n", true, false},
      {".syncthing.n1.md.tmp", "a sync tool\n", true, false},
      {"n1." + dead + ".md.tmp", "no serial\n", true, false},
      {"n1." + dead + "-x.md.tmp", "no number\n", true, false},
      {"n1." + dead + "-4.txt.tmp", "another ending\n", true, false},
  };
  for (const auto& c : cases) spit(v / c.rel, c.text);
  fs::create_symlink(v / "n1.md", v / ("link." + dead + "-5.md.tmp"));

  auto kept = bkl_core::conflicts::clear_left_temporaries(v, LocalDateTime::from_unix_utc(MAY1_101502));
  ASSERT_TRUE(kept) << kept.error().text;
  std::string archive;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(v / ".brisklet" / "conflicts", ec)) {
    archive += slurp(e.path()) + "\n---\n";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    EXPECT_EQ(fs::exists(v / c.rel), c.stays);
    if (c.stays) {
      EXPECT_EQ(slurp(v / c.rel), c.text);
    }
    if (c.archived) {
      EXPECT_NE(archive.find(c.text), std::string::npos) << archive;
    }
  }
  EXPECT_EQ(kept->size(), 3u);
  EXPECT_EQ(archive.find("a live writer's text"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(v / ("link." + dead + "-5.md.tmp")));
  EXPECT_EQ(slurp(v / "n1.md"), note_text);
}

// Two keepers of one note in the same second (the start-up clearing of left temporaries on the
// scan thread, a save on the writer thread; or notes of one name in two lists) each get a file
// of their own, in the vault's archive and in the configuration root's "kept" folder alike.
TEST(KeepOutside, TwoKeepersInOneSecondNeverShareAFile) {
  for (const bool archive_refuses : {false, true}) {
    SCOPED_TRACE(archive_refuses ? "kept in the configuration root" : "kept in the vault's archive");
    Fixture f;
    TempDir config;
    bkl_test::EnvGuard env("BKL_CONFIG_DIR", config.path.string());
    // A conflicts folder that is a link out of the vault refuses everything.
    if (archive_refuses) {
      fs::create_directories(f.vault() / ".brisklet");
      fs::create_directory_symlink(config.path / "elsewhere", f.archive());
    }
    const fs::path note_file = f.vault() / "Plan.md";
    const auto now = LocalDateTime::from_unix_utc(MAY1_101502);
    constexpr int ROUNDS = 300;
    std::barrier start(2);
    std::atomic<int> failed{0};
    auto keeper = [&](const char* who) {
      for (int round = 0; round < ROUNDS; ++round) {
        start.arrive_and_wait();
        const std::string bytes = fmt::format("{} version {}\n", who, round);
        if (!bkl_core::conflicts::keep_outside_bytes(f.vault(), note_file, bytes, now)) ++failed;
      }
    };
    std::thread a(keeper, "scan"), b(keeper, "writer");
    a.join();
    b.join();
    EXPECT_EQ(failed.load(), 0);
    std::set<std::string> versions;
    const fs::path place = archive_refuses ? config.path / "kept" : f.archive();
    for (const auto& e : fs::directory_iterator(place)) versions.insert(slurp(e.path()));
    EXPECT_EQ(versions.size(), size_t(2 * ROUNDS)) << "lost: " << 2 * ROUNDS - int(versions.size());
  }
}
