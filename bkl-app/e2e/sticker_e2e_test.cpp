// The sticker window with its editor in the real program: typed text reaches the note's file
// after the typing pause, and the sticker is drawn in each of the four themes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <fmt/core.h>

#include "bkl_core/layout.hpp"
#include "bkl_test/xvfb.hpp"
#include "edge_steps.hpp"
#include "key_holder.hpp"
#include "pixels.hpp"
#include "program.hpp"

namespace {

using namespace bkl_e2e;
using nlohmann::json;

struct Program : bkl_e2e::Program {
  explicit Program(fs::path base) : bkl_e2e::Program(BKL_BRISKLET, std::move(base)) {}
};

class Sticker : public ::testing::Test {
 protected:
  fs::path base;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "bkl-e2e-sticker-XXXXXX").string();
    base = ::mkdtemp(tmpl.data());
  }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(base, ec);
  }
};

// The text of the vault's layout files.
std::string read_layout_files(const Program& p) {
  std::string out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(p.vault / ".brisklet", ec)) {
    if (e.path().filename().string().ends_with(".layout.json")) out += read(e.path());
  }
  return out;
}

// Whether a line is in the note's file or in a file of the vault's conflicts archive.
bool kept_anywhere(const fs::path& vault, const fs::path& file, const std::string& line) {
  if (read(file).find(line) != std::string::npos) return true;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(vault / ".brisklet" / "conflicts", ec)) {
    if (read(e.path()).find(line) != std::string::npos) return true;
  }
  return false;
}

TEST_F(Sticker, TypingReachesTheNotesFileAfterThePause) {
  Program p(base);
  ASSERT_TRUE(p.start_floated({{"typing.md", "---\nid: type01\npinned: false\n---\nTyping\nfirst line\n"}}))
      << read(p.err);
  const fs::path file = p.vault / "typing.md";
  json d;
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), "bkl-sticky-type01")).has_value(); }, 60s))
      << d.dump();
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach type01"); }, 20s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  d = p.dump();
  w = window(d, "bkl-sticky-type01");
  ASSERT_TRUE(w);

  // A click in the text starts editing; the caret goes where the click was.
  const int cx = w->x + w->w / 2, cy = w->y + w->h - 28 - 8;
  ASSERT_EQ(xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1"), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter type01"); }, 10s)) << read(p.err);

  ASSERT_EQ(xdotool("type --delay 40 zqxv"), 0);
  const auto typed = std::chrono::steady_clock::now();
  // Nothing is written while the typing pause has not passed.
  EXPECT_EQ(read(file).find("zqxv"), std::string::npos);
  ASSERT_TRUE(eventually([&] { return read(file).find("zqxv") != std::string::npos; }, 10s)) << read(p.err);
  EXPECT_GE(std::chrono::steady_clock::now() - typed, 350ms);
  // The editors watch every text change through the one observer they install.
  EXPECT_TRUE(p.said("[ntv] didChange observer installed (edge-driven dirty armed)")) << read(p.err);
  const std::string text = read(file);
  EXPECT_NE(text.find("first line"), std::string::npos) << text;
  EXPECT_NE(text.find("id: type01"), std::string::npos) << text;

  ASSERT_TRUE(p.ask("shot bkl-sticky-type01 " + (base / "typed.png").string()).starts_with("ok"));
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0);
  EXPECT_NE(read(file).find("zqxv"), std::string::npos);
}

// A sticker that grows line by line as the user types asks for a layout save at each line. The
// layout file and the stickers' paths are written with an fsync each, which on a USB stick or a
// network folder takes long enough to stall the typing: none of that disk work may run on the
// main thread, whose id is the process's. Read from the system calls the program makes.
TEST_F(Sticker, LayoutAndPathsSavesOfAGrowingStickerRunOffTheMainThread) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Program p(base);
  const fs::path log = base / "syscalls.txt";
  p.wrapper = {"/usr/bin/strace", "-f", "-qq", "-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
               "-o", log.string()};
  ASSERT_TRUE(p.start_floated({{"short.md", "---\nid: grow01\npinned: false\n---\nShort\none\n"}}))
      << read(p.err);
  // The program is the tracer's child; its main thread's id is the process's own.
  std::istringstream children(read(fs::path("/proc") / std::to_string(p.pid) / "task" / std::to_string(p.pid) /
                                   "children"));
  std::string main_tid;
  children >> main_tid;
  ASSERT_FALSE(main_tid.empty());
  ASSERT_TRUE(click_into_text(p, "grow01"));
  const std::string layout_before = read_layout_files(p);
  for (int line = 2; line <= 7; ++line) {
    ASSERT_EQ(xdotool("key End Return"), 0);
    ASSERT_EQ(xdotool(fmt::format("type --delay 30 'line {}'", line)), 0);
  }
  ASSERT_TRUE(eventually([&] { return read(p.vault / "short.md").find("line 7") != std::string::npos; }, 20s))
      << read(p.err);
  // The sticker grew, and its new size reached the layout file.
  ASSERT_TRUE(eventually([&] { return read_layout_files(p) != layout_before; }, 20s)) << read(p.err);
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(60s), 0) << read(p.err);

  const std::string text = read(log);
  std::istringstream lines(text);
  std::string line;
  int on_main = 0, elsewhere = 0;
  std::string main_lines;
  while (std::getline(lines, line)) {
    const std::string tid = line.substr(0, line.find(' '));
    if (line.find("/sticker-paths/") == std::string::npos && line.find(".layout.") == std::string::npos) continue;
    if (tid == main_tid) {
      ++on_main;
      main_lines += line + "\n";
    } else {
      ++elsewhere;
    }
  }
  EXPECT_GT(elsewhere, 0) << text;
  EXPECT_EQ(on_main, 0) << main_lines;
  EXPECT_TRUE(other.keys().empty());
}

