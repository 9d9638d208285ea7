#include <gtest/gtest.h>

#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "bkl_core/git_history.hpp"
#include "bkl_test/unprivileged.hpp"
#include "store_fixture.hpp"

using namespace bkl_core;
using datetime::LocalDateTime;
using store_fixture::read_file;
using store_fixture::TempDir;
using store_fixture::write_file;
namespace fs = std::filesystem;

namespace {

LocalDateTime at(int y, unsigned m, unsigned d, unsigned hh, unsigned mm, unsigned ss, int32_t offset) {
  return LocalDateTime{datetime::days_from_civil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss - offset, 0, offset};
}

// The HEAD commit of the vault's repository, read back through libgit2.
struct Head {
  std::string author;
  std::string message;
  unsigned parents{0};
  int offset_minutes{0};
  std::set<std::string> paths;  // every blob path of the tree
};

int collect(const char* root, const git_tree_entry* entry, void* payload) {
  if (git_tree_entry_type(entry) == GIT_OBJECT_BLOB)
    static_cast<std::set<std::string>*>(payload)->insert(std::string(root) + git_tree_entry_name(entry));
  return 0;
}

std::optional<Head> head_of(const fs::path& vault) {
  git_libgit2_init();
  // The checks read repositories that an unprivileged child made.
  git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);
  git_repository* repo = nullptr;
  if (git_repository_open(&repo, vault.c_str()) != 0) return std::nullopt;
  git_object* obj = nullptr;
  std::optional<Head> out;
  if (git_revparse_single(&obj, repo, "HEAD") == 0) {
    auto* commit = reinterpret_cast<git_commit*>(obj);
    Head h;
    h.author = git_commit_author(commit)->name;
    h.message = git_commit_message(commit);
    h.parents = git_commit_parentcount(commit);
    h.offset_minutes = git_commit_time_offset(commit);
    git_tree* tree = nullptr;
    git_commit_tree(&tree, commit);
    git_tree_walk(tree, GIT_TREEWALK_PRE, collect, &h.paths);
    git_tree_free(tree);
    git_object_free(obj);
    out = h;
  }
  git_repository_free(repo);
  git_libgit2_shutdown();
  return out;
}

}  // namespace

TEST(GitHistory, EnsureRepoAddsTheIgnoreLineOnlyWhenMissing) {
  struct Row { std::optional<std::string> before; std::string after; };
  const Row rows[] = {
      {std::nullopt, ".brisklet/\n"},
      {"node_modules", "node_modules\n.brisklet/\n"},
      {"node_modules\n", "node_modules\n.brisklet/\n"},
      {"  .brisklet/  ", "  .brisklet/  "},
      {"a\r\n.brisklet/\r\n", "a\r\n.brisklet/\r\n"},
      {".brisklet", ".brisklet\n.brisklet/\n"},
      {"/.brisklet/\n", "/.brisklet/\n.brisklet/\n"},
      {"caf\xE9/\n", "caf\xE9/\n.brisklet/\n"},  // not UTF-8: the user's bytes are kept
  };
  for (const auto& r : rows) {
    TempDir d;
    if (r.before) write_file(d / ".gitignore", *r.before);
    auto repo = git_history::ensure_repo(d.path);
    ASSERT_TRUE(repo) << repo.error().text;
    EXPECT_TRUE(fs::is_directory(d / ".git"));
    EXPECT_EQ(read_file(d / ".gitignore"), r.after) << r.before.value_or("<none>");
    EXPECT_FALSE(fs::exists(d / ".gitignore.md.tmp"));
  }
}

TEST(GitHistory, CommitsEverythingOnceThenFollowsDeletions) {
  TempDir d;
  for (const char* n : {"a.md", "b.md", "Work/c.md"}) write_file(d / n, n);
  write_file(d / ".brisklet/settings.json", "{}");
  auto repo = git_history::ensure_repo(d.path);
  ASSERT_TRUE(repo) << repo.error().text;
  auto now = at(2026, 12, 13, 9, 5, 7, 8 * 3600);

  auto made = git_history::commit_all(*repo, now);
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_TRUE(*made);
  auto head = head_of(d.path);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->author, "Brisklet");
  EXPECT_EQ(head->message, "bkl: auto-snapshot 4 files 2026-12-13 09:05:07");
  EXPECT_EQ(head->parents, 0u);
  EXPECT_EQ(head->offset_minutes, 480);
  EXPECT_EQ(head->paths, (std::set<std::string>{".gitignore", "a.md", "b.md", "Work/c.md"}));

  auto again = git_history::commit_all(*repo, now);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again) << "no change, no commit";
  EXPECT_EQ(head_of(d.path)->message, head->message);

  fs::remove(d / "b.md");
  auto later = at(2026, 12, 13, 9, 6, 30, 8 * 3600);
  auto third = git_history::commit_all(*repo, later);
  ASSERT_TRUE(third) << third.error().text;
  EXPECT_TRUE(*third);
  head = head_of(d.path);
  EXPECT_EQ(head->message, "bkl: auto-snapshot 1 files 2026-12-13 09:06:30");
  EXPECT_EQ(head->parents, 1u);
  EXPECT_EQ(head->paths, (std::set<std::string>{".gitignore", "a.md", "Work/c.md"}));
}

