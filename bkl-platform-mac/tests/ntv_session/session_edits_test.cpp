// Keys, pastes and clicks on a note, each row with the text the user should see and the file
// that should hold it: the sticker and the file can agree on a wrong text, so both are checked
// against what the steps should give.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "session_steps.hpp"

namespace bkl_platform_mac::ntv::session::test {
namespace {

const std::string BOX = "\xEF\xBF\xBC";
const std::string DOT = "\u2022 ";

TEST(SessionEdits, KeysPastesAndClicksGiveTheTextTheyShould) {
  const uint64_t SHIFT = bkl_sys::MOD_SHIFT;
  const std::vector<StepRow> rows = {
      // Delete at the end of a numbered item joins the next item's text, never its number.
      {"1. a\n2. c", {at(4), del}, "1. ac", "1. ac"},
      {"10. a\n11. c", {at(5), del}, "10. ac", "10. ac"},
      // Across a blank line another program wrote: the first Delete takes the blank line, the next
      // joins the items' text.
      {"1. a\n\n2. c", {at(4), del}, "1. a\n2. c", "1. a\n2. c"},
      {"1. a\n\n2. c", {at(4), del, del}, "1. ac", "1. ac"},
      // Delete on an empty item (End, Return, Delete): the empty line goes, the line below keeps
      // its kind, number and done state.
      {"1. a\n2. c", {at(4), ret, del}, "1. a\n2. c", "1. a\n2. c"},
      {"- [ ] a\n- [x] c", {at(2), ret, del}, BOX + "a\n" + BOX + "c", "- [ ] a\n- [x] c"},
      {"- a\n- [x] c", {at(3), ret, del}, DOT + "a\n" + BOX + "c", "- a\n- [x] c"},
      {"- a\n# Head", {at(3), ret, del}, DOT + "a\nHead", "- a\n# Head"},
      {"- a\n> quote", {at(3), ret, del}, DOT + "a\nquote", "- a\n> quote"},
      // Return at the end of a line that Delete joined to the line below, another line after it:
      // the new line goes on in the kind the joined line shows, not in that of the line joined to
      // it (a task, body text, the joined item's number).
      {"- notes\n- [ ] walk\n1. plan", {at(7), del, at(11), ret, type(u"x")}, DOT + "noteswalk\n" + DOT + "x\n1. plan",
       "- noteswalk\n- x\n1. plan"},
      {"2. call\nplan\n3. notes", {at(7), del, at(11), ret, type(u"x")}, "2. callplan\n3. x\n3. notes",
       "2. callplan\n3. x\n3. notes"},
      {"8. walk\n9. notes\n- call", {at(7), del, at(12), ret, type(u"x")}, "8. walknotes\n9. x\n" + DOT + "call",
       "8. walknotes\n9. x\n- call"},
      // The same when the joined line is the note's last: nothing after it to take a kind from.
      {"1. a\n2. c", {at(4), del, at(5), ret, type(u"x")}, "1. ac\n2. x", "1. ac\n2. x"},
      {"- a\nc", {at(3), del, at(4), ret, type(u"x")}, DOT + "ac\n" + DOT + "x", "- ac\n- x"},
      {"1. a\nc", {at(4), del, at(5), ret, type(u"x")}, "1. ac\n2. x", "1. ac\n2. x"},
      // Return at the end of an item that Return made: the next number.
      {"4. call\neggs", {at(7), ret, type(u"call"), at(15), ret, type(u"x")}, "4. call\n5. call\n6. x\neggs",
       "4. call\n5. call\n6. x\neggs"},
      // The same after letters typed over a triple click, which took the item's line break.
      {"- milk\nnotes\ncall", {place, click(3, 3), type(u"a"), type(u"b"), at(9), ret, type(u"x")},
       DOT + "abnotes\n" + DOT + "x\ncall", "- abnotes\n- x\ncall"},
      // A piece ending in a line break, pasted away from where it was taken: the rest of the
      // target line keeps its own kind.
      {"1. one\n- [x] done\nhello world", {at(3, 5), copy, at(19), paste}, "1. one\n" + BOX + "done\nhello one\nworld",
       "1. one\n- [x] done\nhello one\nworld"},
      {"1. one\n- [x] done\nhello world", {at(0, 8), copy, at(24), paste, type(u"x")},
       "1. one\n" + BOX + "done\nhello world\n1. one\nx", "1. one\n- [x] done\nhello world\n1. one\nx"},
      {"1. one\n- [x] done\nhello world", {at(3, 5), copy, at(24), paste, type(u"x")},
       "1. one\n" + BOX + "done\nhello worldone\nx", "1. one\n- [x] done\nhello worldone\nx"},
      {"1. one\n- [x] done\n> quote text", {at(3, 5), copy, at(19), paste}, "1. one\n" + BOX + "done\nquote one\ntext",
       "1. one\n- [x] done\n> quote one\n> text"},
      // Pasted back where it was taken, the line after the break is the kind it was.
      {"1. one\n- [x] done\nhello world", {at(3, 5), cut, paste}, "1. one\n" + BOX + "done\nhello world",
       "1. one\n- [x] done\nhello world"},
      // What other programs get for a copy: the characters selected, shown there as here.
      {"- a * b", {at(4, 3), copy, clip_is("\\* b")}, DOT + "a * b", "- a * b"},
      {"**bold one** two", {at(4, 8), copy, clip_is(" **one** two")}, "bold one two", "**bold one** two"},
      // A click that selects does not tick: Shift+click on a box, a drag that starts on it.
      {"- [ ] eggs\nmilk", {place, at(13), click(0, 1, SHIFT)}, BOX + "eggs\nmilk", "- [ ] eggs\nmilk"},
      {"- [ ] eggs\nmilk", {place, pointer(0, 3)}, BOX + "eggs\nmilk", "- [ ] eggs\nmilk"},
      // A triple click on a task's text, then typing: the letters in their order, on the task.
      {"alpha beta gamma\n- [ ] task one\nlast line", {place, click(20, 3), type(u"a"), type(u"b"), type(u"c")},
       "alpha beta gamma\n" + BOX + "abclast line", "alpha beta gamma\n- [ ] abclast line"},
  };
  run_step_rows(rows, true);
}

// Blank lines another program wrote between paragraphs and items are written back as they were
// when another line is edited; an empty line the sticker shows is in the file and is shown again
// when the file is read.
TEST(SessionEdits, BlankLinesAreWrittenBackAsRead) {
  // Each note edited at its end, then at its start: the file is the note with the two edits.
  const std::vector<std::string> notes = {
      "First paragraph, one line.\n\nSecond paragraph.\n\n- [ ] milk\n\n- [x] eggs\n\n\n1. one\n\n> quote\n\nlast words",
      // After a code block's closing fence: one blank line, two, one before a last short line, and
      // one between two code blocks, which stay two.
      "intro\n\n```\ncode\n```\n\nafter",
      "intro\n\n```\ncode\n\nmore\n```\n\n\nafter",
      "intro\n```\ncode\n```\n\nz",
      "intro\n\n```\na\n```\n\n```\nb\n```\n\nafter",
  };
  for (const std::string& note : notes) {
    SCOPED_TRACE(note);
    Rig rig;
    EditorHandle h = rig.attach("bl", note);
    ASSERT_TRUE(h.enter_edit(test_theme()));
    const size_t end = h.with_session([](EditorSession& s) { return s.text_view->storage().length(); });
    type_at(h, end, u"!");
    h.pump();
    EXPECT_EQ(md_of(h), note + "!");
    type_at(h, 0, u"The ");
    h.pump();
    EXPECT_EQ(md_of(h), "The " + note + "!");
    EXPECT_EQ(shown_when_read_again(md_of(h)), text_of(h));
  }

  const std::vector<StepRow> rows = {
      {"- a\n- \n- b", {at(4), bs}, DOT + "a\n\n" + DOT + "b", "- a\n\n- b"},
      {"one\ntwo", {at(3), md("x\n\ny")}, "onex\n\ny\ntwo", "onex\n\ny\ntwo"},
      {"one\n\ntwo", {at(3), del, type(u"!")}, "one!\ntwo", "one!\ntwo"},
      // The blank line another editor puts between the title and the first paragraph (its body
      // starts with a line feed) is the text's first line, kept when another line is edited.
      {"\none\n\ntwo", {at(9), type(u"!")}, "\none\n\ntwo!", "\none\n\ntwo!"},
      {"\n\n- [ ] milk", {at(7), type(u"s")}, "\n\n" + BOX + "milks", "\n\n- [ ] milks"},
      // A code block right after the title, a blank line after it.
      {"```\ncode\n```\n\nafter", {at(11), type(u"!")}, "code\n\nafter!", "```\ncode\n```\n\nafter!"},
      // The blank line after a code block is a line of text: typed into, it is a line after the
      // code; Return on it gives another blank line; BackSpace on it takes it out. Return at the
      // end of the code's last line still gives a line of the code.
      {"intro\n\n```\ncode\n```\n\nafter", {at(12), type(u"x")}, "intro\n\ncode\nx\nafter",
       "intro\n\n```\ncode\n```\nx\nafter"},
      {"intro\n\n```\ncode\n```\n\nafter", {at(12), ret, type(u"x")}, "intro\n\ncode\n\nx\nafter",
       "intro\n\n```\ncode\n```\n\nx\nafter"},
      {"intro\n\n```\ncode\n```\n\nafter", {at(12), bs}, "intro\n\ncode\nafter", "intro\n\n```\ncode\n```\nafter"},
      {"intro\n\n```\ncode\n```\n\nafter", {at(11), ret, type(u"y")}, "intro\n\ncode\ny\n\nafter",
       "intro\n\n```\ncode\ny\n```\n\nafter"},
  };
  run_step_rows(rows, true);
}

// A note as lines of text and list items, and what a user's keys do to it: the text the sticker
// should show and the file that should hold it, whatever the editor does.
struct Line {
  char kind;  // 'p' text, 'b' bullet, 't' task, 'o' numbered item
  bool done{false};
  uint64_t number{1};
  std::string text{};
};

std::string marker_of(const Line& l) {
  switch (l.kind) {
    case 'b': return DOT;
    case 't': return BOX;
    case 'o': return std::to_string(l.number) + ". ";
    default: return "";
  }
}

size_t marker_len(const Line& l) { return u16(marker_of(l)).size(); }

std::string file_line(const Line& l) {
  switch (l.kind) {
    case 'b': return "- " + l.text;
    case 't': return std::string(l.done ? "- [x] " : "- [ ] ") + l.text;
    case 'o': return std::to_string(l.number) + ". " + l.text;
    default: return l.text;
  }
}

std::string joined(const std::vector<Line>& lines, bool file) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += file ? file_line(lines[i]) : marker_of(lines[i]) + lines[i].text;
  }
  return out;
}