// Select all in a task list, type one letter, undo: the list comes back, in the view and in the
// file (the history was lost to the task box put back before the letter, and the file kept
// "- [ ] x"). The keyboard starts in another program; a click in the body takes it.
TEST_F(Sticker, SelectAllTypeAndUndoBringsTheTaskListBack) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Program p(base);
  ASSERT_TRUE(p.start_floated(
      {{"shopping.md", "---\nid: undo01\npinned: false\n---\nShopping\n- [ ] buy milk\n- [ ] call mum\n"}}))
      << read(p.err);
  const fs::path file = p.vault / "shopping.md";
  ASSERT_TRUE(click_into_text(p, "undo01"));
  ASSERT_TRUE(eventually([] { return KeyHolder::focused_title() == "bkl-sticky-undo01"; }, 10s))
      << KeyHolder::focused_title();

  ASSERT_EQ(xdotool("key ctrl+a"), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] sel cmd-a undo01 loc=0"); }, 10s)) << read(p.err);
  ASSERT_EQ(xdotool("type --delay 40 x"), 0);
  // The letter replaced the list in the file once the typing pause passed.
  ASSERT_TRUE(eventually([&] { return read(file).find("Shopping\n- [ ] x") != std::string::npos; }, 10s)) << read(file);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(xdotool("key --delay 80 ctrl+z"), 0);
  const std::string list = "Shopping\n- [ ] buy milk\n- [ ] call mum";
  ASSERT_TRUE(eventually([&] { return read(file).find(list) != std::string::npos; }, 10s)) << read(file) << read(p.err);
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());

  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
  EXPECT_NE(read(file).find(list), std::string::npos) << read(file);
}

// A list marker typed at the start of an item's text is text of the item, on screen and in the
// file: "1. " typed before "buy" in a task was left out of the file, and "1. " typed after the
// "2. " of an ordered item was taken off again.
TEST_F(Sticker, AMarkerTypedAtAnItemsStartReachesTheFile) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Program p(base);
  ASSERT_TRUE(p.start_floated(
      {{"errands.md", "---\nid: mark01\npinned: false\n---\nErrands\n- [ ] buy milk\n2. second\n"}}))
      << read(p.err);
  const fs::path file = p.vault / "errands.md";
  ASSERT_TRUE(click_into_text(p, "mark01"));
  ASSERT_TRUE(eventually([] { return KeyHolder::focused_title() == "bkl-sticky-mark01"; }, 10s))
      << KeyHolder::focused_title();

  // The ordered item: Home goes to the start of its text, past "2. ", then "1. ".
  ASSERT_EQ(xdotool("key --delay 60 ctrl+End Home"), 0);
  ASSERT_EQ(xdotool("type --delay 60 '1. '"), 0);
  // The task: up a line, Home to the start of its text past the box, then "1. ".
  ASSERT_EQ(xdotool("key --delay 60 Up Home"), 0);
  ASSERT_EQ(xdotool("type --delay 60 '1. '"), 0);
  const std::string body = "Errands\n- [ ] 1. buy milk\n2. 1. second";
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  ASSERT_TRUE(p.ask("shot bkl-sticky-mark01 " + (shot_dir(base) / "typed-markers.png").string()).starts_with("ok"));
  ASSERT_TRUE(eventually([&] { return read(file).find(body) != std::string::npos; }, 10s)) << read(file);
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());

  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
  EXPECT_NE(read(file).find("---\n" + body), std::string::npos) << read(file);
}

// Text typed with the caret put at a list item's start (Home, a click at the line's left edge,
// Down and Up onto the line) goes to the item's text in the order typed: it was typed before the
// marker, scrambled, and the marker's glyph was written into the file ("-  top zz• pears").
TEST_F(Sticker, TextTypedAtAListItemsStartGoesToItsText) {
  edge_steps(base, "edge01", "Fruit\n- [ ] apples\n- pears\n1. one\n2. two",
             {
                 {"key --delay 60 ctrl+End Return Home", "Fruit\n- [ ] apples\n- pears\n1. one\n2. two\n3. ",
                  "\uFFFCapples\n\u2022 pears\n1. one\n2. two\n3. "},
                 {"type --delay 60 'two words'", "Fruit\n- [ ] apples\n- pears\n1. one\n2. two\n3. two words",
                  "\uFFFCapples\n\u2022 pears\n1. one\n2. two\n3. two words"},
                 {"click-start", "Fruit\n- [ ] apples\n- pears\n1. one\n2. two\n3. two words",
                  "\uFFFCapples\n\u2022 pears\n1. one\n2. two\n3. two words"},
                 {"type --delay 60 'zz top '", "Fruit\n- [ ] apples\n- pears\n1. one\n2. two\n3. zz top two words",
                  "\uFFFCapples\n\u2022 pears\n1. one\n2. two\n3. zz top two words"},
                 {"key --delay 60 ctrl+Home Down Home", "Fruit\n- [ ] apples\n- pears\n1. one\n2. two\n3. zz top two words",
                  "\uFFFCapples\n\u2022 pears\n1. one\n2. two\n3. zz top two words"},
                 {"type --delay 60 'ripe '", "Fruit\n- [ ] apples\n- ripe pears\n1. one\n2. two\n3. zz top two words",
                  "\uFFFCapples\n\u2022 ripe pears\n1. one\n2. two\n3. zz top two words"},
                 {"key --delay 60 Up Home", "Fruit\n- [ ] apples\n- ripe pears\n1. one\n2. two\n3. zz top two words",
                  "\uFFFCapples\n\u2022 ripe pears\n1. one\n2. two\n3. zz top two words"},
                 {"type --delay 60 'red '", "Fruit\n- [ ] red apples\n- ripe pears\n1. one\n2. two\n3. zz top two words",
                  "\uFFFCred apples\n\u2022 ripe pears\n1. one\n2. two\n3. zz top two words"},
             });
}

// BackSpace on an empty list item ends the list: the item becomes body text and what is typed
// next stays body text (the marker came back with the next key, and the file held a new item).
TEST_F(Sticker, BackspaceOnAnEmptyListItemEndsTheList) {
  edge_steps(base, "edge02", "Errands\n- one\n- [ ] first",
             {
                 {"key --delay 60 ctrl+End Return BackSpace", "Errands\n- one\n- [ ] first", "\u2022 one\n\uFFFCfirst\n"},
                 {"type --delay 60 second", "Errands\n- one\n- [ ] first\nsecond", "\u2022 one\n\uFFFCfirst\nsecond"},
                 {"key --delay 60 ctrl+Home End Return BackSpace", "Errands\n- one\n\n- [ ] first\nsecond",
                  "\u2022 one\n\n\uFFFCfirst\nsecond"},
                 {"type --delay 60 fourth", "Errands\n- one\nfourth\n- [ ] first\nsecond", "\u2022 one\nfourth\n\uFFFCfirst\nsecond"},
             });
}

