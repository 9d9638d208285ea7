#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <fmt/core.h>

#include "bkl_core/fsutil.hpp"
#include "bkl_core/vault.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_test/temp_dir.hpp"
#include "bkl_test/unprivileged.hpp"

using namespace bkl_core;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(fsutil::write_plain(p, text));
}

std::set<std::string> rel_paths(const std::vector<vault::ScannedNote>& notes) {
  std::set<std::string> out;
  for (const auto& n : notes) out.insert(n.rel_path.generic_string());
  return out;
}

const vault::ScannedNote* find(const std::vector<vault::ScannedNote>& notes, std::string_view rel) {
  for (const auto& n : notes) {
    if (n.rel_path.generic_string() == rel) return &n;
  }
  return nullptr;
}

model::Note titled(std::string title, std::string id = "3fa9c2") {
  model::Note n;
  n.title = std::move(title);
  n.id = std::move(id);
  return n;
}

}  // namespace

// Hidden files, other extensions, both conflict-copy forms, links, tool folders and short or
// upper-case names are all left out; nested list folders are searched at any depth.
TEST(VaultScan, TakesExactlyTheNoteFiles) {
  bkl_test::TempDir dir;
  const fs::path v = dir.path;
  put(v / "a.md", "A\n");
  put(v / ".hidden.md", "H\n");
  put(v / "b.txt", "B\n");
  put(v / "x.sync-conflict-20260501-123456-ABCDEFG.md", "X\n");
  put(v / "y (conflicted copy 2026-05-01).md", "Y\n");
  put(v / "A.MD", "upper\n");
  put(v / "md", "short\n");
  put(v / ".md", "dot\n");
  put(v / ".git" / "HEAD.md", "git\n");
  put(v / ".brisklet" / "n.md", "state\n");
  put(v / "Work" / "w.md", "W\n");
  put(v / "Work" / "deep" / "d.md", "D\n");
  put(v / "Work" / "assets" / "pic.png", "png");
  put(v / "outside" / "o.md", "O\n");
  fs::create_symlink(v / "a.md", v / "c.md");
  fs::create_directory_symlink(v / "outside", v / "Linked");
  fs::rename(v / "outside", v / ".outside");
  fs::create_directory_symlink(v / ".outside", v / "Linked2");
  put(v / "Plan.md.tmp", "temporary\n");

  auto notes = vault::scan_vault(v);
  ASSERT_TRUE(notes) << notes.error().text;
  EXPECT_EQ(rel_paths(*notes), (std::set<std::string>{"a.md", "Work/w.md", "Work/deep/d.md"}));
}

TEST(VaultScan, HeaderlessNotesGetStablePathIds) {
  bkl_test::TempDir dir;
  put(dir.path / "Work" / "Plan.md", "Plan\nbody\n");
  put(dir.path / "Inbox.md", "---\nid: abc123\n---\nInbox\n");
  for (int round = 0; round < 2; ++round) {
    auto notes = vault::scan_vault(dir.path).value();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(find(notes, "Work/Plan.md")->note.id, "p569f834026f5");
    EXPECT_EQ(find(notes, "Inbox.md")->note.id, "abc123");
  }
  // Moving the file moves its identifier.
  fs::rename(dir.path / "Work" / "Plan.md", dir.path / "Plan.md");
  auto moved = vault::scan_vault(dir.path).value();
  EXPECT_EQ(find(moved, "Plan.md")->note.id, vault::path_id("Plan.md", 0));
  EXPECT_NE(find(moved, "Plan.md")->note.id, "p569f834026f5");
}

TEST(VaultScan, PathIdHashesThePathThenTheAttempt) {
  EXPECT_EQ(vault::path_id("Work/Plan.md", 0), "p569f834026f5");
  EXPECT_EQ(vault::path_id("Work/Plan.md", 1), "pa46e359bd65d");
  // Bytes that are not UTF-8 hash as U+FFFD.
  EXPECT_EQ(vault::path_id("a\xFF.md", 0), vault::path_id("a\xEF\xBF\xBD.md", 0));
}

// An identifier carried by a file is never handed to a header-less file: the header-less one
// moves on to the next attempt.
TEST(VaultScan, SubstituteSkipsIdentifiersInUse) {
  bkl_test::TempDir dir;
  put(dir.path / "Work" / "Plan.md", "Plan\n");
  put(dir.path / "Other.md", "---\nid: p569f834026f5\n---\nOther\n");
  auto notes = vault::scan_vault(dir.path).value();
  EXPECT_EQ(find(notes, "Other.md")->note.id, "p569f834026f5");
  EXPECT_EQ(find(notes, "Work/Plan.md")->note.id, "pa46e359bd65d");
}

