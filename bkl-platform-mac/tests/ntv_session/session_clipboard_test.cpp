// Cut, copy and paste inside one editor: what the clipboard gets, what the file gets, and the text
// after a cut is pasted back where it was, then after the file is read again. Empty items and
// lines nobody edited, written and read again.
#include <gtest/gtest.h>

#include <functional>

#include "bkl_platform_mac/ntv/model/fragment.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"
#include "session_steps.hpp"

namespace bkl_platform_mac::ntv::session::test {
namespace {

// A selection cut and pasted back at once gives the note back: the same text in the sticker, the
// same file, and the same text when that file is read again. The clipboard's plain text is the
// Markdown of what was selected, spaces at its ends and a nested item's indentation included.
TEST(SessionClipboard, ACutPastedBackGivesTheNoteBack) {
  struct Row {
    std::string note;
    size_t loc, len;  // in the sticker's text
    std::string clip;
  };
  const std::vector<Row> rows = {
      // Spaces at a piece's ends, on every kind of line ("•", the box and "1. " take 2, 1, 3).
      {"one two three", 4, 4, "two "},
      {"one two three", 3, 4, " two"},
      {"# one two three", 4, 4, "two "},
      {"> one two three", 3, 4, " two"},
      {"- one two three", 6, 4, "two "},
      {"- [ ] one two three", 4, 4, " two"},
      {"1. one two three", 7, 4, "two "},
      // Other readers take a style's white space outside its markers: "**two **" is no bold there.
      {"**one two three**", 4, 4, "**two** "},
      {"one two three", 0, 4, "one "},
      {"> q two", 0, 2, "> q "},
      {"- inner\n> q two", 8, 2, "> q "},
      {"one\n> q two", 4, 2, "> q "},
      {"one two three\nnext", 7, 7, " three\n"},
      // The line break between lines of different kinds, alone or with the next line's marker.
      {"1. one\n- [x] done", 6, 1, "\n"},
      {"1. one\n- [x] done", 6, 2, "\n"},
      {"- [ ] milk\nbody line", 5, 1, "\n"},
      {"# Title\nbody", 5, 1, "\n"},
      {"body\n- item", 4, 1, "\n"},
      {"body\n- item", 4, 3, "\n"},
      {"- [x] done\n1. one", 5, 4, "\n"},
      {"- a\n- [ ] b", 3, 2, "\n"},
      {"- [ ] milk\n# Head", 5, 1, "\n"},
      {"- [ ] e\n1. first item", 1, 2, "e\n"},
      {"- [ ] \n1. first item", 1, 1, "\n"},
      // A nested item, whole or from its start.
      {"- outer\n  - inner", 8, 7, "  - inner"},
      {"- outer\n  - inner", 7, 8, "\n  - inner"},
      {"- outer\n  - inner", 8, 4, "  - in"},
      {"- outer\n  - [ ] inner", 7, 1, "\n"},
      // Empty items, taken whole and with the line break before them.
      {"- [ ] milk\n- [ ] \n- [ ] eggs", 6, 1, "- [ ] "},
      {"- [ ] milk\n- [ ] \n- [ ] eggs", 5, 2, "\n- [ ] "},
      {"- a\n- \n- b", 4, 2, "- "},
      {"1. a\n2. \n3. b", 4, 4, "\n2. "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.note + " @" + std::to_string(r.loc) + "+" + std::to_string(r.len));
    Rig rig;
    EditorHandle h = rig.attach("cb", r.note);
    ASSERT_TRUE(h.enter_edit(test_theme()));
    const std::string before = text_of(h);
    const std::string file = md_of(h);
    h.with_session([&](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{r.loc, r.len}); });
    monitors::copy_cut_arm(h.cell(), true);
    end_key_event(h);
    EXPECT_EQ(rig.pasteboard.string_for_type(bkl_sys::PASTEBOARD_TYPE_STRING), r.clip);
    h.pump();
    monitors::paste_arm(h.cell(), monitors::PasteHooks{});
    end_key_event(h);
    h.pump();
    EXPECT_EQ(text_of(h), before);
    EXPECT_EQ(md_of(h), file);
    EXPECT_EQ(shown_when_read_again(md_of(h)), before);
  }
}

// The piece an editor puts on the clipboard beside the plain text reads back as it was written;
// bytes it did not write are no piece.
TEST(SessionClipboard, APieceReadsBackAsItWasWritten) {
  Rig rig;
  EditorHandle h = rig.attach("cp", "- [x] done\n1. one two ");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  h.with_session([](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{3, 8}); });
  monitors::copy_cut_arm(h.cell(), false);
  const auto bytes = rig.pasteboard.string_for_type(model::fragment::CLIPBOARD_TYPE);
  ASSERT_TRUE(bytes);
  const auto piece = model::fragment::decode(*bytes);
  ASSERT_TRUE(piece);
  EXPECT_EQ(model::fragment::encode(*piece), *bytes);
  EXPECT_EQ(rig.pasteboard.string_for_type(bkl_sys::PASTEBOARD_TYPE_STRING), "ne\n1. on");
  for (std::string_view bad : {"", "brisklet-fragment 1\nblock 9\nbody\n", "brisklet-fragment 1\ntext 1\nx\n"}) {
    EXPECT_FALSE(model::fragment::decode(bad)) << bad;
  }

}