// BackSpace and Delete where a list item meets the line before it: the sticker and the file
// hold the same (the sticker showed "first☐ second" while the file held "firstsecond"). At the
// item's start BackSpace first turns it into body text, then joins the lines.
TEST_F(Sticker, KeysWhereAListItemMeetsTheLineBeforeKeepStickerAndFileAlike) {
  edge_steps(base, "edge03", "Notes\n# Heading\n- [ ] second\nthird\n- fourth",
             {
                 {"key --delay 60 ctrl+End Home BackSpace", "Notes\n# Heading\n- [ ] second\nthird\nfourth",
                  "Heading\n\uFFFCsecond\nthird\nfourth"},
                 {"key --delay 60 BackSpace", "Notes\n# Heading\n- [ ] second\nthirdfourth", "Heading\n\uFFFCsecond\nthirdfourth"},
                 {"key --delay 60 ctrl+Home End Delete", "Notes\n# Headingsecond\nthirdfourth", "Headingsecond\nthirdfourth"},
             });
}

// Markdown typed into a sticker is saved as plain Markdown that other editors read the same: a
// heading, a bullet and a task typed on body lines are written as typed (they were saved behind
// two backticks), and a literal `` already in the note survives the save (it was deleted).
TEST_F(Sticker, TypedMarkdownIsSavedAsPlainMarkdown) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Program p(base);
  ASSERT_TRUE(p.start_floated(
      {{"plan.md", "---\nid: plan01\npinned: false\n---\nPlan\n- [ ] buy milk\nType `` to start code\n"}}))
      << read(p.err);
  const fs::path file = p.vault / "plan.md";
  ASSERT_TRUE(click_into_text(p, "plan01"));
  ASSERT_TRUE(eventually([] { return KeyHolder::focused_title() == "bkl-sticky-plan01"; }, 10s))
      << KeyHolder::focused_title();

  ASSERT_EQ(xdotool("key End Return"), 0);
  ASSERT_EQ(xdotool("type --delay 40 '# Weekend plan'"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_EQ(xdotool("type --delay 40 -- '- apples'"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_EQ(xdotool("type --delay 40 -- '- [ ] call mom'"), 0);
  const std::string body =
      "Plan\n- [ ] buy milk\nType `` to start code\n# Weekend plan\n- apples\n- [ ] call mom";
  ASSERT_TRUE(eventually([&] { return read(file).find("call mom") != std::string::npos; }, 10s)) << read(p.err);
  ASSERT_TRUE(p.ask("shot bkl-sticky-plan01 " + (shot_dir(base) / "typed-markdown.png").string()).starts_with("ok"));
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());

  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
  const std::string text = read(file);
  EXPECT_NE(text.find("---\n" + body), std::string::npos) << text;
  EXPECT_EQ(text.find("``#"), std::string::npos) << text;
  EXPECT_EQ(text.find("``-"), std::string::npos) << text;
}


// Ink in a band of rows of a sticker's shot, left half: pixels far from the paper at the band's
// right end.
int band_ink(const Image& im, int y0, int y1) {
  const auto paper = im.at(im.w - 14, (y0 + y1) / 2);
  int ink = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = 8; x < im.w / 2; ++x) {
      const auto c = im.at(x, y);
      ink += std::abs(c[0] - paper[0]) + std::abs(c[1] - paper[1]) + std::abs(c[2] - paper[2]) > 120;
    }
  }
  return ink;
}

// A very large note (4 MB here; the same at 20 MB, only slower to load) opens in a sticker that
// shows it and says, above the text, that it is too large
// to edit here: a click does not enter editing (which stalled every frame for seconds and typing
// with it) and leaves the keyboard where it was, and the file stays as it was.
TEST_F(Sticker, ANoteTooLargeToEditOpensReadOnlyAndSaysWhy) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Program p(base);
  fs::create_directories(p.vault);
  const fs::path file = p.vault / "huge.md";
  {
    std::ofstream out(file);
    out << "---\nid: huge01\npinned: false\n---\nHuge\n";
    const std::string line = "- [ ] a line of **text** in a very large note with `code` and more words\n";
    for (size_t n = 0; n < 4'000'000; n += line.size()) out << line;
  }
  const std::string before = read(file);
  p.start({"BKL_SHEET=float"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(p.dump(), "bkl-sticky-huge01")).has_value(); }, 180s)) << read(p.err);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach huge01"); }, 120s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  w = window(p.dump(), "bkl-sticky-huge01");
  ASSERT_TRUE(w);

  // The line above the text says why; the note's first task starts below it.
  const fs::path huge_png = shot_dir(base) / "too-large-note.png";
  ASSERT_TRUE(p.ask("shot bkl-sticky-huge01 " + huge_png.string()).starts_with("ok"));
  const auto huge_im = load(huge_png);
  ASSERT_TRUE(huge_im);
  EXPECT_GT(band_ink(*huge_im, 42, 58), 40);

  const int cx = w->x + w->w / 2, cy = w->y + 150;
  ASSERT_EQ(xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1"), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] too large to edit huge01"); }, 30s)) << read(p.err);
  // The text takes no typing, so the click leaves the keyboard with the program that had it.
  ASSERT_EQ(xdotool("type --delay 40 zqxv"), 0);
  ASSERT_TRUE(eventually([&] { return joined(other.keys()) == "z q x v"; }, 10s)) << joined(other.keys());
  EXPECT_FALSE(p.said("[ntv] edit enter huge01"));

  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(60s), 0) << read(p.err);
  EXPECT_TRUE(read(file) == before) << "the note's file changed";
}