// Two files with one identifier: the first in path order ("Work/b.md" before "Work.md", by
// components) keeps it, the other gets its path id, so both notes stay visible.
TEST(VaultScan, DuplicateIdentifierGoesToTheFirstFileInPathOrder) {
  bkl_test::TempDir dir;
  put(dir.path / "Work.md", "---\nid: same01\n---\nOne\n");
  put(dir.path / "Work" / "b.md", "---\nid: same01\n---\nTwo\n");
  put(dir.path / "z.md", "---\nid: same01\n---\nThree\n");
  for (int round = 0; round < 2; ++round) {
    auto notes = vault::scan_vault(dir.path).value();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(find(notes, "Work/b.md")->note.id, "same01");
    EXPECT_EQ(find(notes, "Work.md")->note.id, vault::path_id("Work.md", 0));
    EXPECT_EQ(find(notes, "z.md")->note.id, vault::path_id("z.md", 0));
  }
}

TEST(VaultScan, SkipsUnreadableFilesAndFlagsDamagedHeaders) {
  bkl_test::TempDir dir;
  put(dir.path / "ok.md", "OK\n");
  put(dir.path / "latin1.md", "caf\xE9\n");
  put(dir.path / "bad.md", "---\nbad: [\n---\nSalvaged\n");
  auto notes = vault::scan_vault(dir.path).value();
  EXPECT_EQ(rel_paths(notes), (std::set<std::string>{"ok.md", "bad.md"}));
  EXPECT_TRUE(find(notes, "bad.md")->lenient);
  EXPECT_FALSE(find(notes, "ok.md")->lenient);
  EXPECT_FALSE(find(notes, "bad.md")->note.id.empty());
}

TEST(VaultScan, MissingVaultFails) {
  bkl_test::TempDir dir;
  auto r = vault::scan_vault(dir.path / "gone");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_code, ENOENT);
}

std::string describe(const std::vector<vault::ScannedNote>& notes, const std::vector<vault::ScanProblem>& problems) {
  std::set<std::string> lines;
  for (const auto& n : notes) lines.insert("note " + n.rel_path.generic_string());
  for (const auto& p : problems) lines.insert(fmt::format("problem {} {} {}", int(p.kind), p.rel_path, p.reason));
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A folder or a note file that cannot be read is left out and named; the rest of the vault
// loads. Only the root failing fails the scan. The scan runs without privileges, so the fault
// holds when the tests run as root.
TEST(VaultScan, UnreadableFolderAndFileAreNamedAndTheRestLoads) {
  bkl_test::TempDir dir;
  put(dir.path / "a.md", "A\n");
  put(dir.path / "Work" / "w.md", "W\n");
  put(dir.path / "Work" / "secret.md", "S\n");
  put(dir.path / "lost+found" / "l.md", "L\n");
  for (const auto* p : {"", "Work", "lost+found"}) ASSERT_EQ(::chmod((dir.path / p).c_str(), 0755), 0);
  for (const auto* p : {"a.md", "Work/w.md"}) ASSERT_EQ(::chmod((dir.path / p).c_str(), 0644), 0);
  ASSERT_EQ(::chmod((dir.path / "Work" / "secret.md").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir.path / "lost+found").c_str(), 0), 0);
  auto got = bkl_test::run_unprivileged([&] {
    std::vector<vault::ScanProblem> problems;
    auto r = vault::scan_vault(dir.path, &problems);
    if (!r) return "failed: " + r.error().text;
    return describe(*r, problems);
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got,
            "note Work/w.md\n"
            "note a.md\n"
            "problem 0 lost+found Permission denied (os error 13)\n"
            "problem 1 Work/secret.md Permission denied (os error 13)\n");

  // The root itself unreadable: the vault is not there, and the scan says so.
  ASSERT_EQ(::chmod(dir.path.c_str(), 0), 0);
  auto root = bkl_test::run_unprivileged([&] {
    auto r = vault::scan_vault(dir.path);
    return r ? std::string("loaded") : fmt::format("failed {}", r.error().os_code);
  });
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, fmt::format("failed {}", EACCES));
}

// Files the scan cannot decode are named with what they are: other encodings, UTF-16 (with
// its mark), NUL bytes, and a note file whose name is not UTF-8. Text files load.
TEST(VaultScan, UndecodableFilesAreNamed) {
  bkl_test::TempDir dir;
  put(dir.path / "ok.md", "\xEF\xBB\xBFWith a UTF-8 mark\n");
  put(dir.path / "latin1.md", "caf\xE9\n");
  put(dir.path / "utf16.md", std::string("\xFF\xFEH\0i\0", 6));
  put(dir.path / "nul.md", std::string("Title\n\0\0binary", 15));
  put(dir.path / "bad\xFFname.md", "Name\n");
  put(dir.path / "bad\xFFname.png", "not a note");
  std::vector<vault::ScanProblem> problems;
  auto notes = vault::scan_vault(dir.path, &problems);
  ASSERT_TRUE(notes);
  EXPECT_EQ(describe(*notes, problems),
            "note ok.md\n"
            "problem 2 latin1.md not UTF-8 text\n"
            "problem 2 nul.md NUL bytes\n"
            "problem 2 utf16.md UTF-16 text\n"
            "problem 3 bad\xEF\xBF\xBDname.md file name is not UTF-8\n");
}

