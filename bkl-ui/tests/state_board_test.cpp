#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "bkl_core/clock.hpp"
#include "bkl_core/conflicts.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/md.hpp"
#include "bkl_core/settings.hpp"
#include "bkl_core/tasks_compat.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/name_taker.hpp"
#include "bkl_test/temp_vault.hpp"
#include "bkl_ui/state/state_board.hpp"

namespace fs = std::filesystem;
using bkl_core::clock::ManualClock;
using bkl_core::datetime::LocalDateTime;
using bkl_ui::state::BoardCreateError;
using bkl_ui::state::BoardState;
using bkl_test::note_file;
using bkl_test::TempVault;

namespace {

constexpr int64_t T0 = 1'777'777'777;  // 2026-05-03 03:09:37 UTC

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }

  BoardState board() {
    auto b = BoardState::create(v.path, clock.as_clock());
    return b;
  }
  BoardState loaded() {
    auto b = board();
    auto r = b.reload();
    EXPECT_TRUE(r.has_value()) << r.error().text;
    return b;
  }

  TempVault v;
  ManualClock clock = ManualClock::at_unix(T0);
};

// The texts in the vault's conflicts archive.
std::vector<std::string> archived_texts(const TempVault& v) {
  std::vector<std::string> out;
  const fs::path archive = bkl_core::conflicts::conflicts_dir(v.path);
  if (fs::exists(archive))
    for (const auto& e : fs::directory_iterator(archive)) out.push_back(v.read(fs::relative(e.path(), v.path).string()));
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST_F(BoardTest, CreateNoteNamesTheFileAndWritesItAtOnce) {
  auto b = loaded();
  auto id = b.create_note_on("", "Ideas\nfirst line");
  ASSERT_TRUE(id.has_value()) << id.error().text;
  EXPECT_EQ(b.path_of(*id), fs::path("Ideas.md"));
  EXPECT_EQ(v.read("Ideas.md"), bkl_core::md::to_md(*b.get(*id)));
  EXPECT_EQ(b.get(*id)->title, "Ideas");
  EXPECT_EQ(b.get(*id)->body, "first line");
  EXPECT_EQ(b.get(*id)->stamps.title, T0);
  EXPECT_TRUE(b.dirty.empty());
  EXPECT_EQ(b.board_of(*id), "");

  // The same title again: the existing file is kept and the new one carries its id.
  auto second = b.create_note_on("", "Ideas");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(b.path_of(*second), fs::path("Ideas." + *second + ".md"));
  EXPECT_EQ(v.read("Ideas.md"), bkl_core::md::to_md(*b.get(*id)));

  // create_note goes to the current list.
  v.mkdir("Work");
  b.set_current_board("Work");
  auto third = b.create_note("Plan");
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(b.path_of(*third), fs::path("Work/Plan.md"));
  EXPECT_EQ(b.board_of(*third), "Work");
}

// Another program (a sync tool) that puts its own "Ideas.md" in the folder while the new note is
// being written: its file is kept, and the note takes the name with its id. The other program
// answers the note's temporary file; a long text keeps the write going past that answer.
TEST_F(BoardTest, ANewNoteNeverReplacesAFileThatAppearsWhileItIsWritten) {
  auto b = loaded();
  bkl_test::NameTaker other(v.path, "Ideas.md", "theirs");
  auto id = b.create_note_on("", "Ideas\n" + std::string(8 << 20, 'w'));
  const bool theirs_made = other.made();
  ASSERT_TRUE(id.has_value()) << id.error().text;
  ASSERT_TRUE(theirs_made);
  EXPECT_EQ(v.read("Ideas.md"), "theirs");
  EXPECT_EQ(b.path_of(*id), fs::path("Ideas." + *id + ".md"));
  EXPECT_TRUE(v.read("Ideas." + *id + ".md") == bkl_core::md::to_md(*b.get(*id)));
}

// With the date prefix the name always carries the date and the id; a missing list folder is
// made again with or without the prefix.
TEST_F(BoardTest, CreateNoteDatePrefixAndMissingListFolder) {
  auto b = loaded();
  b.filename_date_prefix = true;
  auto id = b.create_note_on("Gone", "Ideas");
  ASSERT_TRUE(id.has_value()) << id.error().text;
  EXPECT_EQ(b.path_of(*id), fs::path("Gone/2026-05-03_Ideas." + *id + ".md"));
  EXPECT_TRUE(v.exists("Gone/2026-05-03_Ideas." + *id + ".md"));

  b.filename_date_prefix = false;
  auto plain = b.create_note_on("Later", "Ideas");
  ASSERT_TRUE(plain.has_value()) << plain.error().text;
  EXPECT_TRUE(v.exists("Later/Ideas.md"));
}

// The notes folder was moved away: a note made now does not make it again. The note waits in
// memory, a reload while the folder is back keeps it, and the next save writes it beside the
// notes that were there, a file of the same name kept first.
TEST_F(BoardTest, CreateNoteWhileTheFolderIsAwayWaitsForIt) {
  v.write("a.md", note_file("a", "A", "first line"));
  v.write("Captured.md", "a file of another program\n");
  auto b = loaded();
  const fs::path away = v.path.string() + "-away";
  fs::rename(v.path, away);
  auto id = b.create_note("Captured\nwhile away");
  ASSERT_TRUE(id) << id.error().text;
  EXPECT_FALSE(fs::exists(v.path));
  EXPECT_FALSE(b.reload());
  EXPECT_FALSE(b.save_dirty());
  EXPECT_FALSE(fs::exists(v.path));

  fs::rename(away, v.path);
  ASSERT_TRUE(b.reload());
  ASSERT_TRUE(b.get(*id));
  ASSERT_TRUE(b.save_dirty());
  auto on_disk = bkl_core::md::parse_md(v.read(b.path_of(*id)->string()));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->body, "while away");
  EXPECT_EQ(v.read("a.md"), note_file("a", "A", "first line"));
  std::string archived;
  for (const auto& e : fs::directory_iterator(bkl_core::conflicts::conflicts_dir(v.path))) archived += v.read(fs::relative(e.path(), v.path).string());
  EXPECT_EQ(archived, "a file of another program\n");
}

TEST_F(BoardTest, CreateNoteRefusesListsOutsideTheRoot) {
  auto b = loaded();
  for (const char* bad : {"../escape", "a/b", ".hidden", "assets", ".."}) {
    auto id = b.create_note_on(bad, "x");
    EXPECT_FALSE(id.has_value()) << bad;
  }
  EXPECT_TRUE(b.notes_by_id.empty());
  EXPECT_FALSE(fs::exists(v.path.parent_path() / "escape"));
}