// A note whose title line is 1 MB opens read-only, as a note with a text over 512 KB does, and
// says so above its text: the title took typing at a frame a key, and "Z9" typed into it was
// missing from the file after quit in 3 of 5 runs. Neither the title nor the text takes the
// keyboard at a click, and the file stays as it was.
TEST_F(Sticker, ANoteWithAHugeTitleOpensReadOnlyAndSaysWhy) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Program p(base);
  fs::create_directories(p.vault);
  const fs::path file = p.vault / "big-title.md";
  std::string title;
  while (title.size() < 1'000'000) title += "Quarterly planning notes and agenda ";
  std::ofstream(file) << "---\nid: bigt01\npinned: false\n---\n" << title << "\nsecond line\n";
  const std::string before = read(file);
  p.start({"BKL_SHEET=float"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(p.dump(), "bkl-sticky-bigt01")).has_value(); }, 120s)) << read(p.err);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach bigt01"); }, 60s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  w = window(p.dump(), "bkl-sticky-bigt01");
  ASSERT_TRUE(w);

  // The line above the text says why.
  const fs::path png = shot_dir(base) / "huge-title.png";
  ASSERT_TRUE(p.ask("shot bkl-sticky-bigt01 " + png.string()).starts_with("ok"));
  const auto im = load(png);
  ASSERT_TRUE(im);
  EXPECT_GT(band_ink(*im, 42, 58), 40);

  // Neither the title, shown only, nor the text takes typing, so neither takes the keyboard: the
  // letters typed after a click on them reach the program that had it.
  ASSERT_EQ(xdotool("mousemove " + std::to_string(w->x + 140) + " " + std::to_string(w->y + 22) + " click 1"), 0);
  ASSERT_EQ(xdotool("key --delay 40 End"), 0);
  ASSERT_EQ(xdotool("type --delay 40 Z9"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  // The click on the text says the note is too large to edit.
  ASSERT_EQ(xdotool("mousemove " + std::to_string(w->x + w->w / 2) + " " + std::to_string(w->y + w->h - 36) + " click 1"), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] too large to edit bigt01"); }, 30s)) << read(p.err);
  ASSERT_EQ(xdotool("type --delay 40 zqxv"), 0);
  const std::string all = "End z 9 Return z q x v";
  ASSERT_TRUE(eventually([&] { return joined(other.keys()) == all; }, 10s)) << joined(other.keys());
  EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
  EXPECT_FALSE(p.said("[ntv] edit enter bigt01"));

  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(60s), 0) << read(p.err);
  EXPECT_TRUE(read(file) == before) << "the note's file changed";
}

// A note whose first line is 20,000 characters without a space: its title field holds one line
// far wider than any window. The program starts, shows the sticker with its text, takes typing
// into it and quits cleanly (drawing that line whole once aborted the program at every start).
TEST_F(Sticker, ANoteWithAHugeFirstLineOpensShowsAndEdits) {
  Program p(base);
  fs::create_directories(p.vault);
  const fs::path file = p.vault / "long.md";
  std::string line;
  while (line.size() < 20000) line += "Lorem-ipsum_dolor.sit,amet;";
  line.resize(20000);
  std::ofstream(file) << "---\nid: long01\npinned: false\n---\n" << line << "\nsecond line\n";
  p.start({"BKL_SHEET=float"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), "bkl-sticky-long01")).has_value(); }, 60s))
      << d.dump() << read(p.err);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach long01"); }, 20s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  d = p.dump();
  w = window(d, "bkl-sticky-long01");
  ASSERT_TRUE(w);

  // The sticker shows ink: the title's start and the body line, in a colour unlike the paper.
  const fs::path png = base / "long.png";
  std::optional<Image> im;
  ASSERT_TRUE(eventually(
      [&] {
        if (!p.ask("shot bkl-sticky-long01 " + png.string()).starts_with("ok")) return false;
        im = load(png);
        if (!im) return false;
        const auto paper = im->at(im->w / 2, im->h / 2 + 5);
        int ink = 0;
        for (int y = 0; y < im->h; ++y) {
          for (int x = 0; x < im->w; ++x) {
            const auto c = im->at(x, y);
            ink += std::abs(c[0] - paper[0]) + std::abs(c[1] - paper[1]) + std::abs(c[2] - paper[2]) > 200;
          }
        }
        return ink > 150;
      },
      5s));

  // Typing into the body reaches the file, the long line with it.
  const int cx = w->x + w->w / 2, cy = w->y + w->h - 28 - 8;
  ASSERT_EQ(xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1"), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter long01"); }, 10s)) << read(p.err);
  ASSERT_EQ(xdotool("key End"), 0);
  ASSERT_EQ(xdotool("type --delay 40 zqxv"), 0);
  ASSERT_TRUE(eventually([&] { return read(file).find("zqxv") != std::string::npos; }, 10s)) << read(p.err);

  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
  EXPECT_TRUE(p.said("bkl-app: exit (flush done, exit 0)")) << read(p.err);
  const std::string text = read(file);
  EXPECT_NE(text.find(line), std::string::npos);
  EXPECT_NE(text.find("zqxv"), std::string::npos) << text.substr(text.size() > 200 ? text.size() - 200 : 0);
}

// A note rewritten outside while its sticker is in editing mode and idle: the sticker takes the
// new text at once, leaving editing keeps it, and the next keystroke builds on it instead of
// writing the older text back over the outside change.
TEST_F(Sticker, AnOutsideChangeWhileEditingIsNeverOverwritten) {
  Program p(base);
  ASSERT_TRUE(p.start_floated({{"plan.md", "---\nid: edit01\npinned: false\n---\nPlan\nold body line\n"}}))
      << read(p.err);
  const fs::path file = p.vault / "plan.md";
  json d;
  const auto at = click_into_text(p, "edit01");
  ASSERT_TRUE(at);
  const int cx = at->first, cy = at->second;

  // Another program rewrites the note while the sticker sits in editing mode.
  std::ofstream(file) << "---\nid: edit01\npinned: false\n---\nPlan\nnew body from outside\n";
  auto board_has = [&](std::string_view part) {
    for (const auto& n : (d = p.dump()).value("notes", json::array())) {
      if (n.value("id", "") == "edit01") return n.value("body", "").find(part) != std::string::npos;
    }
    return false;
  };
  ASSERT_TRUE(eventually([&] { return board_has("new body from outside"); }, 10s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");

  // Escape leaves editing; a click enters it again and a key goes at the line's end.
  ASSERT_EQ(xdotool("key Escape"), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] esc exit edit01"); }, 10s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  ASSERT_EQ(xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1"), 0);
  ASSERT_TRUE(eventually([&] {
    const std::string e = read(p.err);
    return e.find("[ntv] edit enter edit01") != e.rfind("[ntv] edit enter edit01");
  }, 10s)) << read(p.err);
  ASSERT_EQ(xdotool("key ctrl+End"), 0);
  ASSERT_EQ(xdotool("type --delay 40 Zq"), 0);
  ASSERT_TRUE(eventually([&] { return read(file).find("Zq") != std::string::npos; }, 10s)) << read(p.err);
  const std::string text = read(file);
  EXPECT_NE(text.find("new body from outside"), std::string::npos) << text;
  EXPECT_EQ(text.find("old body line"), std::string::npos) << text;

  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
}

