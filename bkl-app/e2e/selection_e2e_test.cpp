// Selections that reach into a list item's marker, cut and pasted with real keys: the sticker,
// the note's file and the clipboard hold the same text.
#include <gtest/gtest.h>

#include "edge_steps.hpp"
#include "program.hpp"

namespace {

using namespace bkl_e2e;

using Selection = BaseFolder;

// Shift+Right from the end of an item onto the next line takes the next item's marker whole:
// the cut joins that item's text to the line (the sticker showed "• • pears" while the file held
// "- pears", and the clipboard got "apples\n- ", which pasted a stray "-" line). The clipboard
// holds the text and the line break the user selected.
TEST_F(Selection, ACutThroughTheNextItemsMarkerTakesItWhole) {
  edge_steps(base, "sel01", "Fruit\n- apples\n- pears\n- plums",
             {
                 {"key --delay 60 ctrl+Home shift+End shift+Right ctrl+x", "Fruit\n- pears\n- plums", "\u2022 pears\n\u2022 plums",
                  "apples\n"},
                 {"key --delay 60 Home", "Fruit\n- pears\n- plums", "\u2022 pears\n\u2022 plums"},
                 {"type --delay 60 Y", "Fruit\n- Ypears\n- plums", "\u2022 Ypears\n\u2022 plums"},
                 // Two steps right take the first letter of the item's text as well: the line break,
                 // the marker and that letter are copied, and paste as an item of their own.
                 {"key --delay 60 End shift+Right shift+Right ctrl+x", "Fruit\n- Ypearslums", "\u2022 Ypearslums",
                  "\n- p"},
                 {"key --delay 60 ctrl+End ctrl+v", "Fruit\n- Ypearslums\n- p", "\u2022 Ypearslums\n\u2022 p"},
             });
}

TEST_F(Selection, ACutThroughTheNextOrderedItemsNumberTakesItWhole) {
  edge_steps(base, "sel02", "Steps\n1. one\n2. two\n3. three",
             {
                 // The first item's number stays, and so does the next one's, as the file holds them.
                 {"key --delay 60 ctrl+Home shift+End shift+Right ctrl+x", "Steps\n1. two\n3. three", "1. two\n3. three",
                  "one\n"},
                 {"key --delay 60 Home", "Steps\n1. two\n3. three", "1. two\n3. three"},
                 {"type --delay 60 Y", "Steps\n1. Ytwo\n3. three", "1. Ytwo\n3. three"},
             });
}

// Shift+Left from the start of an item's text takes the line break before it with the marker
// (the marker alone was selected: the cut removed nothing and copied "- ", pasted as "pears-").
TEST_F(Selection, ShiftLeftFromAnItemsTextTakesTheLineBreakWithTheMarker) {
  edge_steps(base, "sel03", "Fruit\n- apples\n- pears",
             {
                 {"key --delay 60 ctrl+End Home shift+Left shift+Left ctrl+x", "Fruit\n- applepears", "\u2022 applepears",
                  "s\n"},
                 // The line break comes back with the letter and the item it led to: a new empty
                 // item below, written as one.
                 {"key --delay 60 ctrl+End ctrl+v", "Fruit\n- applepearss\n- ", "\u2022 applepearss\n\u2022 "},
             });
}

// A cut pasted back at once where it was gives the note back: the line break at the end of the
// selection comes back with the letters (the note read "- applespears"), and a selection of only
// the line break and the next item's marker copies the line break (it emptied the clipboard).
TEST_F(Selection, ACutPastedBackAtOnceGivesTheNoteBack) {
  edge_steps(base, "sel04", "Fruit\n- apples\n- pears\n- plums",
             {
                 {"key --delay 60 ctrl+Home shift+End shift+Right ctrl+x", "Fruit\n- pears\n- plums", "\u2022 pears\n\u2022 plums",
                  "apples\n"},
                 {"key --delay 60 ctrl+v", "Fruit\n- apples\n- pears\n- plums", "\u2022 apples\n\u2022 pears\n\u2022 plums"},
                 {"key --delay 60 ctrl+Home End shift+Right ctrl+x", "Fruit\n- applespears\n- plums",
                  "\u2022 applespears\n\u2022 plums", "\n"},
                 {"key --delay 60 ctrl+v", "Fruit\n- apples\n- pears\n- plums", "\u2022 apples\n\u2022 pears\n\u2022 plums"},
                 {"key --delay 60 ctrl+End Home shift+Left ctrl+x", "Fruit\n- apples\n- pearsplums", "\u2022 apples\n\u2022 pearsplums",
                  "\n"},
                 {"key --delay 60 ctrl+v", "Fruit\n- apples\n- pears\n- plums", "\u2022 apples\n\u2022 pears\n\u2022 plums"},
             });
}

// The note's sticker after the program starts again: what it shows, before anything is typed.
std::string shown_after_restart(const fs::path& base, const std::string& id) {
  Program p(BKL_BRISKLET, base);
  p.start({"BKL_SHEET=float"});
  EXPECT_TRUE(p.connect()) << read(p.err);
  std::string shown;
  eventually([&] { return !(shown = p.dump()["shown"].value(id, "")).empty(); }, 30s);
  EXPECT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
  return shown;
}

// A piece cut with spaces at its ends, and the line break between an ordered item and a task,
// pasted back at once, give the note back (the file became "one twothree", and "1. one" /
// "2. done" with the done state lost); an empty task left by Return stays a task in the file, and
// after a restart the sticker shows its box (it showed "• [ ]") and text typed there belongs to
// the task (the file held "- [ ]feed cat").
TEST_F(Selection, CutsPastedBackKeepSpacesAndKindsAndEmptyItemsStayItems) {
  const std::string start = "Notes\none two three\n1. one\n- [ ] done";
  const std::string shown = "one two three\n1. one\n\uFFFCdone";
  edge_steps(base, "sel05", start,
             {
                 {"key --delay 60 ctrl+Home Right Right Right Right shift+Right shift+Right shift+Right shift+Right ctrl+x",
                  "Notes\none three\n1. one\n- [ ] done", "one three\n1. one\n\uFFFCdone", "two "},
                 {"key --delay 60 ctrl+v", start, shown},
                 {"key --delay 60 Down End shift+Right ctrl+x", "Notes\none two three\n1. onedone", "one two three\n1. onedone",
                  "\n"},
                 {"key --delay 60 ctrl+v", start, shown},
                 {"key --delay 60 ctrl+End Return", start + "\n- [ ] ", shown + "\n\uFFFC"},
             });
  EXPECT_EQ(shown_after_restart(base, "sel05"), shown + "\n\uFFFC");

  // Typed on the empty task read back from the file, the words are the task's text.
  KeyHolder other(base / "other-keys-2");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Program p(BKL_BRISKLET, base);
  p.start({"BKL_SHEET=float"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  ASSERT_TRUE(click_into_text(p, "sel05"));
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-sticky-sel05"; }, 10s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdotool("key --delay 60 ctrl+End"), 0);
  ASSERT_EQ(xdotool("type --delay 60 'feed cat'"), 0);
  const fs::path file = p.vault / "sel05.md";
  EXPECT_TRUE(eventually([&] { return body_of(file) == start + "\n- [ ] feed cat"; }, 10s)) << body_of(file);
  EXPECT_EQ(p.dump()["shown"].value("sel05", ""), shown + "\n\uFFFCfeed cat");
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
}

// A cut from the very start of a line through the next item's marker leaves the rest of the item
// as that line's text, and pasted back at once gives both lines back with one marker, also after a
// restart (the item's marker came back at the next frame, before the caret, and the paste put the
// first line after it).
TEST_F(Selection, ACutFromALinesStartThroughTheNextMarkerPastedBackGivesTheNoteBack) {
  const std::string start = "Notes\nbody line\n- item two";
  const std::string shown = "body line\n\u2022 item two";
  edge_steps(base, "sel06", start,
             {
                 {"key --delay 60 ctrl+Home shift+Down shift+Right shift+Right shift+Right ctrl+x", "Notes\nm two", "m two"},
                 {"key --delay 60 ctrl+v", start, shown},
             });
  EXPECT_EQ(shown_after_restart(base, "sel06"), shown);
}

// xdotool words that put the pointer at (x, y) in the sticker of `id`, counted from its top-left
// corner. The sticker's places: its title row is 38 high; the text starts 16 in, and its first
// line, with a task's box 7 wide at its start, 55 below the title row.
std::string in_sticker(const std::string& id, int x, int y) {
  return fmt::format("search --name '^bkl-sticky-{}$' mousemove --window %1 --sync {} {} ", id, x, y);
}
constexpr int BOX_X = 23, LINE_Y = 38 + 55;

// A click that selects does not tick: Shift+click on a task box extends the selection, a drag
// that starts on the box selects, and the box stays as it was (both ticked it); a plain click
// still ticks it. Then, in another note, a triple click on a task's text and three letters typed
// one by one: the letters in their order, on the task (the file held "- [ ] bcalast line").
TEST_F(Selection, ClicksThatSelectDoNotTickAndLettersTypedOverATripleClickKeepTheirOrder) {
  const std::string shown = "\uFFFCeggs\nmilk";
  edge_steps(base, "sel07", "Shopping\n- [ ] eggs\nmilk",
             {
                 {"key --delay 60 ctrl+End", "Shopping\n- [ ] eggs\nmilk", shown},
                 {in_sticker("sel07", BOX_X, LINE_Y) + "keydown shift click 1 keyup shift", "Shopping\n- [ ] eggs\nmilk", shown},
                 {"key --delay 60 ctrl+End type --delay 60 '!'", "Shopping\n- [ ] eggs\nmilk!", shown + "!"},
                 {in_sticker("sel07", BOX_X, LINE_Y) + "mousedown 1 " + in_sticker("sel07", BOX_X + 30, LINE_Y) +
                      in_sticker("sel07", BOX_X + 60, LINE_Y) + "mouseup 1",
                  "Shopping\n- [ ] eggs\nmilk!", shown + "!"},
                 {"key --delay 60 ctrl+End type --delay 60 '?'", "Shopping\n- [ ] eggs\nmilk!?", shown + "!?"},
                 {in_sticker("sel07", BOX_X, LINE_Y) + "click 1", "Shopping\n- [x] eggs\nmilk!?", shown + "!?"},
             });
  EXPECT_EQ(shown_after_restart(base, "sel07"), shown + "!?");

  for (const int delay : {12, 150, 400}) {
    const std::string id = fmt::format("sel08d{}", delay);
    SCOPED_TRACE(id);
    fs::create_directories(base / id);
    edge_steps(base / id, id, "Notes\n- [ ] task one\nlast line",
               {
                   {in_sticker(id, BOX_X + 50, LINE_Y) + "click --repeat 3 --delay 80 1", "Notes\n- [ ] task one\nlast line",
                    "\uFFFCtask one\nlast line"},
                   {fmt::format("type --delay {} abc", delay), "Notes\n- [ ] abclast line", "\uFFFCabclast line"},
               });
    // One restart says the file reads back as shown; the paces differ only in the keys.
    if (delay == 150) {
      EXPECT_EQ(shown_after_restart(base / id, id), "\uFFFCabclast line");
    }
  }
}

// A piece ending in a line break and the next item's box, copied and pasted into a line of text
// away from where it was taken: the rest of that line stays a line of text (it became a ticked
// task, "- [x]  world"), in the file and after a restart.
TEST_F(Selection, APieceEndingInALineBreakPastedElsewhereLeavesTheRestOfTheLineItsKind) {
  const std::string shown = "1. one\n\uFFFCdone\nhello world";
  edge_steps(base, "sel09", "Notes\n1. one\n- [x] done\nhello world",
             {
                 {"key --delay 60 ctrl+Home shift+End shift+Right ctrl+c", "Notes\n1. one\n- [x] done\nhello world", shown},
                 {"key --delay 60 ctrl+End Home Right Right Right Right Right Right ctrl+v",
                  "Notes\n1. one\n- [x] done\nhello one\nworld", "1. one\n\uFFFCdone\nhello one\nworld"},
                 {"type --delay 60 '!'", "Notes\n1. one\n- [x] done\nhello one\n!world", "1. one\n\uFFFCdone\nhello one\n!world"},
             });
  EXPECT_EQ(shown_after_restart(base, "sel09"), "1. one\n\uFFFCdone\nhello one\n!world");
}

using Typing = BaseFolder;

// Blank lines another program wrote after the title and between paragraphs and items: the
// sticker shows them, and an edit of another line writes them back as they were (the first edit
// merged the paragraphs, and the title with the first of them). So is the blank line after a code
// block's closing fence (it was dropped from the file); typed into, it is a line of text after
// the code.
TEST_F(Typing, BlankLinesAnotherProgramWroteAreKeptWhenAnotherLineIsEdited) {
  const std::string body = "Notes\n\nFirst paragraph.\n\nSecond paragraph.\n\n- [ ] milk\n\n\n- [x] eggs";
  const std::string shown = "\nFirst paragraph.\n\nSecond paragraph.\n\n\uFFFCmilk\n\n\n\uFFFCeggs";
  edge_steps(base, "bl01", body,
             {
                 {"key --delay 60 ctrl+End type --delay 60 '!'", body + "!", shown + "!"},
             });
  EXPECT_EQ(shown_after_restart(base, "bl01"), shown + "!");

  fs::create_directories(base / "bl02");
  const std::string code = "Notes\n\nintro\n\n```\ncode\n```\n\nafter";
  const std::string code_shown = "\nintro\n\ncode\n\nafter";
  edge_steps(base / "bl02", "bl02", code,
             {
                 {"key --delay 60 ctrl+End type --delay 60 '!'", code + "!", code_shown + "!"},
                 {"key --delay 60 Up type --delay 60 x", "Notes\n\nintro\n\n```\ncode\n```\nx\nafter!",
                  "\nintro\n\ncode\nx\nafter!"},
             });
  EXPECT_EQ(shown_after_restart(base / "bl02", "bl02"), "\nintro\n\ncode\nx\nafter!");
}

// Markdown typed inside a run of one style, on the new line that took the strike or bold of the
// line above or at the end of a struck line: every character typed is in the file (it held "t",
// and after Escape the sticker showed "t"). "~~" inside a strike is kept as text, so the file
// reads back as the sticker showed it; "**" inside bold cannot be text in a note's Markdown, so
// it is written as typed and reads back as the bold it makes, as on a plain line.
TEST_F(Typing, MarkdownTypedInsideAStyledLineIsKeptInTheFile) {
  struct Case {
    std::string id, body;
    std::vector<EdgeStep> steps;
  };
  const std::vector<Case> cases = {
      {"ty01", "Notes\n~~s~~",
       {
           {"key --delay 60 ctrl+End Return", "Notes\n~~s~~", "s\n"},
           {"type --delay 60 '~~t~~'", "Notes\n~~s~~\n~~~****~t~****~****~~", "s\n~~t~~"},
           {"key --delay 60 Escape", "Notes\n~~s~~\n~~~****~t~****~****~~", "s\n~~t~~"},
       }},
      {"ty02", "Notes\n~~s~~",
       {
           {"type --delay 60 ' ~~t~~'", "Notes\n~~s ~****~t~****~****~~", "s ~~t~~"},
           {"key --delay 60 Escape", "Notes\n~~s ~****~t~****~****~~", "s ~~t~~"},
       }},
      {"ty03", "Notes\n**s**",
       {
           {"key --delay 60 ctrl+End Return", "Notes\n**s**", "s\n"},
           {"type --delay 60 '**t**'", "Notes\n**s**\n**t**", "s\n**t**"},
           {"key --delay 60 Escape", "Notes\n**s**\n**t**", "s\nt"},
       }},
      // Inside a struck word the strike stays on the whole word (the file held "s~~truck").
      {"ty06", "Notes\n~~struck~~",
       {
           {"key --delay 60 ctrl+End Left Left Left Left Left type --delay 60 '~~'", "Notes\n~~s~****~truck~~", "s~~truck"},
           {"key --delay 60 Escape", "Notes\n~~s~****~truck~~", "s~~truck"},
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    fs::create_directories(base / c.id);
    edge_steps(base / c.id, c.id, c.body, c.steps);
  }
}

// A space at the start of a quote's text, typed after "> " on a new line or at the start of a
// quote: the file keeps it (it held "> ote", and after Escape the sticker showed "ote").
TEST_F(Typing, ASpaceAtTheStartOfAQuotesTextIsKept) {
  edge_steps(base, "ty04", "Notes\nfirst",
             {
                 {"key --delay 60 ctrl+End Return", "Notes\nfirst", "first\n"},
                 {"type --delay 60 '>  ote'", "Notes\nfirst\n> **** ote", "first\n>  ote"},
                 {"key --delay 60 Escape", "Notes\nfirst\n> **** ote", "first\n ote"},
             });
}

// Empty marker pairs: typed as text they are all in the file (" a****b" was written "plain ab"),
// a line another program wrote with one ("~~~~") is written back as it was when another line is
// edited (it became an empty line), and both show as written. A line another program wrote with
// "a****b" keeps the pair when the user types on that line (the sticker showed "x ab", and the
// file became "x ab y").
TEST_F(Typing, EmptyMarkerPairsAreKeptInTheFile) {
  fs::create_directories(base / "ty05");
  edge_steps(base / "ty05", "ty05", "Notes\nfirst\n~~~~\nplain",
             {
                 {"key --delay 60 ctrl+End type --delay 60 ' a****b'", "Notes\nfirst\n~~~~\nplain a****b",
                  "first\n~~~~\nplain a****b"},
                 {"key --delay 60 Escape", "Notes\nfirst\n~~~~\nplain a****b", "first\n~~~~\nplain a****b"},
             });
  fs::create_directories(base / "ty07");
  edge_steps(base / "ty07", "ty07", "Notes\nfirst\nx a****b",
             {
                 {"key --delay 60 ctrl+End type --delay 60 ' y'", "Notes\nfirst\nx a****b y", "first\nx a****b y"},
                 {"key --delay 60 Escape", "Notes\nfirst\nx a****b y", "first\nx a****b y"},
             });
}

// The note `id`, file text `text`, alone in the vault: its sticker open, its text entered with a
// click (the keyboard moving there from the other program) and the caret at its end.
void edit_at_end(Program& p, const std::string& id, const std::string& text) {
  fs::create_directories(p.vault);
  std::ofstream(p.vault / (id + ".md")) << text;
  p.start({"BKL_SHEET=float"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  ASSERT_TRUE(click_into_text(p, id));
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-sticky-" + id; }, 10s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdotool("key --delay 60 ctrl+End"), 0);
}

// Another program writes the note while the user types in it, with nothing of the user's unsent:
// the caret stays in the user's words, so the next keys go on where the user was typing (the
// caret kept its offset while a line came in front, and the keys went into the other program's
// line).
TEST_F(Typing, AnOutsideVersionTakenWhileTypingKeepsTheCaretInTheUsersWords) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Program p(BKL_BRISKLET, base);
  const fs::path file = p.vault / "ow01.md";
  const std::string head = "---\nid: ow01\npinned: false\n---\n";
  ASSERT_NO_FATAL_FAILURE(edit_at_end(p, "ow01", head + "Notes\nmine\n"));
  ASSERT_EQ(xdotool("type --delay 60 abc"), 0);
  ASSERT_TRUE(eventually([&] { return body_of(file) == "Notes\nmineabc"; }, 10s)) << body_of(file);
  // A sync tool's write: a line put in front of the user's, the file replaced whole.
  std::ofstream(p.vault / "ow01.md.sync") << head << "Notes\nfrom outside\nmineabc\n";
  fs::rename(p.vault / "ow01.md.sync", file);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] outside text shown while editing ow01"); }, 15s)) << read(p.err);
  ASSERT_EQ(xdotool("type --delay 60 xyz"), 0);
  ASSERT_TRUE(eventually([&] { return body_of(file) == "Notes\nfrom outside\nmineabcxyz"; }, 10s)) << body_of(file);
  EXPECT_EQ(p.dump()["shown"].value("ow01", ""), "from outside\nmineabcxyz");
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
  EXPECT_EQ(body_of(file), "Notes\nfrom outside\nmineabcxyz");
}

// Another program appends a line to the note every second while the user types into it with
// real keys, each word a moment after a line came, so that the word's save falls anywhere around
// the watcher's read of that line. Every word reaches the note and stays in the sticker, on the
// user's line in the order typed, and every appended line is kept, in the note or in the
// conflicts archive (a word sent to the writer but not yet on disk vanished from both: the sticker
// was shown a version read before the word's write landed, and the word reached only the archive).
TEST_F(Typing, WordsTypedWhileAnotherProgramAppendsLinesAllReachTheNote) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Program p(BKL_BRISKLET, base);
  const fs::path file = p.vault / "rw01.md";
  ASSERT_NO_FATAL_FAILURE(edit_at_end(p, "rw01", "---\nid: rw01\npinned: false\n---\nLog\nfirst entry\n"));

  constexpr int ROUNDS = 16;
  std::vector<std::string> appended;
  std::string typed = "first entry";
  for (int k = 0; k < ROUNDS; ++k) {
    // The other program's pace: a line every second, whatever the sticker does.
    const auto next_line = std::chrono::steady_clock::now() + 1s;
    const std::string line = fmt::format("ext{:02} appended", k);
    std::ofstream(file, std::ios::app) << line << "\n";
    appended.push_back(line);
    // The user's word comes 40 to 265 ms after the line; its save follows the typing pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + 15 * k));
    const std::string word = fmt::format(" tw{:02}", k);
    ASSERT_EQ(xdotool("type --delay 30 '" + word + "'"), 0);
    typed += word;
    const bool saved = eventually([&] { return body_of(file).find(typed) != std::string::npos; }, 10s);
    ASSERT_TRUE(saved) << "round " << k << "\n" << body_of(file) << "\n" << read(p.err);
    std::this_thread::sleep_until(next_line);
  }

  const std::string shown = p.dump()["shown"].value("rw01", "");
  EXPECT_NE(shown.find(typed), std::string::npos) << shown;
  std::string archive;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(p.vault / ".brisklet" / "conflicts", ec)) archive += read(e.path());
  for (const auto& line : appended) {
    EXPECT_TRUE(body_of(file).find(line) != std::string::npos || archive.find(line) != std::string::npos) << line;
  }
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
  EXPECT_NE(body_of(file).find(typed), std::string::npos) << body_of(file);
}

}  // namespace