TEST(VaultScan, ScanDirGivesPathsRelativeToTheRoot) {
  bkl_test::TempDir dir;
  put(dir.path / "Work" / "deep" / "d.md", "D\n");
  std::vector<vault::ScannedNote> out;
  ASSERT_TRUE(vault::scan_dir(dir.path, dir.path / "Work", out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].rel_path.generic_string(), "Work/deep/d.md");
}

// Titles cover: spaces and forbidden characters dropped, emoji and non-ASCII punctuation
// dropped, nothing left, the 40-character cut on CJK text, leading dots, and both
// conflict-copy markers.
TEST(VaultNaming, SanitizeTitle) {
  const std::string fifty_cjk = [] {
    std::string s;
    for (int k = 0; k < 50; ++k) s += (k < 40 ? "字" : "尾");
    return s;
  }();
  std::string forty_cjk;
  for (int k = 0; k < 40; ++k) forty_cjk += "字";
  struct Row { std::string title; std::string stem; };
  const Row rows[] = {
      {"Call the dentist", "Callthedentist"},
      {"a/b:c", "abc"},
      {"\"*<>?\\|x", "x"},
      {"📅 2026", "2026"},
      {"  ", "未命名"},
      {"🔔", "未命名"},
      {"", "未命名"},
      {"会议，记录。", "会议记录"},
      {"tab\there\x01", "tabhere"},
      {fifty_cjk, forty_cjk},
      {".hidden", "hidden"},
      {"... .x", "x"},
      {"...", "未命名"},
      {"a.b", "a.b"},
      {"x.sync-conflict-1", "xsync-conflict-1"},
      {"x..sync-conflict-", "xsync-conflict-"},
      {"y (conflicted copy 1)", "y(conflictedcopy1)"},
  };
  for (const auto& r : rows) {
    std::string stem = vault::sanitize_title(titled(r.title));
    EXPECT_EQ(stem, r.stem) << r.title;
    std::string name = vault::note_filename(titled(r.title), 2026, 5, 1, vault::DatePrefix::No);
    EXPECT_TRUE(vault::is_note_file(name) && name.front() != '.') << name;
  }
}

TEST(VaultNaming, NoteFilename) {
  struct Row { std::string title; std::string id; int32_t y; uint32_t m; uint32_t d; bool dated; std::string name; };
  const Row rows[] = {
      {"Call the dentist", "3fa9c2", 2026, 5, 1, false, "Callthedentist.md"},
      {"Call the dentist", "3fa9c2", 2026, 5, 1, true, "2026-05-01_Callthedentist.3fa9c2.md"},
      {"x", "3fa9c2", 2026, 5, 5, true, "2026-05-05_x.3fa9c2.md"},
      {"", "abc", 987, 12, 31, true, "0987-12-31_未命名.abc.md"},
      {"x", "abc", 12026, 1, 2, true, "12026-01-02_x.abc.md"},
      // An identifier from a foreign file never adds a folder separator to the name.
      {"x", "../../etc", 2026, 5, 1, true, "2026-05-01_x.etc.md"},
      // Nor does it make the name a conflict copy, which the scan would pass over.
      {"x", "sync-conflict-1", 2026, 5, 1, true, "2026-05-01_xsync-conflict-1.md"},
      {"x", "a.sync-conflict-b", 2026, 5, 1, true, "2026-05-01_x.async-conflict-b.md"},
      {"x", "a...sync-conflict-.sync-conflict-b", 2026, 5, 1, true, "2026-05-01_x.async-conflict-sync-conflict-b.md"},
  };
  for (const auto& r : rows) {
    std::string name = vault::note_filename(titled(r.title, r.id), r.y, r.m, r.d, r.dated ? vault::DatePrefix::Yes : vault::DatePrefix::No);
    EXPECT_EQ(name, r.name) << r.title;
    EXPECT_TRUE(vault::is_note_file(name)) << name;
  }
}

// Identifiers of imported files can be of any length: the name stays within the 255 bytes a
// file name may have, is cut on a character boundary, and is still a note file the scan takes.
TEST(VaultNaming, LongIdentifiersKeepTheNameWithinTheFileNameLimit) {
  std::string markers;
  for (int i = 0; i < 2000; ++i) markers += ".sync-conflict-";
  std::string cjk;
  for (int i = 0; i < 300; ++i) cjk += "\xE7\xA5\xA8";
  const std::string fifty_cjk = cjk.substr(0, 150);
  for (const std::string& id : {std::string(1000, 'a'), cjk, markers, "x" + markers}) {
    for (const std::string& title : {std::string("t"), fifty_cjk}) {
      std::string name = vault::note_filename(titled(title, id), 2026, 5, 1, vault::DatePrefix::Yes);
      EXPECT_LE(name.size(), 255u) << id.substr(0, 20);
      EXPECT_GT(name.size(), 100u) << id.substr(0, 20);
      EXPECT_TRUE(vault::is_note_file(name)) << name;
      EXPECT_TRUE(utf8::is_valid(name)) << name;
    }
  }
}