// Another program appends a line to the note within the typing pause, before the typed text is
// written: the appended line survives, in the note or in the conflicts archive, every time.
TEST_F(Sticker, ALineAddedFromOutsideDuringTheTypingPauseIsKept) {
  Program p(base);
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  ASSERT_TRUE(p.start_floated({{"log.md", "---\nid: pause01\npinned: false\n---\nLog\nfirst entry\n"}})) << read(p.err);
  const fs::path file = p.vault / "log.md";
  const auto at = click_into_text(p, "pause01");
  ASSERT_TRUE(at);

  for (int round = 1; round <= 3; ++round) {
    const std::string typed = fmt::format("U{}x", round), outside = fmt::format("outside line {}", round);
    ASSERT_EQ(xdotool("type --delay 40 ' " + typed + "'"), 0);
    std::ofstream(file, std::ios::app) << outside << "\n";
    ASSERT_TRUE(eventually([&] { return read(file).find(typed) != std::string::npos; }, 10s)) << read(p.err);
    EXPECT_TRUE(eventually([&] { return kept_anywhere(p.vault, file, outside); }, 10s)) << outside << "\n" << read(p.err);
  }
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
}

// The vault's hidden folder, or its conflicts folder, is a link that leads out of the vault, so
// the conflicts archive takes nothing. A note that needs its file kept before a save (another
// program appended a line in the typing pause; a header that does not read) is still written
// with what the user typed; the other version goes to the configuration root's "kept" folder, the
// user is told where, and nothing is written through the link.
TEST_F(Sticker, AVaultWhoseArchiveIsALinkStillSavesWhatIsTyped) {
  // The hidden folder a link, and a line appended from outside; the conflicts folder a link, and a
  // header that does not read.
  for (const bool appended : {true, false}) {
    const std::string linked = appended ? ".brisklet" : ".brisklet/conflicts";
    SCOPED_TRACE(linked);
    const fs::path run = base / (appended ? "hidden" : "archive");
    Program p(run);
    const fs::path elsewhere = run / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories((p.vault / linked).parent_path());
    fs::create_directory_symlink(elsewhere, p.vault / linked);
    const fs::path file = p.vault / "log.md";
    const std::string before = appended ? "---\nid: link01\npinned: false\n---\nLog\nfirst entry\n"
                                        : "---\nid: link01\npinned: [oops\n---\nLog\nfirst entry\n";
    std::ofstream(file) << before;
    KeyHolder other(run / "other-keys");
    ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
    p.start({"BKL_SHEET=float"});
    ASSERT_TRUE(p.connect()) << read(p.err);

    ASSERT_TRUE(click_into_text(p, "link01"));
    ASSERT_EQ(xdotool("type --delay 40 ' Aq1'"), 0);
    if (appended) std::ofstream(file, std::ios::app) << "outside line\n";
    ASSERT_TRUE(eventually([&] { return read(file).find("Aq1") != std::string::npos; }, 15s)) << read(p.err);

    // The outside version is kept whole in the configuration root, and the user is told where.
    const fs::path kept = run / "config" / "kept";
    const std::string want = appended ? before + "outside line\n" : before;
    auto kept_whole = [&] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(kept, ec)) {
        if (read(e.path()) == want) return true;
      }
      return false;
    };
    EXPECT_TRUE(eventually(kept_whole, 10s)) << read(p.err);
    EXPECT_TRUE(eventually([&] { return p.said(kept.string()); }, 10s)) << read(p.err);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through the link";
    EXPECT_TRUE(other.keys().empty()) << joined(other.keys());

    ASSERT_EQ(p.ask("ext Quit"), "ok");
    EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
    EXPECT_FALSE(p.said("exit flush failed")) << read(p.err);
    EXPECT_NE(read(file).find("Aq1"), std::string::npos) << read(file);
  }
}

// A conflict copy beside a sticker's note at start merges while the sticker already shows the
// note read before the merge: the first click on the sticker enters editing, as it does without
// a copy, and what is typed then reaches the note without undoing the merge.
TEST_F(Sticker, AClickAtStartEditsTheNoteAConflictCopyMergesInto) {
  Program p(base);
  fs::create_directories(p.vault);
  const fs::path file = p.vault / "trip.md";
  std::ofstream(file) << "---\nid: conf01\npinned: false\nstamps:\n  title: 100\n  body: 100\n  done: 0\n  due: 0\n"
                         "---\nTrip\nbook the train\n";
  std::ofstream(p.vault / "trip.sync-conflict-20261201-101500-ABCDEFG.md")
      << "---\nid: conf01\npinned: false\nstamps:\n  title: 100\n  body: 200\n  done: 0\n  due: 0\n---\nTrip\n"
         "book the train\ntake the 8:04\n";
  // The sticker is open from the last run, so it shows as the program starts.
  fs::create_directories(p.vault / ".brisklet");
  std::ofstream(p.vault / ".brisklet" / ("desktop-" + bkl_core::layout::fnv1a_hex("e2e-host/tester") + ".layout.json"))
      << R"([{"id":"conf01","x":300,"y":200,"w":380,"h":200,"docked":null,"color":null,"z":0}])";
  // Its note's path is remembered from that run, so its text shows before the vault is read.
  fs::create_directories(p.dir / "config" / "sticker-paths");
  std::ofstream(p.dir / "config" / "sticker-paths" / (bkl_core::layout::fnv1a_hex(p.vault.string()) + ".paths"))
      << "conf01\ttrip.md\n";
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  p.start({"COMPUTERNAME=e2e-host", "USERNAME=tester"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), "bkl-sticky-conf01")).has_value(); }, 60s))
      << d.dump();
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach conf01"); }, 20s)) << read(p.err);
  w = window(p.dump(), "bkl-sticky-conf01");
  ASSERT_TRUE(w);
  const int cx = w->x + w->w / 2, cy = w->y + w->h - 28 - 8;
  ASSERT_EQ(xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1"), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter conf01"); }, 10s)) << read(p.err);
  ASSERT_EQ(xdotool("key ctrl+End"), 0);
  ASSERT_EQ(xdotool("type --delay 40 ' Zq'"), 0);
  ASSERT_TRUE(eventually([&] { return read(file).find("Zq") != std::string::npos; }, 10s)) << read(p.err);
  // The copy's line is in the note, or (when the typing was saved over the merge, or the merge
  // came after the typing and lost by its stamp) in the conflicts archive: never gone.
  EXPECT_TRUE(kept_anywhere(p.vault, file, "take the 8:04")) << read(file);
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
}