TEST_F(BoardTest, NewIdAlreadyInTheBoardIsDrawnAgain) {
  v.write("old.md", note_file("aaaaaa", "Old"));
  auto b = loaded();
  std::deque<std::string> ids{"aaaaaa", "aaaaaa", "bbbbbb"};
  b.id_source = [&] {
    auto id = ids.front();
    ids.pop_front();
    return id;
  };
  auto id = b.create_note_on("", "New");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, "bbbbbb");
  EXPECT_EQ(b.get("aaaaaa")->title, "Old");

  b.id_source = [] { return std::string("aaaaaa"); };
  EXPECT_FALSE(b.create_note_on("", "Never").has_value());
}

// A note's file keeps its own line ends and its own ending when the editor changes one line: the
// editor's text ends without a line feed and uses LF (every save dropped the file's last line
// feed, and a CR LF file was written back LF, header and all).
TEST_F(BoardTest, AnEditedNoteKeepsItsFilesLineEndsAndEnding) {
  struct Case {
    const char* name;
    bool crlf;
    const char* ending;
  };
  const std::vector<Case> cases{{"lf-ended", false, "\n"}, {"lf-open", false, ""}, {"crlf-ended", true, "\r\n"},
                                {"crlf-open", true, ""}};
  const auto file_of = [](const Case& c, size_t i, std::string_view body) {
    std::string t = fmt::format("---\nid: le{}\npinned: false\n---\nGroceries\n{}", i + 1, body);
    if (!c.crlf) return t;
    std::string out;
    for (char ch : t) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return out;
  };
  std::vector<std::string> before;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string ended = std::string("- apples\n- pears") + (cases[i].ending[0] ? "\n" : "");
    before.push_back(file_of(cases[i], i, ended));
    v.write(std::string(cases[i].name) + ".md", before.back());
  }
  auto b = loaded();
  ASSERT_TRUE(b.save_dirty().has_value());
  for (size_t i = 0; i < cases.size(); ++i) {
    // Read and never edited: the file is as it was.
    EXPECT_EQ(v.read(std::string(cases[i].name) + ".md"), before[i]) << cases[i].name;
    b.set_body(fmt::format("le{}", i + 1), "- apples\n- ripe pears");
  }
  ASSERT_TRUE(b.save_dirty().has_value());
  const auto check = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    const std::string text = v.read(std::string(c.name) + ".md");
    const std::string nl = c.crlf ? "\r\n" : "\n";
    EXPECT_TRUE(text.starts_with("---" + nl + "id: le")) << text;
    EXPECT_TRUE(text.ends_with("Groceries" + nl + "- apples" + nl + "- ripe pears" + c.ending)) << text;
    const size_t lfs = size_t(std::count(text.begin(), text.end(), '\n'));
    const size_t crs = size_t(std::count(text.begin(), text.end(), '\r'));
    EXPECT_EQ(crs, c.crlf ? lfs : 0u) << text;
  };
  for (const Case& c : cases) check(c);
  // The editor's next text, with the line feed already kept, is not given a second one.
  b.set_body("le1", "- apples\n- ripe pears");
  ASSERT_TRUE(b.save_dirty().has_value());
  check(cases[0]);
}

TEST_F(BoardTest, DeleteNote) {
  v.write("a.md", note_file("a1", "A"));
  v.write("b.md", note_file("b1", "B"));
  auto b = loaded();
  b.set_body("a1", "changed");
  ASSERT_TRUE(b.delete_note("a1").has_value());
  EXPECT_FALSE(v.exists("a.md"));
  EXPECT_EQ(b.get("a1"), nullptr);
  EXPECT_FALSE(b.path_of("a1").has_value());
  EXPECT_FALSE(b.dirty.contains("a1"));

  // Already gone on disk, or unknown: success.
  fs::remove(v / "b.md");
  EXPECT_TRUE(b.delete_note("b1").has_value());
  EXPECT_EQ(b.get("b1"), nullptr);
  EXPECT_TRUE(b.delete_note("nope").has_value());

  // Any other removal error keeps the note.
  auto id = b.create_note("C");
  ASSERT_TRUE(id.has_value());
  v.write("full/inner.txt", "x");
  b.paths_by_id[*id] = "full";
  EXPECT_FALSE(b.delete_note(*id).has_value());
  EXPECT_NE(b.get(*id), nullptr);
}

TEST_F(BoardTest, FieldChangesMarkDirtyAndStampWhatTheyChange) {
  v.write("n.md", note_file("n1", "Buy milk", "- [ ] one\n- [x] two\n"));
  auto b = loaded();
  const auto before = b.get("n1")->stamps;
  clock.set_unix(T0 + 100);

  b.set_pinned("n1", true);
  b.set_follow_spaces("n1", true);
  b.set_color("n1", std::string("mint"));
  EXPECT_EQ(b.get("n1")->stamps, before);
  EXPECT_TRUE(b.get("n1")->pinned && b.get("n1")->follow_spaces);
  EXPECT_EQ(b.take_dirty(), std::vector<std::string>{"n1"});
  EXPECT_TRUE(b.dirty.empty());

  b.toggle_done("n1");
  ASSERT_TRUE(b.get("n1")->done.has_value());
  EXPECT_EQ(b.get("n1")->done->unix_secs, T0 + 100);
  EXPECT_EQ(b.get("n1")->stamps.done, T0 + 100);
  b.toggle_done("n1");
  EXPECT_FALSE(b.get("n1")->done.has_value());

  clock.set_unix(T0 + 200);
  const auto due = LocalDateTime::from_unix_utc(T0 + 86400);
  b.set_due("n1", due);
  EXPECT_EQ(b.get("n1")->due, due);
  EXPECT_EQ(b.get("n1")->title, bkl_core::tasks_compat::apply_tasks_markers("Buy milk", due, std::nullopt));
  EXPECT_NE(b.get("n1")->title, "Buy milk");
  EXPECT_EQ(b.get("n1")->stamps.due, T0 + 200);
  EXPECT_EQ(b.get("n1")->stamps.title, T0 + 200);

  clock.set_unix(T0 + 300);
  b.set_repeat("n1", std::string("daily"));
  EXPECT_EQ(b.get("n1")->title, bkl_core::tasks_compat::apply_tasks_markers("Buy milk", due, std::string("daily")));
  EXPECT_EQ(b.get("n1")->stamps.title, T0 + 300);
  EXPECT_EQ(b.get("n1")->stamps.due, T0 + 200);
  b.set_due("n1", std::nullopt);
  b.set_repeat("n1", std::nullopt);
  EXPECT_EQ(b.get("n1")->title, "Buy milk");
  b.take_dirty();

  // A checkbox past the last one changes nothing and marks nothing.
  b.flip_check("n1", 2);
  EXPECT_TRUE(b.dirty.empty());
  EXPECT_EQ(b.get("n1")->body, "- [ ] one\n- [x] two\n");
  clock.set_unix(T0 + 400);
  b.flip_check("n1", 0);
  EXPECT_EQ(b.get("n1")->body, "- [x] one\n- [x] two\n");
  EXPECT_EQ(b.get("n1")->stamps.body, T0 + 400);
  EXPECT_TRUE(b.dirty.contains("n1"));

  clock.set_unix(T0 + 500);
  b.get("n1")->title = "Edited";
  b.notify_title_edited("n1");
  EXPECT_EQ(b.get("n1")->stamps.title, T0 + 500);
  b.set_body("n1", "new body");
  EXPECT_EQ(b.get("n1")->stamps.body, T0 + 500);

  // Unknown ids do nothing.
  b.take_dirty();
  b.toggle_done("x");
  b.set_body("x", "y");
  b.set_due("x", due);
  b.notify_title_edited("x");
  EXPECT_TRUE(b.dirty.empty());
  EXPECT_EQ(b.notes_by_id.size(), 1u);
}