// An empty item is written as an item and read back as one: after the toolbar's checklist on an
// empty line, a restart shows the box, and text typed there belongs to the task.
TEST(SessionClipboard, AnEmptyItemIsReadBackAsAnItem) {
  struct Row {
    std::string_view cmd;
    std::string file;   // after the command on an empty line
    std::string typed;  // the file after "feed cat" is typed on the item read back
  };
  const std::vector<Row> rows = {
      {"ck", "milk\n- [ ] ", "milk\n- [ ] feed cat"},
      {"ul", "milk\n- ", "milk\n- feed cat"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.cmd));
    Rig rig;
    EditorHandle h = rig.attach("em", "milk");
    ASSERT_TRUE(h.enter_edit(test_theme()));
    type_at(h, 4, u"\n");
    h.pump();
    ASSERT_TRUE(h.with_session([&](EditorSession& s) { return s.toolbar_cmd(r.cmd); }));
    h.pump();
    const std::string shown = text_of(h);
    EXPECT_EQ(md_of(h), r.file);
    Rig again;
    EditorHandle back = again.attach("em2", md_of(h));
    ASSERT_TRUE(back.enter_edit(test_theme()));
    EXPECT_EQ(text_of(back), shown);
    const size_t end = back.with_session([](EditorSession& s) { return s.text_view->storage().length(); });
    type_at(back, end, u"feed cat");
    back.pump();
    EXPECT_EQ(md_of(back), r.typed);
  }
}

// Lines another program wrote with empty marker pairs: a line nobody edits is written back byte
// for byte when another line is edited (an untouched "~~~~" line became empty), characters
// typed as an empty pair are all in the file (" a****b" typed was written "plain ab"), and a
// line with such a pair keeps it when edited.
TEST(SessionClipboard, EmptyMarkerPairsAreKeptInLinesNobodyEditedAndInTypedText) {
  Rig rig;
  EditorHandle h = rig.attach("ep", "first\n~~~~\nx a****b\nplain\nlast");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  const size_t end = h.with_session([](EditorSession& s) { return s.text_view->storage().length(); });
  type_at(h, end, u"!");
  h.pump();
  EXPECT_EQ(md_of(h), "first\n~~~~\nx a****b\nplain\nlast!");
  const std::string text = text_of(h);
  const size_t plain = text.find("plain") + 5;
  type_at(h, plain, u" a****b");
  h.pump();
  type_at(h, plain + 7, u" ~~~~ x");
  h.pump();
  EXPECT_EQ(md_of(h), "first\n~~~~\nx a****b\nplain a****b ~~~~ x\nlast!");
  // The pair another program wrote is shown, and kept when its line is edited (the sticker
  // showed "x ab", and the first edit wrote "x ab!").
  const size_t x_end = text_of(h).find("x a****b");
  ASSERT_NE(x_end, std::string::npos);
  type_at(h, x_end + 8, u"!");
  h.pump();
  EXPECT_EQ(md_of(h), "first\n~~~~\nx a****b!\nplain a****b ~~~~ x\nlast!");
  EXPECT_EQ(text_of(h), "first\n~~~~\nx a****b!\nplain a****b ~~~~ x\nlast!");
}