struct Rgb {
  int r, g, b;
};

std::optional<Rgb> pixel(const fs::path& png, int x, int y) {
  auto im = load(png);
  if (!im || !im->contains(x, y)) return std::nullopt;
  auto [r, g, b] = im->at(x, y);
  return Rgb{r, g, b};
}

// Where to keep the four pictures for looking at: BKL_SHOT_DIR when set, else the test folder.
// An editor that fails while the user works in it (an undo record that throws, as the text
// system does on a bad range) does not freeze the sticker: what was typed reaches the file, the
// board says so once, and the sticker takes typing again.
TEST_F(Sticker, AFailedEditorKeepsTheTypingAndTakesMore) {
  Program p(base);
  ASSERT_TRUE(p.start_floated({{"plan.md", "---\nid: fail01\npinned: false\n---\nPlan\nbuy stamps\n"}})) << read(p.err);
  const fs::path file = p.vault / "plan.md";
  json d;
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), "bkl-sticky-fail01")).has_value(); }, 60s))
      << d.dump();
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach fail01"); }, 20s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  w = window(p.dump(), "bkl-sticky-fail01");
  ASSERT_TRUE(w);
  const int cx = w->x + w->w / 2, cy = w->y + w->h - 28 - 8;
  const auto click = [&] {
    return xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1");
  };
  ASSERT_EQ(click(), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter fail01"); }, 10s)) << read(p.err);
  ASSERT_EQ(xdotool("key ctrl+End"), 0);
  ASSERT_EQ(xdotool("type --delay 40 Zq"), 0);
  ASSERT_EQ(p.ask("fail-undo fail01"), "ok");
  ASSERT_EQ(xdotool("key ctrl+z"), 0);
  ASSERT_TRUE(eventually([&] { return p.said("poisoned, frozen fail01"); }, 10s)) << read(p.err);
  ASSERT_TRUE(eventually([&] { return read(file).find("buy stampsZq") != std::string::npos; }, 10s)) << read(p.err);
  ASSERT_TRUE(eventually(
      [&] {
        d = p.dump();
        return d["toast"].is_string() && d.value("edge_open", false) &&
               d["toast"].get<std::string>().find("failed and reopened; your text is kept") !=
                   std::string::npos;
      },
      10s))
      << d.dump();
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] editor of fail01 failed"); }, 10s)) << read(p.err);
  // The board slides in with the toast on it.
  const fs::path shot = shot_dir(base) / "failed-editor-board.png";
  EXPECT_TRUE(eventually(
      [&] {
        if (p.ask("shot bkl-edgeboard " + shot.string()) != "ok " + shot.string()) return false;
        auto im = load(shot);
        return im && im->w > 300;
      },
      5s));

  // The sticker works again: a click enters editing and typing lands after what was kept.
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  ASSERT_EQ(click(), 0);
  ASSERT_TRUE(eventually([&] {
    const std::string e = read(p.err);
    return e.find("[ntv] edit enter fail01") != e.rfind("[ntv] edit enter fail01");
  }, 10s)) << read(p.err);
  ASSERT_EQ(xdotool("key ctrl+End"), 0);
  ASSERT_EQ(xdotool("type --delay 40 Wx"), 0);
  ASSERT_TRUE(eventually([&] { return read(file).find("buy stampsZqWx") != std::string::npos; }, 10s))
      << read(file) << read(p.err);
  const std::string err = read(p.err);
  size_t told = 0;
  for (size_t at = err.find("bkl-app: editor of fail01 failed"); at != std::string::npos;
       at = err.find("bkl-app: editor of fail01 failed", at + 1)) {
    ++told;
  }
  EXPECT_EQ(told, 1u) << err;

  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
}

TEST_F(Sticker, EachThemeDrawsItsOwnPaperUnderTheEditorsText) {
  std::vector<Rgb> papers;
  for (const char* theme : {"paper", "ink", "cream", "sage"}) {
    SCOPED_TRACE(theme);
    fs::path run = base / theme;
    Program p(run);
    fs::create_directories(p.vault / ".brisklet");
    std::ofstream(p.vault / ".brisklet" / "settings.json") << "{\"theme\": \"" << theme << "\"}";
    std::ofstream(p.vault / "plan.md") << "---\nid: plan01\npinned: false\n---\nWeekly plan\n"
                                          "Call the **printer** people\n- [ ] buy milk\n- [x] send the report\n";
    p.start({"BKL_SHEET=float"});
    ASSERT_TRUE(p.connect()) << read(p.err);
    json d;
    ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-sticky-plan01").has_value(); }, 60s));
    ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach plan01"); }, 20s)) << read(p.err);
    ASSERT_EQ(p.ask("wait-frames 4"), "ok");
    const fs::path png = shot_dir(base) / (std::string("sticker-") + theme + ".png");
    ASSERT_TRUE(p.ask("shot bkl-sticky-plan01 " + png.string()).starts_with("ok"));
    // The paper beside the due bar's left end, clear of text and grip.
    auto paper = pixel(png, 6, 60);
    ASSERT_TRUE(paper);
    papers.push_back(*paper);
    ASSERT_EQ(p.ask("ext Quit"), "ok");
    EXPECT_EQ(p.wait_exit(30s), 0);
  }
  ASSERT_EQ(papers.size(), 4u);
  // Ink is the dark theme; the other three are light papers of their own.
  EXPECT_LT(papers[1].r + papers[1].g + papers[1].b, 3 * 100);
  for (size_t i : {0u, 2u, 3u}) EXPECT_GT(papers[i].r + papers[i].g + papers[i].b, 3 * 180) << i;
  for (size_t i = 0; i < 4; ++i) {
    for (size_t j = i + 1; j < 4; ++j) {
      EXPECT_FALSE(papers[i].r == papers[j].r && papers[i].g == papers[j].g && papers[i].b == papers[j].b)
          << i << " " << j;
    }
  }
}