// Hidden files and folders (keys, other tools' state) and temporary siblings never enter the
// history, while ".gitignore" itself stays exactly as written.
TEST(GitHistory, HiddenAndTemporaryFilesAreNotCommitted) {
  TempDir d;
  write_file(d / "a.md", "a");
  write_file(d / ".ssh/id_ed25519", "private key");
  write_file(d / ".env", "TOKEN=secret");
  write_file(d / "b.md.tmp", "half written");
  write_file(d / "assets/p.png.part", "half written");
  write_file(d / "assets/p.png", "img");
  auto repo = git_history::ensure_repo(d.path);
  ASSERT_TRUE(repo);
  auto made = git_history::commit_all(*repo, at(2026, 12, 13, 9, 0, 0, 0));
  ASSERT_TRUE(made && *made);
  auto head = head_of(d.path);
  EXPECT_EQ(head->paths, (std::set<std::string>{".gitignore", "a.md", "assets/p.png"}));
  EXPECT_EQ(head->message, "bkl: auto-snapshot 3 files 2026-12-13 09:00:00");
  EXPECT_EQ(read_file(d / ".gitignore"), ".brisklet/\n");
}

TEST(GitHistory, FailedIgnoreUpdateIsAnError) {
  TempDir d;
  fs::create_directories(d / ".gitignore");  // a folder where the file should be
  auto repo = git_history::ensure_repo(d.path);
  ASSERT_FALSE(repo);
  EXPECT_TRUE(repo.error().text.starts_with("gitignore line append failed: ")) << repo.error().text;
}

TEST(GitHistory, CommitDueTable) {
  using namespace std::chrono_literals;
  const auto now = at(2026, 12, 13, 9, 0, 0, 8 * 3600);
  auto ago = [&](int64_t s) { return LocalDateTime{now.unix_secs - s, 0, now.offset_secs}; };
  struct Row {
    bool enabled, changed, in_flight;
    std::optional<LocalDateTime> last;
    bool due;
  };
  const Row rows[] = {
      {true, true, false, std::nullopt, true},
      {true, true, false, ago(59), false},
      {true, true, false, ago(60), true},
      {true, true, false, ago(-3600), true},  // clock set back
      {false, true, false, ago(3600), false},
      {true, true, true, ago(3600), false},
      {true, true, true, std::nullopt, false},
      {true, false, false, ago(3600), false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(git_history::commit_due({r.enabled, r.changed, r.in_flight, r.last}, now, 60s), r.due)
        << r.enabled << r.changed << r.in_flight << (r.last ? r.last->unix_secs - now.unix_secs : 0);
}

// A note file or folder the user cannot read (a locked note, a root-owned lost+found) stops
// no commit: the rest is committed, and what was left out is named. A tracked note that turns
// unreadable keeps its last committed version. Runs without privileges, so the fault holds
// when the tests run as root.
TEST(GitHistory, UnreadableFilesAreLeftOutAndNamed) {
  TempDir d;
  for (const char* n : {"a.md", "b.md", "secret.md", "lost+found/x.md"}) write_file(d / n, n);
  for (const char* n : {"a.md", "b.md"}) ::chmod((d / n).c_str(), 0666);
  // Written an hour ago, as notes are: files changed in the second of the commit are read again
  // by Git's own check of its index, which is no part of this case.
  for (const char* n : {"a.md", "b.md"}) {
    const auto ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(d / n, ago);
  }
  ::chmod((d / "secret.md").c_str(), 0);
  ::chmod((d / "lost+found").c_str(), 0);
  ::chmod(d.path.c_str(), 0777);
  // The vault belongs to the user who runs the program (Git refuses a repository of another).
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(d.path.c_str(), bkl_test::NOBODY, bkl_test::NOBODY), 0);
  }
  auto commit = [&](int minute) {
    return bkl_test::run_unprivileged([&] {
      // The unprivileged user may not look into root's home for its Git settings.
      git_libgit2_init();
      for (int level : {GIT_CONFIG_LEVEL_GLOBAL, GIT_CONFIG_LEVEL_XDG})
        git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, d.path.c_str());
      auto repo = git_history::ensure_repo(d.path);
      if (!repo) return "repo: " + repo.error().text;
      std::vector<std::string> skipped;
      auto made = git_history::commit_all(*repo, at(2026, 12, 13, 9, minute, 0, 0), &skipped);
      if (!made) return "failed: " + made.error().text;
      std::string out = *made ? "committed" : "nothing";
      std::sort(skipped.begin(), skipped.end());
      for (const auto& s : skipped) out += " skipped " + s;
      return out;
    });
  };
  ASSERT_EQ(commit(1), std::optional<std::string>("committed skipped lost+found/ skipped secret.md"));
  ASSERT_TRUE(head_of(d.path));
  EXPECT_EQ(head_of(d.path)->paths, (std::set<std::string>{".gitignore", "a.md", "b.md"}));

  // b.md changes and becomes unreadable; a.md changes too and is committed.
  write_file(d / "b.md", "b changed");
  ::chmod((d / "b.md").c_str(), 0);
  write_file(d / "a.md", "a changed");
  ASSERT_EQ(commit(2), std::optional<std::string>("committed skipped b.md skipped lost+found/ skipped secret.md"));
  ASSERT_TRUE(head_of(d.path));
  EXPECT_EQ(head_of(d.path)->paths, (std::set<std::string>{".gitignore", "a.md", "b.md"}));
}