// Keys, cuts and pastes beside an empty item or an empty line, one frame (a pump) after another:
// one marker to a line and no item the user did not make. Delete after an empty item, then "1. "
// typed, showed "• 1. • one two" and wrote the second bullet into the file; a line break cut
// before an empty line and pasted back, or cut after an empty item, came back with a new empty
// item there.
TEST(SessionClipboard, KeysAndPiecesBesideEmptyItemsLeaveOneMarkerAndNoNewItem) {
  const std::string box = "\xEF\xBF\xBC";
  const std::vector<StepRow> rows = {
      // Delete at the end of an empty item joins the next item's line to it: its marker goes.
      {"- \n- one two", {at(2), del, type(u"1. ")}, "\u2022 1. one two", "- 1. one two"},
      {"- one two", {at(2), ret, at(2), del, type(u"1. ")}, "\u2022 1. one two", "- 1. one two"},
      {"- one two", {at(2), ret, at(2), del, type(u"x")}, "\u2022 xone two", "- xone two"},
      {"- [ ] \n- [ ] one two", {at(1), del, type(u"1. ")}, box + "1. one two", "- [ ] 1. one two"},
      // Markdown pasted before an empty item's box takes the item's place.
      {"- [ ] milk\n- [ ] \n- [ ] eggs", {at(6), md("- a\n- b")}, box + "milk\n\u2022 a\n\u2022 b\n" + box + "eggs",
       "- [ ] milk\n- a\n- b\n- [ ] eggs"},
      {"- a\n- \n- b", {at(4), md("**b** and `c`")}, "\u2022 a\nb and c\n\u2022 b", "- a\n**b** and `c`\n- b"},
      // A line break cut before an empty line of text, pasted back: no item is made there.
      {"- [ ] milk\n- [ ] eggs", {at(5), ret, bs, at(5, 1), cut, paste}, box + "milk\n\n" + box + "eggs",
       "- [ ] milk\n\n- [ ] eggs"},
      {"- [ ] milk\n- [ ] eggs", {at(5), ret, bs, at(5, 1), cut}, box + "milk\n" + box + "eggs", "- [ ] milk\n- [ ] eggs"},
      {"- one\n- two", {at(5), ret, bs, at(5, 1), cut, paste}, "\u2022 one\n\n\u2022 two", "- one\n\n- two"},
  };
  run_step_rows(rows);
}

// Text that came onto a line from another line (a block pasted before it, a line joined to it)
// is of the line's kind: cut what is before it and paste it back, and the note comes back. A
// quote pasted inside an item's text, then a cut of its start, turned the rest into a bullet,
// and the paste put an empty bullet line above the quote.
TEST(SessionClipboard, TextThatCameOntoALineTakesItsKind) {
  const std::vector<StepRow> rows = {
      {"- inner two", {at(7), md("> q"), at(8, 2), cut, paste}, "\u2022 inner\nq two", "- inner\n> q two"},
      {"- inner two", {at(7), md("> q"), at(8, 2), cut_unpumped, paste}, "\u2022 inner\nq two", "- inner\n> q two"},
      {"- inner two", {at(7), md("> q"), at(8, 2), cut}, "\u2022 inner\ntwo", "- inner\n> two"},
      {"- inner two", {at(7), md("# h"), at(8, 2), cut_unpumped, paste}, "\u2022 inner\nh two", "- inner\n# h two"},
      {"- inner two", {at(7), md("# h"), at(8, 2), cut}, "\u2022 inner\ntwo", "- inner\n# two"},
      {"> quote\n- item", {at(5), del, at(0, 5), cut_unpumped, paste}, "quoteitem", "> quoteitem"},
      {"> quote\n- item", {at(5), del, at(0, 5), cut}, "item", "> item"},
  };
  run_step_rows(rows, true);
}