// The editor's self-test switches drive the real program's sticker through the normal event
// paths: the probes' lines come out and their edits reach the note's file like a user's.
TEST_F(Sticker, EditorProbesDriveTheStickersEditor) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<const char*> lines;
    const char* typed;  // what the note's file holds once the probes are done
  };
  const Case cases[] = {
      {"smoke and key probe",
       {"BKL_NTV_SMOKE=probe1", "BKL_NTV_ENTER_AFTER_MS=300", "BKL_NTV_KEYPROBE=500", "BKL_NTV_SENTINEL=E2ESENTINEL"},
       {"[ntv] smoke enter probe1", "[ntv] edit enter probe1", "[ntv] smoke inject probe1 len ",
        "[ntv] keyprobe arm (delay 500ms) id=probe1", "[ntv] keyprobe send cmd-a (ev=true)",
        "[ntv] key probe1 undo-path redo=false kc=6", "[ntv] key probe1 undo-path redo=true kc=6"},
       "E2ESENTINEL"},
      {"click, strike and input-method probes",
       {"BKL_NTV_CLICKPROBE=1", "BKL_NTV_STRIKEPROBE=1", "BKL_NTV_IME_MARK_AT=1500", "BKL_NTV_IME_COMMIT_AT=2500"},
       {"[ntv] clickprobe stage1 entered", "[ntv] clickprobe stage3 done", "[ntv] ime-mark probe on (text=\"ceshizifu\")",
        "[ntv] ime-commit probe fired"},
       "ceshizifu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(base / std::to_string(&c - cases));
    fs::create_directories(p.vault);
    const fs::path file = p.vault / "probe.md";
    std::ofstream(file) << "---\nid: probe1\npinned: false\n---\nProbe\nfirst line\n";
    std::vector<std::string> env = c.env;
    env.push_back("BKL_SHEET=float");
    p.start(env);
    ASSERT_TRUE(p.connect()) << read(p.err);
    for (const char* line : c.lines) EXPECT_TRUE(eventually([&] { return p.said(line); }, 30s)) << line;
    EXPECT_TRUE(eventually([&] { return read(file).find(c.typed) != std::string::npos; }, 15s)) << read(file);
    const std::string text = read(file);
    EXPECT_EQ(text.rfind("---\nid: probe1\n", 0), 0u) << text;
    EXPECT_NE(text.find("first line"), std::string::npos) << text;
    ASSERT_EQ(p.ask("ext Quit"), "ok");
    EXPECT_EQ(p.wait_exit(30s), 0);
    if (HasFailure()) break;
  }
}