// Where line i's text starts in the sticker (all text is ASCII, one unit a character).
size_t text_start(const std::vector<Line>& lines, size_t i) {
  size_t at = 0;
  for (size_t k = 0; k < i; ++k) at += marker_len(lines[k]) + lines[k].text.size() + 1;
  return at + marker_len(lines[i]);
}

// Random sessions of typing at the start and the end of lines, Return and a word on a new item,
// Delete at a line's end, End Return Delete, a click on a task box, a triple click on an item and
// a word typed over it: after each session the sticker and the file are what the keys should
// give, and the file read again shows the same text. A fault that keeps the sticker and the file
// alike ("1. a2. c", a done state lost) is caught here.
TEST(SessionEdits, RandomSessionsGiveTheTextTheKeysShould) {
  uint32_t seed = 20261217;
  if (const char* other = std::getenv("BKL_SESSION_SEED")) seed = static_cast<uint32_t>(std::strtoul(other, nullptr, 10));
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const std::vector<std::string> words = {"milk", "eggs", "plan", "call", "notes", "walk"};
  int failed = 0;
  std::string first_failure;
  for (int session = 0; session < 60; ++session) {
    std::vector<Line> lines;
    for (size_t n = 2 + pick(4); lines.size() < n;) {
      Line l{"pbto"[pick(4)]};
      l.done = pick(2) != 0;
      l.number = 1 + pick(12);
      l.text = words[pick(words.size())];
      lines.push_back(l);
    }
    const std::string note = joined(lines, true);
    Rig rig;
    EditorHandle h = rig.attach("rs" + std::to_string(session), note);
    ASSERT_TRUE(h.set_bounds_px(0, 40, 400, 600));
    ASSERT_TRUE(h.enter_edit(test_theme()));
    std::string trail;
    for (size_t step = 0, steps = 3 + pick(6); step < steps; ++step) {
      const size_t i = pick(lines.size());
      Line& l = lines[i];
      const std::string w = words[pick(words.size())];
      const size_t start = text_start(lines, i);
      const size_t end = start + l.text.size();
      switch (pick(7)) {
        case 0:
          trail += fmt::format("type-end{} ", i);
          at(end)(h);
          type(u16(w))(h);
          l.text += w;
          break;
        case 1:
          trail += fmt::format("type-start{} ", i);
          at(start)(h);
          type(u16(w))(h);
          l.text = w + l.text;
          break;
        case 2: {
          if (l.kind == 'p') break;
          trail += fmt::format("return-word{} ", i);
          at(end)(h);
          ret(h);
          type(u16(w))(h);
          // The new item is of the line's kind, a task in its state, the next number.
          Line next = l;
          next.number = l.number + 1;
          next.text = w;
          lines.insert(lines.begin() + static_cast<ptrdiff_t>(i) + 1, next);
          break;
        }
        case 3: {
          if (i + 1 >= lines.size()) break;
          trail += fmt::format("delete{} ", i);
          at(end)(h);
          del(h);
          l.text += lines[i + 1].text;
          lines.erase(lines.begin() + static_cast<ptrdiff_t>(i) + 1);
          break;
        }
        case 4:
          if (i + 1 >= lines.size() || l.kind == 'p') break;
          trail += fmt::format("end-return-delete{} ", i);
          at(end)(h);
          ret(h);
          del(h);
          break;
        case 5:
          if (l.kind != 't') break;
          trail += fmt::format("box{} ", i);
          click(start - 1)(h);
          l.done = !l.done;
          break;
        default: {
          if (l.kind == 'p' || i + 1 >= lines.size()) break;
          trail += fmt::format("triple-type{} ", i);
          click(start + 1, 3)(h);
          for (char c : w) type(std::u16string(1, char16_t(c)))(h);
          l.text = w + lines[i + 1].text;
          lines.erase(lines.begin() + static_cast<ptrdiff_t>(i) + 1);
          break;
        }
      }
    }
    h.pump();
    const std::string want_text = joined(lines, false), want_md = joined(lines, true);
    const bool ok = text_of(h) == want_text && md_of(h) == want_md && shown_when_read_again(md_of(h)) == want_text;
    if (!ok) {
      if (failed++ == 0) {
        first_failure = fmt::format("note '{}' steps {}\n  shown '{}'\n  want  '{}'\n  file  '{}'\n  want  '{}'", note, trail,
                                    text_of(h), want_text, md_of(h), want_md);
      }
    }
    h.close_teardown();
  }
  EXPECT_EQ(failed, 0) << first_failure;
}

// Away from its place, a piece whose line break led to an item, pasted at the end of a list item:
// the line after the break goes on as the target's next item, as after Return there.
TEST(SessionEdits, APieceEndingInABreakPastedAtAnItemsEndGoesOnAsThatItem) {
  const std::vector<StepRow> rows = {
      {"- apples\n- pears", {at(7, 4), cut, at(12), paste}, DOT + "applepearss\n" + DOT, "- applepearss\n- "},
      {"1. apples\n- pears", {at(8, 4), cut, at(13), paste}, "1. applepearss\n2. ", "1. applepearss\n2. "},
  };
  run_step_rows(rows);
}

// A task's box clicked off, then Return at the end of its text: the new task is in the state the
// box shows (the random sessions found it ticked, as the box had been).
TEST(SessionEdits, ReturnAfterABoxClickGoesOnInTheBoxsNewState) {
  const std::vector<StepRow> rows = {
      {"- [x] plan\nend", {place, click(0), at(5), ret, type(u"x")}, BOX + "plan\n" + BOX + "x\nend", "- [ ] plan\n- [ ] x\nend"},
  };
  run_step_rows(rows, true);
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::session::test