// save_dirty writes in id order and stops at the first failure, keeping it and the untried
// notes dirty for a retry.
TEST_F(BoardTest, SaveDirtyStopsAtTheFirstError) {
  v.write("a.md", note_file("a", "A"));
  v.write("b.md", note_file("b", "B"));
  v.write("c.md", note_file("c", "C"));
  auto b = loaded();
  for (const char* id : {"a", "b", "c"}) b.set_body(id, std::string("new ") + id);
  b.paths_by_id["b"] = "missing-folder/b.md";
  auto r = b.save_dirty();
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().os_code, 0);
  EXPECT_EQ(sorted({b.dirty.begin(), b.dirty.end()}), (std::vector<std::string>{"b", "c"}));
  EXPECT_NE(v.read("a.md").find("new a"), std::string::npos);
  EXPECT_EQ(v.read("c.md").find("new c"), std::string::npos);

  b.paths_by_id["b"] = "b.md";
  ASSERT_TRUE(b.save_dirty().has_value());
  EXPECT_TRUE(b.dirty.empty());
  EXPECT_NE(v.read("c.md").find("new c"), std::string::npos);
  // Unknown notes write nothing and succeed.
  EXPECT_TRUE(b.write_note_now("nope").has_value());
}

// A file whose header cannot be read shows the text after the header; its own bytes survive
// in the conflicts archive when the note is first written, and only then.
TEST_F(BoardTest, FirstWriteOverASalvagedFileArchivesItsBytes) {
  const std::string original = "---\ntitle: Trip\ntags: [a\n---\nTrip\nday one\n";
  v.write("trip.md", original);
  auto b = loaded();
  ASSERT_EQ(b.parse_failed.size(), 1u);
  const std::string id = *b.parse_failed.begin();
  EXPECT_EQ(b.get(id)->title, "Trip");
  EXPECT_EQ(b.get(id)->body, "day one\n");
  const fs::path archive = bkl_core::conflicts::conflicts_dir(v.path);
  EXPECT_FALSE(fs::exists(archive));

  b.set_body(id, "day one\nday two\n");
  ASSERT_TRUE(b.save_dirty().has_value());
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(archive)) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(bkl_core::fsutil::read_bytes(kept[0]).value_or(""), original);
  auto written = bkl_core::md::parse_md(v.read("trip.md"));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->body, "day one\nday two\n");
  // Written with a sound header, it is no longer damaged, though nothing reads the file back.
  EXPECT_FALSE(b.parse_failed.contains(id));

  b.set_body(id, "day three\n");
  ASSERT_TRUE(b.save_dirty().has_value());
  EXPECT_EQ(std::distance(fs::directory_iterator(archive), fs::directory_iterator{}), 1);
}

TEST_F(BoardTest, ReloadKeepsNotesStillChangedInMemory) {
  v.write("a.md", note_file("a", "A", "disk a"));
  v.write("b.md", note_file("b", "B", "disk b"));
  v.write("Work/c.md", note_file("c", "C"));
  v.write("broken.md", "---\nid: [unclosed\n---\nBroken\n");
  auto b = loaded();
  EXPECT_EQ(b.notes_by_id.size(), 4u);
  ASSERT_EQ(b.parse_failed.size(), 1u);
  const std::string broken_id = *b.parse_failed.begin();
  EXPECT_EQ(b.path_of(broken_id), fs::path("broken.md"));

  b.set_body("a", "memory a");
  b.set_body("b", "memory b");
  b.set_current_board("Work");
  v.write("a.md", note_file("a", "A", "changed on disk"));
  fs::remove(v / "b.md");
  fs::rename(v / "Work/c.md", v / "c.md");
  fs::remove(v / "Work");
  v.write("d.md", note_file("d", "D"));
  v.write("broken.md", note_file(broken_id, "Fixed"));

  ASSERT_TRUE(b.reload().has_value());
  EXPECT_EQ(b.get("a")->body, "memory a");
  EXPECT_TRUE(b.dirty.contains("a"));
  EXPECT_EQ(b.get("b"), nullptr);
  EXPECT_FALSE(b.dirty.contains("b"));
  EXPECT_EQ(b.path_of("c"), fs::path("c.md"));
  EXPECT_NE(b.get("d"), nullptr);
  EXPECT_TRUE(b.parse_failed.empty());
  EXPECT_EQ(b.current_board, "");

  // A failed scan changes nothing.
  TempVault gone;
  auto orphan = BoardState::create(gone.path / "nowhere", clock.as_clock());
  orphan.notes_by_id["x"] = bkl_core::model::Note{};
  orphan.paths_by_id["x"] = "x.md";
  EXPECT_FALSE(orphan.reload().has_value());
  EXPECT_EQ(orphan.notes_by_id.size(), 1u);
}

TEST_F(BoardTest, BoardsListsTheRootFolders) {
  for (const char* d : {"Work", "Alpha", ".hidden", "assets", "Zeta/nested", "中文"}) v.mkdir(d);
  v.write("note.md", note_file("n", "N"));
  v.mkdir("../" + v.path.filename().string() + "-outside");
  fs::create_directory_symlink(v.path.parent_path() / (v.path.filename().string() + "-outside"), v / "Linked");
  fs::create_directory_symlink(v / "nowhere", v / "Dangling");
  auto b = loaded();
  auto boards = b.boards();
  ASSERT_TRUE(boards.has_value());
  // A link to a folder is not a list.
  EXPECT_EQ(*boards, (std::vector<std::string>{"Alpha", "Work", "Zeta", "中文"}));
  fs::remove_all(v.path.parent_path() / (v.path.filename().string() + "-outside"));

  TempVault other;
  auto missing = BoardState::create(other.path / "missing", clock.as_clock());
  EXPECT_FALSE(missing.boards().has_value());
}

TEST_F(BoardTest, SetCurrentBoardOnlyToExistingLists) {
  v.mkdir("Work");
  v.mkdir("assets");
  v.mkdir("Work/Sub");
  auto b = loaded();
  b.set_current_board("Work");
  EXPECT_EQ(b.current_board, "Work");
  for (const char* ignored : {"Missing", "assets", "Work/Sub", "../" , "."}) {
    b.set_current_board(ignored);
    EXPECT_EQ(b.current_board, "Work") << ignored;
  }
  b.set_current_board("");
  EXPECT_EQ(b.current_board, "");
}