// Opens the note's sticker, clicks into its text and types `text` with real key events on the
// display `xdo` names; the file must not hold the text yet (the typing pause runs).
void type_into_sticker(Program& p, const std::string& id, const std::string& text, const std::string& xdo) {
  json d;
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), "bkl-sticky-" + id)).has_value(); }, 60s))
      << d.dump() << read(p.err);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach " + id); }, 20s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  w = window(p.dump(), "bkl-sticky-" + id);
  ASSERT_TRUE(w);
  const int cx = w->x + w->w / 2, cy = w->y + w->h - 28 - 8;
  // The click once the sticker has drawn what the pointer brought, as a user clicks what they see.
  ASSERT_EQ(std::system((xdo + " mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " >/dev/null 2>&1").c_str()), 0);
  ASSERT_TRUE(p.settled("bkl-sticky-" + id));
  ASSERT_EQ(std::system((xdo + " click 1 >/dev/null 2>&1").c_str()), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter " + id); }, 20s)) << read(p.err);
  ASSERT_EQ(std::system((xdo + " type --delay 20 " + text + " >/dev/null 2>&1").c_str()), 0);
}

// The session ending (SIGTERM from a logout or `kill`) or the terminal that started the program
// closing (SIGHUP) quits the way the menu's exit does: the editors hand over the text typed just
// before, still inside the typing pause, and it is in the file.
TEST_F(Sticker, TerminatingSignalsWriteTheTextOfTheTypingPause) {
  struct Case {
    int sig;
    const char* name;
  };
  for (const Case& c : {Case{SIGTERM, "term"}, Case{SIGHUP, "hup"}}) {
    SCOPED_TRACE(c.name);
    Program p(base / c.name);
    ASSERT_TRUE(p.start_floated({{"signal.md", "---\nid: sig001\npinned: false\n---\nSignal\nfirst line\n"}}))
        << read(p.err);
    const fs::path file = p.vault / "signal.md";
    const std::string typed = std::string("qj") + c.name;
    type_into_sticker(p, "sig001", typed, "xdotool");
    // The keys have reached the editor (frames ran after them).
    ASSERT_EQ(p.ask("wait-frames 2"), "ok");
    ::kill(p.pid, c.sig);
    EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0)) << read(p.err);
    EXPECT_NE(read(file).find(typed), std::string::npos) << read(file) << read(p.err);
    EXPECT_NE(read(file).find("first line"), std::string::npos);
    // The editors' own terminate flush ran before the quit sequence.
    EXPECT_TRUE(p.said("[ntv] terminate flush done n=1 emitted=")) << read(p.err);
    EXPECT_TRUE(p.said("bkl-app: exit (flush done, exit 0)")) << read(p.err);
    if (HasFailure()) break;
  }
}

// Typing that never pauses (a key every 150 ms) still reaches the file while it goes on, again
// and again; a SIGKILL in the middle of it then loses only the last keys. The file holds the
// typed keys in order, from the first one, up to a point.
TEST_F(Sticker, SteadyTypingReachesTheFileBeforeAKill) {
  Program p(base);
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  ASSERT_TRUE(p.start_floated({{"steady.md", "---\nid: steady01\npinned: false\n---\nSteady\nfirst line\n"}}))
      << read(p.err);
  const fs::path file = p.vault / "steady.md";
  ASSERT_TRUE(click_into_text(p, "steady01"));
  ASSERT_EQ(xdotool("key ctrl+End"), 0);

  std::string typed;
  for (int k = 0; k < 40; ++k) typed += char('a' + (k * 7) % 26);
  // How many of the typed keys the file holds after "first line", in order from the first.
  auto keys_in_file = [&] {
    const std::string text = read(file);
    const auto at = text.find("first line");
    if (at == std::string::npos) return size_t(0);
    const std::string tail = text.substr(at + std::string("first line").size());
    size_t n = 0;
    while (n < tail.size() && n < typed.size() && tail[n] == typed[n]) ++n;
    return n;
  };
  pid_t typist = -1;
  {
    // xdotool spends half its delay between a key's press and its release: a key every 150 ms.
    std::string prog = "xdotool", cmd = "type", opt = "--delay", delay = "300", text = typed;
    char* argv[] = {prog.data(), cmd.data(), opt.data(), delay.data(), text.data(), nullptr};
    ASSERT_EQ(::posix_spawnp(&typist, "xdotool", nullptr, nullptr, argv, environ), 0);
  }
  const auto started = std::chrono::steady_clock::now();
  auto typing = [&] { return ::waitpid(typist, nullptr, WNOHANG) == 0; };
  // Two writes while the keys keep coming: the file grows during the burst, not after it.
  size_t first = 0;
  const bool grew = eventually([&] { return !typing() || (first = keys_in_file()) > 0; }, 15s) && first > 0 &&
                    eventually([&] { return !typing() || keys_in_file() > first; }, 15s) && keys_in_file() > first;
  const bool still_typing = typing();
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  const auto killed_at = std::chrono::steady_clock::now();
  ::kill(p.pid, SIGKILL);
  EXPECT_TRUE(p.wait_exit(30s));
  // The keys still to come land wherever the keyboard goes once the sticker is gone; the typist
  // is let finish, so that no key stays held down for the tests after this one.
  ::waitpid(typist, nullptr, 0);
  ASSERT_TRUE(grew && still_typing) << "the file held " << keys_in_file() << " keys when the typing ended\n"
                                    << read(file);
  // What a crash keeps: the note whole, with the keys up to a point in their order.
  const std::string text = read(file);
  EXPECT_NE(text.find("id: steady01"), std::string::npos) << text;
  EXPECT_GT(keys_in_file(), first) << text;
  // The figure: keys typed more than two seconds before the kill that reached the file.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(killed_at - started).count();
  const long older = std::max(0L, long((ms - 2000) / 150) + 1);
  std::printf("steady typing: %zu keys in the file; %ld typed more than 2 s before the kill (%lld ms)\n",
              keys_in_file(), older, static_cast<long long>(ms));
}

// The X server going away (killed, the session gone) ends the program, and the text typed
// just before is in the file. The program runs on an X server of its own for this.
TEST_F(Sticker, ALostDisplayWritesTheTextFirst) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  pid_t xvfb = -1;
  const std::string display = bkl_test::start_xvfb(xvfb, "1280x800x24");
  ASSERT_FALSE(display.empty()) << "Xvfb did not say its display";
  const std::string xdo = "DISPLAY=" + display + " xdotool";
  ASSERT_TRUE(eventually([&] { return std::system((xdo + " getmouselocation >/dev/null 2>&1").c_str()) == 0; }, 20s));
  // A desktop like the rig's: its window manager gives the clicked sticker the keyboard. The
  // program starts once the desktop is up, as a session's autostart does: openbox runs its
  // startup command when it has taken over the screen, while a window mapped before that may
  // never be managed, and so never shown. Another program's window then holds the keyboard.
  const fs::path wm_ready = base / "wm-ready", wm_log = base / "openbox.txt";
  (void)!std::system(("DISPLAY=" + display + " openbox --startup 'touch " + wm_ready.string() + "' >" +
                      wm_log.string() + " 2>&1 &")
                         .c_str());
  ASSERT_TRUE(eventually([&] { return fs::exists(wm_ready); }, 20s))
      << "the window manager never finished starting: " << read(wm_log);
  KeyHolder other(base / "other-keys", display);
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title(display);
  Program p(base);
  fs::create_directories(p.vault);
  const fs::path file = p.vault / "lost.md";
  std::ofstream(file) << "---\nid: lost01\npinned: false\n---\nLost display\nfirst line\n";
  p.start({"BKL_SHEET=float", "DISPLAY=" + display}, false);
  ASSERT_TRUE(p.connect()) << read(p.err);
  type_into_sticker(p, "lost01", "qjlost", xdo);
  // The keys have reached the editor (frames ran after them); the typing pause has not passed.
  ASSERT_EQ(p.ask("wait-frames 2"), "ok");
  EXPECT_EQ(read(file).find("qjlost"), std::string::npos);
  ::kill(xvfb, SIGKILL);
  ::waitpid(xvfb, nullptr, 0);
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(1)) << read(p.err);
  EXPECT_NE(read(file).find("qjlost"), std::string::npos) << read(file) << read(p.err);
  // The keys were in the editor and its typing pause had not passed: it hands the text over.
  EXPECT_TRUE(p.said("[ntv] terminate flush done n=1 emitted=1")) << read(p.err);
  EXPECT_TRUE(p.said("bkl-app: display connection lost (notes written, exit 1)")) << read(p.err);
  EXPECT_EQ(joined(other.keys()), "");
}

}  // namespace