// A cut from the very start of a line without a marker through the next item's marker leaves
// the rest of that item on the first line, as its text: the marker the user cut stays cut, and
// the cut pasted back gives both lines back. The marker came back at the next frame, before the
// caret, and the paste put the first line after it ("- [ ] **bold text**").
TEST(SessionClipboard, ACutFromALinesStartThroughTheNextMarkerLeavesItCut) {
  const std::string box = "\xEF\xBF\xBC";
  const std::vector<StepRow> rows = {
      {"body\n- item two", {at(0, 9), cut}, "em two", "em two"},
      {"body\n- item two", {at(0, 9), cut, paste}, "body\n\u2022 item two", "body\n- item two"},
      {"body\n- item two", {at(0, 9), cut_unpumped, paste}, "body\n\u2022 item two", "body\n- item two"},
      {"**bold text** here\n- [ ] pasted", {at(0, 18), cut, paste}, "bold text here\n" + box + "pasted",
       "**bold text** here\n- [ ] pasted"},
      {"# Head\n1. one", {at(0, 9), cut}, "ne", "# ne"},
      {"# Head\n1. one", {at(0, 9), cut, paste}, "Head\n1. one", "# Head\n1. one"},
      {"> quote\n- [x] done", {at(0, 9), cut, paste}, "quote\n" + box + "done", "> quote\n- [x] done"},
  };
  run_step_rows(rows, true);
}

// A pasted rule joined by Delete or BackSpace to an empty item goes back to a line of its own, as
// the file writes it, and text typed where the caret was belongs to the item. The sticker showed
// the rule inside the item's line, and text typed beside it stayed there while the file put the
// rule on a line of its own.
TEST(SessionClipboard, ARuleJoinedToAnItemKeepsALineOfItsOwn) {
  const std::string box = "\xEF\xBF\xBC";
  const std::vector<StepRow> rows = {
      {"- [ ] milk\nend", {at(6), md("---"), at(5), ret, at(7), del, type(u"x")},
       box + "milk\n" + box + "x\n" + box + "\nend", "- [ ] milk\n- [ ] x\n---\nend"},
      {"- [ ] milk\nend", {at(6), md("---"), at(5), ret, at(8), bs, type(u"x")},
       box + "milk\n" + box + "x\n" + box + "\nend", "- [ ] milk\n- [ ] x\n---\nend"},
      {"- milk\nend", {at(7), md("---"), at(6), ret, at(9), del, type(u"x")},
       "\u2022 milk\n\u2022 x\n" + box + "\nend", "- milk\n- x\n---\nend"},
      {"1. milk\nend", {at(8), md("---"), at(7), ret, at(12), bs, type(u"x")},
       "1. milk\n2. x\n" + box + "\nend", "1. milk\n2. x\n---\nend"},
      {"- [ ] milk\nend", {at(6), md("---"), at(5), del, type(u"x")},
       box + "milkx\n" + box + "\nend", "- [ ] milkx\n---\nend"},
  };
  run_step_rows(rows);
}

// A paste with the caret inside an item's marker (the marker is no text) goes where the item's
// text starts. It split the marker into characters of text: "2. 1. 1. second" showed the marker
// "22. " after a Delete there, and "2" stood alone on a line.
TEST(SessionClipboard, APasteInsideAnItemsMarkerGoesBeforeItsText) {
  const std::vector<StepRow> rows = {
      {"1. first\n2. second", {at(10), md("x")}, "1. first\n2. xsecond", "1. first\n2. xsecond"},
      {"- a\n- b", {at(5), md("x")}, "\u2022 a\n\u2022 xb", "- a\n- xb"},
      // An item pasted there starts a line of its own, as at the start of the item's text.
      {"1. first\n2. second", {at(9, 4), copy, at(10), paste}, "1. first\n2. \n2. ssecond", "1. first\n2. \n2. ssecond"},
      {"1. first\n2. second", {at(12), md("2. 1")}, "1. first\n2. \n2. 1second", "1. first\n2. \n2. 1second"},
      {"1. first\n2. second", {at(10), md("2. 1")}, "1. first\n2. \n2. 1second", "1. first\n2. \n2. 1second"},
      {"- a\n- b", {at(5), md("- x")}, "\u2022 a\n\u2022 \n\u2022 xb", "- a\n- \n- xb"},
  };
  run_step_rows(rows, true);
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::session::test