TEST(BoardNames, ValidBoardName) {
  // Empty, leading dot, forbidden characters, control characters and length in characters.
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"Work", true},
      {"Work list 2", true},
      {std::string(40, 'a'), true},
      {std::string(41, 'a'), false},
      {[] { std::string s; for (int i = 0; i < 40; ++i) s += "字"; return s; }(), true},
      {[] { std::string s; for (int i = 0; i < 41; ++i) s += "字"; return s; }(), false},
      {"", false},
      {".hidden", false},
      {"a.b", true},
      {"a/b", false},
      {"a\\b", false},
      {"a:b", false},
      {"a*b", false},
      {"a?b", false},
      {"a\"b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      {"tab\there", false},
      {"nul" + std::string(1, '\0'), false},
      {"del\x7f", false},
      {"c1\u0085", false},
      {"nbsp\u00a0ok", true},
  };
  for (const auto& c : cases) EXPECT_EQ(bkl_ui::state::valid_board_name(c.name), c.ok) << c.name;
}

TEST_F(BoardTest, CreateBoard) {
  auto b = loaded();
  ASSERT_TRUE(b.create_board("  Work  ").has_value());
  EXPECT_TRUE(fs::is_directory(v / "Work"));
  EXPECT_EQ(b.current_board, "Work");

  using K = BoardCreateError;
  const std::pair<std::string, K::Kind> refused[] = {
      {"", K::InvalidName},     {"   ", K::InvalidName},          {".x", K::InvalidName},
      {"a/b", K::InvalidName},  {std::string(41, 'n'), K::InvalidName}, {"assets", K::InvalidName},
      {"Work", K::Exists},      {" Work", K::Exists},
  };
  for (const auto& [name, kind] : refused) {
    auto r = b.create_board(name);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().kind, kind) << name;
  }
  EXPECT_FALSE(fs::exists(v / "assets"));

  // 19 lists and the inbox are the limit; the image folder does not count.
  v.mkdir("assets");
  for (int i = 2; i <= 19; ++i) ASSERT_TRUE(b.create_board("L" + std::to_string(i)).has_value()) << i;
  auto r = b.create_board("Twentieth");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, BoardCreateError::TooMany);
  EXPECT_EQ(r.error().display(), "列表最多 20 个");
  EXPECT_FALSE(fs::exists(v / "Twentieth"));
  EXPECT_EQ(b.current_board, "L19");

  EXPECT_EQ((BoardCreateError{BoardCreateError::InvalidName, {}}.display()), "板名非法（空、以 . 开头、含路径字符或超 40 字）");
  EXPECT_EQ((BoardCreateError{BoardCreateError::Exists, {}}.display()), "同名板已存在");
  // What the log says is English whatever the interface language.
  EXPECT_EQ((BoardCreateError{BoardCreateError::Exists, {}}.log_text()), "a list of that name exists");
  EXPECT_EQ((BoardCreateError{BoardCreateError::TooMany, {}}.log_text()), "at most 20 lists");
  EXPECT_EQ((BoardCreateError{BoardCreateError::Io, bkl_core::Error{"disk full", 28}}.display()), "disk full");
}

TEST_F(BoardTest, RenameBoard) {
  v.write("Work/plan.md", note_file("p", "Plan", "old body"));
  v.write("inbox.md", note_file("i", "Inbox note"));
  v.mkdir("Other");
  auto b = loaded();
  b.set_current_board("Work");

  ASSERT_TRUE(b.rename_board("Work", "Work").has_value());
  ASSERT_TRUE(b.rename_board("Work", " Work ").has_value());
  EXPECT_TRUE(fs::is_directory(v / "Work"));

  using K = BoardCreateError;
  const std::tuple<std::string, std::string, K::Kind> refused[] = {
      {"", "New", K::InvalidName},       {"Missing", "New", K::InvalidName}, {"Work", "a/b", K::InvalidName},
      {"Work", "assets", K::InvalidName}, {"Work", "Other", K::Exists},      {"../x", "New", K::InvalidName},
  };
  for (const auto& [from, to, kind] : refused) {
    auto r = b.rename_board(from, to);
    ASSERT_FALSE(r.has_value()) << from << " -> " << to;
    EXPECT_EQ(r.error().kind, kind) << from << " -> " << to;
  }

  // Dirty notes are written first, then the folder moves with its notes.
  b.set_body("p", "new body");
  ASSERT_TRUE(b.rename_board("Work", "  Job ").has_value());
  EXPECT_FALSE(fs::exists(v / "Work"));
  EXPECT_NE(v.read("Job/plan.md").find("new body"), std::string::npos);
  EXPECT_TRUE(b.dirty.empty());
  EXPECT_EQ(b.path_of("p"), fs::path("Job/plan.md"));
  EXPECT_EQ(b.path_of("i"), fs::path("inbox.md"));
  EXPECT_EQ(b.current_board, "Job");

  // A changed note that cannot be written stops the rename before the folder moves.
  b.set_body("i", "unsaved");
  b.paths_by_id["i"] = "missing-folder/inbox.md";
  auto failed = b.rename_board("Job", "Task");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, BoardCreateError::Io);
  EXPECT_NE(failed.error().error.os_code, 0);
  EXPECT_TRUE(fs::is_directory(v / "Job"));
  EXPECT_FALSE(fs::exists(v / "Task"));
  EXPECT_TRUE(b.dirty.contains("i"));
  EXPECT_EQ(b.path_of("p"), fs::path("Job/plan.md"));
}

TEST_F(BoardTest, DeleteBoardRefusals) {
  v.write("Work/a.md", note_file("a", "A"));
  v.write("Work/Sub/deep.md", note_file("d", "Deep"));
  auto b = loaded();
  auto inbox = b.delete_board("");
  ASSERT_FALSE(inbox.has_value());
  EXPECT_EQ(inbox.error().text, "inbox board cannot be deleted");
  EXPECT_EQ(inbox.error().os_code, EINVAL);
  for (const char* missing : {"Missing", "assets", "Work/Sub", ".."}) {
    auto r = b.delete_board(missing);
    ASSERT_FALSE(r.has_value()) << missing;
    EXPECT_EQ(r.error().text, "board not found") << missing;
    EXPECT_EQ(r.error().os_code, ENOENT) << missing;
  }
  // A list that is a link is refused before anything moves out of its target.
  v.write("../" + v.path.filename().string() + "-target/t.md", note_file("t", "T"));
  fs::create_directory_symlink(v.path.parent_path() / (v.path.filename().string() + "-target"), v / "Linked");
  auto linked = b.delete_board("Linked");
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().text, "board not found");
  EXPECT_TRUE(fs::exists(v.path.parent_path() / (v.path.filename().string() + "-target/t.md")));
  EXPECT_FALSE(v.exists("t.md"));
  fs::remove_all(v.path.parent_path() / (v.path.filename().string() + "-target"));
  // A non-empty sub-folder is refused before anything moves.
  auto r = b.delete_board("Work");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(v.exists("Work/a.md"));
  EXPECT_FALSE(v.exists("a.md"));
  EXPECT_TRUE(v.exists("Work/Sub/deep.md"));
}

// Renamed images are followed in one pass: a list image renamed to a name that another list
// image gives up is not followed a second time, so each note keeps showing its own image.
TEST_F(BoardTest, DeleteBoardRewritesEachReferenceOnce) {
  v.write("assets/p.png", "root p");
  v.write("Work/assets/p.png", "list p");
  v.write("Work/assets/p-2.png", "list p-2");
  v.write("Work/a.md", note_file("a", "A", "![](assets/p.png)\n"));
  v.write("Work/b.md", note_file("b", "B", "![](assets/p-2.png)\n"));
  auto b = loaded();
  ASSERT_TRUE(b.delete_board("Work").has_value());
  auto image_of = [&](const std::string& text) {
    const size_t at = text.find("](assets/") + 9;
    return v.read("assets/" + text.substr(at, text.find(')', at) - at));
  };
  EXPECT_EQ(image_of(v.read("a.md")), "list p");
  EXPECT_EQ(image_of(v.read("b.md")), "list p-2");
  EXPECT_EQ(image_of(b.get("a")->body), "list p");
  EXPECT_EQ(image_of(b.get("b")->body), "list p-2");
  EXPECT_EQ(v.read("assets/p.png"), "root p");
}

// Dissolving moves every file to the root without overwriting anything there: a clashing
// note or image gets a free name, the moved notes' image references follow, and the notes in
// memory point at the files they really became.
TEST_F(BoardTest, DeleteBoardMovesEverythingWithoutOverwriting) {
  v.write("Ideas.md", note_file("root", "Ideas", "root body"));
  v.write("assets/pic.png", "root image");
  v.write("Work/Ideas.md", note_file("w1", "Ideas", "![p](assets/pic.png)\n![q](assets/other.png)\n"));
  v.write("Work/Plan.md", note_file("w2", "Plan", "![p](assets/pic.png)\n"));
  v.write("Work/readme.txt", "plain file");
  v.write("Work/assets/pic.png", "list image");
  v.write("Work/assets/other.png", "other image");
  v.mkdir("Work/empty");
  auto b = loaded();
  b.set_current_board("Work");
  b.set_body("w2", "![p](assets/pic.png)\nedited\n");

  auto moved = b.delete_board("Work");
  ASSERT_TRUE(moved.has_value()) << moved.error().text;
  EXPECT_EQ(*moved, 3u);
  EXPECT_FALSE(fs::exists(v / "Work"));
  EXPECT_EQ(b.current_board, "");

  EXPECT_NE(v.read("Ideas.md").find("root body"), std::string::npos);
  EXPECT_EQ(v.read("assets/pic.png"), "root image");
  EXPECT_EQ(v.read("assets/pic-2.png"), "list image");
  EXPECT_EQ(v.read("assets/other.png"), "other image");
  EXPECT_EQ(v.read("readme.txt"), "plain file");

  const std::string clash = v.read("Ideas-2.md");
  EXPECT_NE(clash.find("![p](assets/pic-2.png)"), std::string::npos) << clash;
  EXPECT_NE(clash.find("![q](assets/other.png)"), std::string::npos) << clash;
  // The dirty note was saved before moving, and its reference follows the renamed image.
  EXPECT_NE(v.read("Plan.md").find("![p](assets/pic-2.png)\nedited"), std::string::npos) << v.read("Plan.md");

  EXPECT_EQ(b.path_of("w1"), fs::path("Ideas-2.md"));
  EXPECT_EQ(b.path_of("w2"), fs::path("Plan.md"));
  EXPECT_EQ(b.path_of("root"), fs::path("Ideas.md"));
  // The notes in memory carry the rewritten references too, so a later field change writes
  // them back as they are on disk and never points at the root's own image.
  EXPECT_NE(b.get("w1")->body.find("![p](assets/pic-2.png)"), std::string::npos) << b.get("w1")->body;
  EXPECT_EQ(b.get("root")->body, "root body");
  b.set_pinned("w2", true);
  ASSERT_TRUE(b.save_dirty().has_value());
  EXPECT_NE(v.read("Plan.md").find("![p](assets/pic-2.png)\nedited"), std::string::npos) << v.read("Plan.md");
  // Writing the moved note later touches its own file, never the root note it clashed with.
  b.set_body("w1", "later");
  ASSERT_TRUE(b.save_dirty().has_value());
  EXPECT_NE(v.read("Ideas.md").find("root body"), std::string::npos);
  EXPECT_NE(v.read("Ideas-2.md").find("later"), std::string::npos);

  ASSERT_TRUE(b.reload().has_value());
  EXPECT_EQ(b.notes_by_id.size(), 3u);
  EXPECT_EQ(b.path_of("w1"), fs::path("Ideas-2.md"));
}

TEST_F(BoardTest, RefreshFilenameOptsReadsTheSettings) {
  auto b = loaded();
  EXPECT_FALSE(b.filename_date_prefix);
  bkl_core::settings::Settings s;
  s.filename_date_prefix = true;
  ASSERT_TRUE(s.save(v.path).has_value());
  EXPECT_FALSE(b.filename_date_prefix);
  b.refresh_filename_opts();
  EXPECT_TRUE(b.filename_date_prefix);
  EXPECT_TRUE(BoardState::create(v.path).filename_date_prefix);
}

// A change the watcher read path by path ends as the whole reload would end for those paths.
TEST_F(BoardTest, PathChangesMergeLikeAReloadOfThosePaths) {
  v.write("a.md", note_file("a", "A", "disk a"));
  v.write("b.md", note_file("b", "B", "disk b"));
  v.write("Work/c.md", note_file("c", "C"));
  v.write("e.md", note_file("e", "E"));
  auto b = loaded();
  b.set_body("a", "memory a");
  auto at = [&](const char* rel) { return bkl_core::watch::PathChange{rel, bkl_core::vault::read_note_at(v.path, rel)}; };

  v.write("a.md", note_file("a", "A", "changed on disk"));
  v.write("b.md", note_file("b", "B", "changed on disk"));
  fs::remove(v / "e.md");
  fs::rename(v / "Work/c.md", v / "c.md");
  v.write("d.md", note_file("d", "D"));
  ASSERT_TRUE(b.apply_path_changes({at("a.md"), at("b.md"), at("c.md"), at("d.md"), at("e.md"), at("Work/c.md")}));
  EXPECT_EQ(b.get("a")->body, "memory a");
  EXPECT_TRUE(b.dirty.contains("a"));
  EXPECT_EQ(b.get("b")->body, "changed on disk");
  EXPECT_EQ(b.path_of("c"), fs::path("c.md"));
  EXPECT_NE(b.get("d"), nullptr);
  EXPECT_EQ(b.get("e"), nullptr);
  EXPECT_EQ(b.notes_by_id.size(), 4u);

  // A second file with an identifier the board already holds, or one without an identifier,
  // needs the whole reload's substitutes: nothing changes.
  v.write("copy.md", note_file("b", "B copy"));
  v.write("plain.md", "Plain text\n");
  EXPECT_FALSE(b.apply_path_changes({at("copy.md")}));
  EXPECT_FALSE(b.apply_path_changes({at("d.md"), at("plain.md")}));
  EXPECT_EQ(b.path_of("b"), fs::path("b.md"));
  EXPECT_EQ(b.notes_by_id.size(), 4u);
}

// The store's writes are recorded for the watcher with the bytes on disk.
TEST_F(BoardTest, WritesAreRecordedAsOwn) {
  auto b = loaded();
  auto id = b.create_note_on("", "Fresh");
  ASSERT_TRUE(id);
  const std::string rel = b.path_of(*id)->generic_string();
  EXPECT_TRUE(b.own_writes->is_own(v.path, rel));
  b.set_body(*id, "more");
  ASSERT_TRUE(b.write_note_now(*id));
  EXPECT_TRUE(b.own_writes->is_own(v.path, rel));
  v.write(rel, "outside\n");
  EXPECT_FALSE(b.own_writes->is_own(v.path, rel));

  // Our own write is not read back, so a salvaged note loses its damage mark once written.
  v.write("broken.md", "---\nid: [unclosed\n---\nBroken\n");
  ASSERT_TRUE(b.reload());
  ASSERT_EQ(b.parse_failed.size(), 1u);
  const std::string broken = *b.parse_failed.begin();
  b.set_body(broken, "mended");
  for (const auto& taken : b.take_dirty()) {
    ASSERT_TRUE(b.write_note_now(taken));
    b.mark_written(taken);
  }
  EXPECT_TRUE(b.parse_failed.empty());
}

// A file changed by another program after we read it, and before a save of ours (while the user
// typed and before the watcher's reload came), is kept in the conflicts archive and named once;
// a file that only we changed, or that a reload read again, is written without a copy.
TEST_F(BoardTest, ASaveKeepsAnOutsideChangeItWouldReplace) {
  v.write("a.md", note_file("a", "A", "first line"));
  auto b = loaded();
  auto archived = [&] { return archived_texts(v); };

  // Our own saves, one after the other, copy nothing.
  b.set_body("a", "first line\n U1");
  ASSERT_TRUE(b.save_dirty());
  b.set_body("a", "first line\n U1 U2");
  ASSERT_TRUE(b.save_dirty());
  EXPECT_TRUE(archived().empty());
  EXPECT_TRUE(b.outside_kept.empty());

  // Another program appends a line; the typing reaches the board before any reload.
  const std::string outside = v.read("a.md") + "line from elsewhere\n";
  v.write("a.md", outside);
  b.set_body("a", "first line\n U1 U2 U3");
  ASSERT_TRUE(b.save_dirty());
  EXPECT_EQ(archived(), std::vector<std::string>{outside});
  ASSERT_EQ(b.outside_kept.size(), 1u);
  EXPECT_EQ(b.outside_kept[0].id, "a");
  EXPECT_EQ(b.outside_kept[0].title, "A");
  EXPECT_EQ(v.read(fs::relative(b.outside_kept[0].archived, v.path).string()), outside);
  EXPECT_EQ(bkl_core::md::parse_md(v.read("a.md"))->body, "first line\n U1 U2 U3");
  b.outside_kept.clear();

  // The same when a reload came in between but kept the note's unsaved memory version.
  const std::string second = v.read("a.md") + "second outside line\n";
  b.set_body("a", "typed before the reload");
  v.write("a.md", second);
  ASSERT_TRUE(b.reload());
  ASSERT_TRUE(b.save_dirty());
  EXPECT_EQ(archived().size(), 2u);
  EXPECT_EQ(b.outside_kept.size(), 1u);
  b.outside_kept.clear();

  // A reload that took the outside version makes it the one we read: text made with it (once
  // the editors were shown it) is saved without a copy.
  v.write("a.md", v.read("a.md") + "third\n");
  ASSERT_TRUE(b.reload());
  b.outside_unseen.clear();
  b.set_body("a", b.get("a")->body + "typed after");
  ASSERT_TRUE(b.save_dirty());
  EXPECT_EQ(archived().size(), 2u);
  EXPECT_TRUE(b.outside_kept.empty());

  // The watcher read an outside line, and in the same frame the editor sent text it had made
  // before it saw that line: the line goes to the archive before the editor's text replaces it.
  const std::string fourth = v.read("a.md") + "fourth from outside\n";
  v.write("a.md", fourth);
  ASSERT_TRUE(b.apply_path_changes({bkl_core::watch::PathChange{"a.md", bkl_core::vault::read_note_at(v.path, "a.md")}}));
  EXPECT_NE(b.get("a")->body.find("fourth from outside"), std::string::npos);
  b.set_body("a", "text typed before the line came");
  ASSERT_TRUE(b.save_dirty());
  ASSERT_EQ(archived().size(), 3u);
  EXPECT_EQ(b.outside_kept.size(), 1u);
  EXPECT_EQ(v.read(fs::relative(b.outside_kept[0].archived, v.path).string()), fourth);
}

// Another program appends a line while the user's text is with the writer: the watcher reads the
// file before the write lands and hands the change over after it. What it read is what the write
// replaced (and kept in the archive, the user told): the note keeps the user's text, in memory as
// on disk, and the next save keeps nothing more. A version read after the write is taken as
// always. The same for a whole scan read before the write landed.
TEST_F(BoardTest, AnOutsideVersionReadBeforeOurWriteLandedDoesNotUndoIt) {
  enum class Delivery { PathChange, WholeScan };
  for (const Delivery how : {Delivery::PathChange, Delivery::WholeScan}) {
    SCOPED_TRACE(how == Delivery::PathChange ? "path change" : "whole scan");
    TempVault vault;
    vault.write("log.md", note_file("n01", "Log", "first entry"));
    auto b = BoardState::create(vault.path, clock.as_clock());
    ASSERT_TRUE(b.reload());
    auto archived = [&] { return archived_texts(vault); };
    // The user's letter goes to the writer.
    ASSERT_TRUE(b.set_body("n01", "first entry i"));
    ASSERT_EQ(b.take_dirty(), std::vector<std::string>{"n01"});
    auto w = b.take_note_write("n01");
    ASSERT_TRUE(w);
    // Another program appends its line, and the watcher (or a scan) reads the file.
    const std::string outside = vault.read("log.md") + "appended 1\n";
    vault.write("log.md", outside);
    auto change = bkl_core::vault::read_note_at(vault.path, "log.md");
    auto scan = bkl_ui::state::scan_whole_vault(vault.path, clock.as_clock());
    ASSERT_TRUE(change && scan);
    // The write lands: the appended version goes to the archive first.
    const auto run = bkl_ui::state::run_note_write(*w);
    ASSERT_TRUE(run.status);
    ASSERT_TRUE(b.note_write_landed(*w, run));
    b.mark_written("n01");
    EXPECT_EQ(archived(), std::vector<std::string>{outside});
    ASSERT_EQ(b.outside_kept.size(), 1u);
    b.outside_kept.clear();
    // Then what was read before it reaches the board.
    if (how == Delivery::PathChange) {
      ASSERT_TRUE(b.apply_path_changes({bkl_core::watch::PathChange{"log.md", change}}));
    } else {
      ASSERT_TRUE(b.merge_scan(std::move(*scan)));
    }
    EXPECT_EQ(b.get("n01")->body, "first entry i");
    EXPECT_FALSE(b.outside_unseen.contains("n01"));
    EXPECT_EQ(bkl_core::md::parse_md(vault.read("log.md"))->body, "first entry i");

    // The next letter is saved over the file the last save wrote, with nothing kept.
    ASSERT_TRUE(b.set_body("n01", "first entry ij"));
    ASSERT_TRUE(b.save_dirty());
    EXPECT_EQ(archived().size(), 1u);
    EXPECT_TRUE(b.outside_kept.empty());
    EXPECT_EQ(bkl_core::md::parse_md(vault.read("log.md"))->body, "first entry ij");

    // A line appended after that save and read after it is taken.
    vault.write("log.md", vault.read("log.md") + "\nappended 2\n");
    if (how == Delivery::PathChange) {
      ASSERT_TRUE(b.apply_path_changes({bkl_core::watch::PathChange{"log.md", bkl_core::vault::read_note_at(vault.path, "log.md")}}));
    } else {
      ASSERT_TRUE(b.reload());
    }
    EXPECT_EQ(b.get("n01")->body, "first entry ij\nappended 2\n");
    EXPECT_TRUE(b.outside_unseen.contains("n01"));
  }
}

// Another program (a sync tool) writes the note by a temporary file and a rename while we save it
// again and again; each of its versions waits until a save of ours replaced it. Whenever its
// rename lands, between our look at the file and our own rename included, the version we replace
// is kept: in the note or in the conflicts archive, never nowhere.
TEST_F(BoardTest, AVersionWrittenDuringOurSaveIsKept) {
  v.write("a.md", note_file("a", "A", "first line"));
  auto b = loaded();
  constexpr int VERSIONS = 150;
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread outside([&] {
    std::minstd_rand pick(63);
    const fs::path file = v.path / "a.md", tmp = v.path / ".a.md.sync";
    for (int k = 0; k < VERSIONS && !stop; ++k) {
      const std::string text = note_file("a", "A", fmt::format("first line\nout{:04}", k));
      // A pause of up to a save's length, so that its rename falls anywhere in ours.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(pick() % 400);
      while (std::chrono::steady_clock::now() < until) {
      }
      bkl_core::fsutil::write_plain(tmp, text).value();
      fs::rename(tmp, file);
      written = k + 1;
      while (!stop && bkl_core::fsutil::read_bytes(file).value_or("") == text) std::this_thread::yield();
    }
  });
  for (int i = 0; written < VERSIONS && i < 20 * VERSIONS; ++i) {
    b.set_body("a", fmt::format("first line\ntyped {}", i));
    if (!b.save_dirty()) {
      ADD_FAILURE() << "save " << i << " failed";
      break;
    }
  }
  stop = true;
  outside.join();

  std::string kept = v.read("a.md");
  const fs::path archive = bkl_core::conflicts::conflicts_dir(v.path);
  if (fs::exists(archive))
    for (const auto& e : fs::directory_iterator(archive)) kept += v.read(fs::relative(e.path(), v.path).string());
  std::vector<int> lost;
  for (int k = 0; k < written; ++k) {
    if (kept.find(fmt::format("out{:04}", k)) == std::string::npos) lost.push_back(k);
  }
  EXPECT_EQ(written, VERSIONS);
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << written << " versions lost, the first " << lost.front();
}

// Immutable folders (chattr +i) that even root cannot write into; undone when the test ends.
struct ImmutableDirs {
  std::vector<fs::path> dirs;
  bool add(const fs::path& dir) {
    fs::create_directories(dir);
    if (std::system(("chattr +i '" + dir.string() + "' 2>/dev/null").c_str()) != 0) return false;
    dirs.push_back(dir);
    return true;
  }
  ~ImmutableDirs() {
    for (const auto& d : dirs) (void)std::system(("chattr -i '" + d.string() + "'").c_str());
  }
};

// Neither the conflicts archive nor the configuration root's "kept" folder takes anything (both
// immutable), and another program renames its version in at any moment of our save. Its version
// cannot be kept, so it is never written over: the save fails and says why, and the file holds the
// other program's version after every round. A note whose outside version the editors could not
// keep is not saved over it either.
TEST_F(BoardTest, AVersionNothingCanKeepIsNeverWrittenOver) {
  bkl_test::TempDir config;
  bkl_test::EnvGuard env("BKL_CONFIG_DIR", config.path.string());
  v.write("a.md", note_file("a", "A", "first line"));
  ImmutableDirs immutable;
  if (!immutable.add(config.path / "kept") || !immutable.add(bkl_core::conflicts::conflicts_dir(v.path))) {
    GTEST_SKIP() << "chattr +i is not available here";
  }
  auto b = loaded();
  std::minstd_rand pick(68);
  std::vector<int> overwritten;
  int failed_saves = 0;
  constexpr int ROUNDS = 300;
  for (int round = 0; round < ROUNDS; ++round) {
    // The board has read what is on disk, and the user types.
    ASSERT_TRUE(b.reload());
    b.outside_unseen.clear();
    b.set_body("a", fmt::format("first line\ntyped {}", round));
    const std::string theirs = note_file("a", "A", fmt::format("first line\nout{:04}", round));
    const auto pause = std::chrono::microseconds(pick() % 300);
    std::thread outside([&] {
      const auto until = std::chrono::steady_clock::now() + pause;
      while (std::chrono::steady_clock::now() < until) {
      }
      const fs::path tmp = v.path / ".a.md.sync";
      bkl_core::fsutil::write_plain(tmp, theirs).value();
      fs::rename(tmp, v.path / "a.md");
    });
    auto saved = b.write_note_now("a");
    outside.join();
    if (!saved) {
      ++failed_saves;
      EXPECT_NE(saved.error().text.find("could not be kept"), std::string::npos) << saved.error().text;
    }
    if (v.read("a.md") != theirs) overwritten.push_back(round);
  }
  EXPECT_TRUE(overwritten.empty()) << overwritten.size() << " of " << ROUNDS << " versions written over, the first in round "
                                   << overwritten.front();
  EXPECT_GT(failed_saves, 0);

  // The editors were shown an outside version while the user typed, and could not keep it.
  ASSERT_TRUE(b.reload());
  const std::string shown = v.read("a.md");
  b.keep_on_write.insert("a");
  b.set_body("a", "typed over the version nobody kept");
  EXPECT_FALSE(b.write_note_now("a"));
  EXPECT_EQ(v.read("a.md"), shown);
}

// The conflict merge runs on the scan worker while the main thread saves: the two never write
// one note at once, so every save's text survives the merge and no merge fails.
TEST_F(BoardTest, ASaveAndAConflictMergeOfTheSameNoteNeverLoseEachOther) {
  const auto old = LocalDateTime::from_unix_utc(1'000'000'000);
  auto note_at = [&](std::string_view body) {
    return bkl_core::md::to_md(bkl_core::model::Note::create("p", "Plan\n" + std::string(body), old));
  };
  v.write("Plan.md", note_at("base"));
  auto b = loaded();
  int lost = 0, failed_saves = 0, failed_scans = 0;
  for (int round = 0; round < 300; ++round) {
    v.write(fmt::format("Plan.sync-conflict-{}.md", round), note_at("from the other machine"));
    std::atomic<bool> go{false};
    bool scanned = false;
    std::thread worker([&] {
      while (!go.load()) {
      }
      scanned = bkl_ui::state::scan_whole_vault(v.path, clock.as_clock()).has_value();
    });
    const std::string typed = fmt::format("typed {}", round);
    b.set_body("p", typed);
    go = true;
    if (!b.write_note_now("p")) ++failed_saves;
    worker.join();
    if (!scanned) ++failed_scans;
    auto on_disk = bkl_core::md::parse_md(v.read("Plan.md"));
    if (!on_disk || on_disk->body != typed) ++lost;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(failed_saves, 0);
  EXPECT_EQ(failed_scans, 0);
}

// Start-up shows the stickers' notes before the whole vault is read: a board started from a few
// files and a scan read meanwhile must merge to what the user did in between, never to the
// older disk state.
class PartialBoardTest : public BoardTest {
 protected:
  // A board holding only the notes at `rels`, as read from their own files.
  BoardState partial_of(std::initializer_list<const char*> rels) {
    BoardState b = board();
    std::vector<bkl_core::vault::ScannedNote> found;
    for (const char* rel : rels) found.push_back(*bkl_core::vault::read_note_at(v.path, rel));
    b.preload(std::move(found));
    return b;
  }
  bkl_ui::state::VaultScan scan() { return *bkl_ui::state::scan_whole_vault(v.path, clock.as_clock()); }
};

TEST_F(PartialBoardTest, AScanReadBeforeAnEditLandsWithoutUndoingIt) {
  v.write("a.md", note_file("a", "A", "disk a"));
  v.write("b.md", note_file("b", "B", "disk b"));
  v.write("Work/c.md", note_file("c", "C", "disk c"));
  auto b = partial_of({"a.md", "b.md"});
  ASSERT_TRUE(b.partial);
  auto early = scan();

  // An edit, an edit already written, and a note made while the scan was on its way.
  ASSERT_TRUE(b.set_body("b", "typed b"));
  ASSERT_TRUE(b.save_dirty());
  ASSERT_TRUE(b.set_body("a", "typed a"));
  auto fresh = b.create_note_on("", "Fresh");
  ASSERT_TRUE(fresh);

  ASSERT_TRUE(b.merge_scan(std::move(early)));
  EXPECT_FALSE(b.partial);
  EXPECT_EQ(b.get("a")->body, "typed a");
  EXPECT_TRUE(b.dirty.contains("a"));
  EXPECT_EQ(b.get("b")->body, "typed b");
  ASSERT_NE(b.get(*fresh), nullptr);
  ASSERT_NE(b.get("c"), nullptr);
  EXPECT_EQ(b.get("c")->body, "disk c");
  EXPECT_EQ(b.path_of("c"), fs::path("Work/c.md"));
  EXPECT_EQ(b.notes_by_id.size(), 4u);
}

// Text for a note the partial board has not read yet is refused, so the caller keeps it; the
// note itself comes whole from the scan.
TEST_F(PartialBoardTest, ANoteNotReadYetRefusesTextAndArrivesWithTheScan) {
  v.write("a.md", note_file("a", "A", "disk a"));
  v.write("b.md", note_file("b", "B", "disk b"));
  auto b = partial_of({"a.md"});
  EXPECT_FALSE(b.set_body("b", "typed into nothing"));
  EXPECT_TRUE(b.dirty.empty());
  ASSERT_TRUE(b.merge_scan(scan()));
  EXPECT_EQ(b.get("b")->body, "disk b");
  EXPECT_TRUE(b.dirty.empty());
  EXPECT_EQ(v.read("b.md"), note_file("b", "B", "disk b"));
}

TEST_F(PartialBoardTest, ANoteDeletedWhileTheScanWasReadStaysDeleted) {
  v.write("a.md", note_file("a", "A"));
  v.write("b.md", note_file("b", "B"));
  auto b = partial_of({"a.md"});
  auto early = scan();
  ASSERT_TRUE(b.delete_note("a"));
  ASSERT_TRUE(b.merge_scan(std::move(early)));
  EXPECT_EQ(b.get("a"), nullptr);
  EXPECT_NE(b.get("b"), nullptr);
}

// A list renamed while the scan was read moved paths the scan still names: the scan is refused
// (the caller reads again) and the board stays partial with the renamed paths.
TEST_F(PartialBoardTest, AScanStaleAfterAListMovedIsRefused) {
  v.write("Work/a.md", note_file("a", "A"));
  v.write("Work/b.md", note_file("b", "B"));
  auto b = partial_of({"Work/a.md"});
  auto early = scan();
  ASSERT_TRUE(b.rename_board("Work", "Job"));
  EXPECT_FALSE(b.merge_scan(std::move(early)));
  EXPECT_TRUE(b.partial);
  EXPECT_EQ(b.path_of("a"), fs::path("Job/a.md"));
  ASSERT_TRUE(b.merge_scan(scan()));
  EXPECT_EQ(b.path_of("b"), fs::path("Job/b.md"));
  EXPECT_FALSE(b.partial);
}

// Two files with one identifier: the scan gives it to the first in path order and a substitute
// to the other. A note read from the other file and not changed takes the scan's word; one
// changed in memory keeps its file, which the scan does not take a second time.
TEST_F(PartialBoardTest, ADuplicateIdentifierEndsAsTheScanSaysUnlessEdited) {
  v.write("b.md", note_file("a", "Second copy"));
  v.write("a.md", note_file("a", "First"));
  {
    auto b = partial_of({"b.md"});
    ASSERT_TRUE(b.merge_scan(scan()));
    EXPECT_EQ(b.notes_by_id.size(), 2u);
    EXPECT_EQ(b.path_of("a"), fs::path("a.md"));
    EXPECT_EQ(b.get("a")->title, "First");
  }
  auto b = partial_of({"b.md"});
  ASSERT_TRUE(b.set_body("a", "typed"));
  ASSERT_TRUE(b.merge_scan(scan()));
  EXPECT_EQ(b.path_of("a"), fs::path("b.md"));
  EXPECT_EQ(b.get("a")->body, "typed");
  for (const auto& [id, rel] : b.paths_by_id) {
    if (id != "a") {
      EXPECT_NE(rel, fs::path("b.md")) << id;
    }
  }
}
