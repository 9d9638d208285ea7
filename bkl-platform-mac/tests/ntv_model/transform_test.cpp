#include <gtest/gtest.h>

#include "support.hpp"
#include "bkl_platform_mac/ntv/model/geom.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"
#include "bkl_platform_mac/ntv/model/transform.hpp"
#include "bkl_platform_mac/ntv/toolbar.hpp"

using namespace bkl_platform_mac::ntv::model;
using namespace bkl_platform_mac::ntv::model::transform;
using serialize::serialize_md;
using bkl_platform_mac::ntv::model::test::u16;

namespace {

std::vector<NtvBlock> doc(std::string_view md) { return blocks::blocks(md); }
std::string md(const std::vector<NtvBlock>& d) { return serialize_md(d); }

// Runs a toolbar command and returns the Markdown and the selection, or "none".
std::string run(std::string_view text, size_t s, size_t e, std::string_view cmd) {
  auto r = toolbar_transform(doc(text), s, e, cmd);
  if (!r) return "none";
  return md(r->blocks) + " @" + std::to_string(r->sel_start) + "+" + std::to_string(r->sel_len);
}

}  // namespace

TEST(NtvTransform, PositionsAndContentStarts) {
  // "• a" (3) \n "☐b" (2) \n "12. c" (5) \n "body" (4)
  std::vector<NtvBlock> d = doc("- a\n- [ ] b\n12. c\nbody");
  EXPECT_EQ(block_starts(d), (std::vector<size_t>{0, 4, 7, 13}));
  EXPECT_EQ(locate(d, 3), (std::pair<size_t, size_t>{0, 3}));
  EXPECT_EQ(locate(d, 4), (std::pair<size_t, size_t>{1, 0}));
  EXPECT_EQ(locate(d, 17), (std::pair<size_t, size_t>{3, 4}));
  EXPECT_EQ(locate(d, 99), (std::pair<size_t, size_t>{3, 0}));
  EXPECT_EQ(locate({}, 5), (std::pair<size_t, size_t>{0, 0}));
  EXPECT_EQ(content_start(d, 0), 2u);
  EXPECT_EQ(content_start(d, 1), 5u);
  EXPECT_EQ(content_start(d, 2), 11u);
  EXPECT_EQ(content_start(d, 3), 13u);
  EXPECT_EQ(content_start(d, 4), 18u);
}

TEST(NtvTransform, DominantStyle) {
  std::vector<NtvBlock> d = doc("- a **b**\n\n**c** d");
  EXPECT_EQ(dominant_sem(d, 2), MdStyle{});                        // on "a " after the marker
  EXPECT_EQ(dominant_sem(d, 4), (MdStyle{true, false, false, false}));  // on "b"
  EXPECT_EQ(dominant_sem(d, 5), MdStyle{});  // the end of a block takes its first span's style
  EXPECT_EQ(dominant_sem(d, 0), MdStyle{});  // inside the marker: the first content span
  EXPECT_EQ(dominant_sem({}, 0), MdStyle{});
  // A block without text looks at the blocks after it.
  std::vector<NtvBlock> e = doc("- [ ] x\n**c**");
  e[0].spans.pop_back();
  EXPECT_EQ(dominant_sem(e, 0), (MdStyle{true, false, false, false}));
}

TEST(NtvTransform, InlineStyleToggles) {
  std::vector<MdSpan> spans = toggle_inline({{"abcdef", {}}}, 2, 4, ToolbarCmd::Bold, true);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[1], (MdSpan{"cd", {true, false, false, false}}));

  // Bold over the middle of a word, then again to remove it.
  EXPECT_EQ(run("abcdef", 2, 4, "bold"), "ab**cd**ef @2+2");
  auto once = toolbar_transform(doc("abcdef"), 2, 4, "bold");
  auto twice = toolbar_transform(once->blocks, 2, 4, "bold");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->blocks[0].spans.size(), 3u);
  EXPECT_EQ(md(twice->blocks), "abcdef");

  // Offsets skip list markers; a range over two blocks styles both parts.
  EXPECT_EQ(run("- abc\nxyz", 3, 8, "italic"), "- a*bc*\n*xy*z @3+5");
  EXPECT_EQ(run("a\xF0\x9F\x98\x80" "b", 1, 3, "strikeThrough"), "a~~\xF0\x9F\x98\x80~~b @1+2");
  EXPECT_EQ(run("plain", 0, 5, "code"), "`plain` @0+5");
}

TEST(NtvTransform, InlineStyleRefusals) {
  EXPECT_EQ(run("abc", 1, 1, "bold"), "none");
  EXPECT_EQ(run("```\ncode\n```", 0, 4, "bold"), "none");
  EXPECT_EQ(run("---", 0, 1, "italic"), "none");
  EXPECT_EQ(run("abc", 0, 3, "underline"), "none");
}

TEST(NtvTransform, HeadingCycle) {
  std::vector<NtvBlock> d = doc("title");
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto r = toolbar_transform(d, 2, 2, "h");
    ASSERT_TRUE(r);
    d = r->blocks;
    seen.push_back(md(d));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"# title", "## title", "### title", "title"}));
  EXPECT_EQ(run("#### four", 0, 0, "h"), "four @0+0");
  EXPECT_EQ(run("a\n- item", 4, 4, "h"), "a\n# item @2+0");
  // On an empty line after the last block (a caret after the last line feed), the heading is that
  // line's and the line above stays as it is.
  auto below = toolbar_transform(doc("Shopping"), 9, 9, "h");
  ASSERT_TRUE(below);
  ASSERT_EQ(below->blocks.size(), 2u);
  EXPECT_EQ(below->blocks[0], doc("Shopping")[0]);
  EXPECT_TRUE(below->blocks[1].para.is<NtvPara::Heading>());
  EXPECT_EQ(below->sel_start, 9u);
  EXPECT_EQ(run("a", 3, 3, "ul"), "a\n\n-  @5+0");
  // The caret stays in the word it was in.
  EXPECT_EQ(run("a\n- item", 6, 6, "h"), "a\n# item @4+0");
  EXPECT_EQ(run("---", 0, 0, "h"), "#  @0+0");
  EXPECT_EQ(run("![a](x.png)", 0, 0, "h"), "none");
  EXPECT_EQ(toolbar_transform({}, 0, 0, "h"), std::nullopt);

  // A code block's lines stay in the heading's one segment until the text is read back.
  auto r = toolbar_transform(doc("```\na\nb\n```"), 0, 0, "h");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->blocks[0].spans[0].text, u"a\nb");
}

// Lists, checklists and quotes over a caret or a selection of several blocks.
TEST(NtvTransform, BlockCommands) {
  struct Case {
    std::string md;
    size_t s, e;
    std::string cmd;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"a\n- b", 0, 4, "ul", "- a\n- b @2+4"},
      {"- a\n- b", 0, 6, "ul", "a\nb @0+2"},
      {"- [ ] a\n- [x] b", 0, 6, "ul", "- a\n- b @2+5"},
      {"![a](x.png)", 0, 1, "ul", "none"},
      {"![a](x.png)\nb", 0, 3, "ul", "![a](x.png)\n- b @1+4"},  // from after the image's marker
      {"a", 1, 1, "ck", "- [ ] a @2+0"},
      {"- [x] a", 1, 1, "ck", "- a @2+0"},
      {"- [ ] a\n- [x] b", 0, 5, "ck", "- a\n- [x] b @2+4"},
      {"a\n- [x] b", 0, 4, "ck", "- [ ] a\n- [ ] b @1+4"},
      {"> q", 0, 0, "bq", "none"},
      {"a\n> q", 0, 4, "bq", "> a\n> q @0+3"},
      {"- a", 2, 2, "bq", "> a @0+0"},
      // Touching a block's edge with a range does not affect it.
      {"a\nb", 1, 2, "ul", "none"},
      {"a\nb", 2, 3, "ul", "a\n- b @4+1"},
      // The caret keeps its place in the text, and a selection stays over the same text.
      {"alpha", 5, 5, "ul", "- alpha @7+0"},
      {"alpha", 2, 2, "ck", "- [ ] alpha @3+0"},
      {"- oranges", 9, 9, "ul", "oranges @7+0"},
      {"one\ntwo", 1, 6, "ul", "- one\n- two @3+7"},
      {"- a", 1, 1, "ul", "a @0+0"},  // inside the marker: the start of the text
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.md, c.s, c.e, c.cmd), c.want) << c.md << " " << c.cmd;
}

TEST(NtvTransform, RuleInsertion) {
  // Between two blocks: the caret goes to the start of the second block's content.
  EXPECT_EQ(run("a\n- b", 0, 0, "hr"), "a\n---\n- b @6+0");
  // As the last block the rule is followed by an empty line that takes the caret.
  auto r = toolbar_transform(doc("a"), 1, 1, "hr");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->blocks.size(), 3u);
  EXPECT_EQ(r->blocks[2], NtvBlock{});
  EXPECT_EQ(r->sel_start, 4u);
  EXPECT_EQ(md(r->blocks), "a\n---\n");
  r = toolbar_transform({}, 0, 0, "hr");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->blocks.size(), 2u);
  EXPECT_EQ(r->sel_start, 2u);
  EXPECT_EQ(toolbar_transform(doc("a"), 0, 0, "undo"), std::nullopt);
}

// Every button of the toolbar names a command of its own; texts that name no button name no
// command.
TEST(NtvTransform, ToolbarButtonsNameTheirCommands) {
  std::vector<ToolbarCmd> seen;
  for (const auto& b : bkl_platform_mac::ntv::toolbar::BUTTONS) {
    std::optional<ToolbarCmd> cmd = parse_toolbar_cmd(b.id);
    ASSERT_TRUE(cmd) << b.id;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), *cmd), 0) << b.id;
    seen.push_back(*cmd);
  }
  for (std::string_view other : {"", "Bold", "h1", "strikethrough", "bold "}) {
    EXPECT_EQ(parse_toolbar_cmd(other), std::nullopt) << other;
  }
}

TEST(NtvTransform, BackspaceAfterMarkerOutdents) {
  struct Case {
    std::string md;
    size_t caret;
    std::string want;  // Markdown and caret, or "none"
  };
  const std::vector<Case> cases = {
      {"a\n- x", 4, "a\nx @2"},
      {"12. x", 4, "x @0"},
      {"- [ ] todo", 1, "todo @0"},
      {"- x", 3, "none"},
      {"- x", 1, "none"},
      {"x", 0, "none"},
      {"> x", 0, "none"},
  };
  for (const Case& c : cases) {
    auto r = backspace_outdent(doc(c.md), c.caret);
    std::string got = r ? md(r->blocks) + " @" + std::to_string(r->caret) : "none";
    EXPECT_EQ(got, c.want) << c.md;
  }
  // Empty items of each list kind become empty body lines.
  for (NtvPara p : {NtvPara{NtvPara::Bullet{}}, NtvPara{NtvPara::Bullet{false}}, NtvPara{NtvPara::Ordered{3}}}) {
    std::vector<NtvBlock> d = doc("a");
    d.push_back(NtvBlock{blocks::project_segs(p, {}), p});
    size_t caret = 2 + block_len(d[1]);
    auto r = backspace_outdent(d, caret);
    ASSERT_TRUE(r) << debug_text(p);
    EXPECT_EQ(r->blocks[1], NtvBlock{});
    EXPECT_EQ(r->caret, 2u);
  }
  EXPECT_EQ(backspace_outdent({}, 0), std::nullopt);
}

TEST(NtvTransform, SplitUtf16) {
  std::u16string t = u16("a\xF0\x9F\x98\x80" "b");
  using P = std::pair<std::u16string, std::u16string>;
  EXPECT_EQ(split_utf16(t, 0), (P{u"", t}));
  EXPECT_EQ(split_utf16(t, 1), (P{u"a", u16("\xF0\x9F\x98\x80" "b")}));
  EXPECT_EQ(split_utf16(t, 2), (P{t, u""}));
  EXPECT_EQ(split_utf16(t, 3), (P{u16("a\xF0\x9F\x98\x80"), u"b"}));
  EXPECT_EQ(split_utf16(t, 9), (P{t, u""}));
}

TEST(NtvTransform, PastePlain) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xE2\x80\xA2 a\n\xE2\x80\xA2 b", "a\nb"},
      {"\xE2\x80\xA2x", "\xE2\x80\xA2x"},
      {"\xEF\xBF\xBC" "do\xEF\xBF\xBCne", "done"},
      {"\xEF\xBF\xBC\xE2\x80\xA2 x", "x"},
      {"a\r\nb\rc\xE2\x80\xA8" "d\xE2\x80\xA9\xE2\x80\xA2 e", "a\nb\nc\nd\ne"},
      {"a\r\n\r\nb", "a\n\nb"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(paste_plain(in), want) << in;
}

TEST(NtvGeom, ListContinuation) {
  using geom::enter_continue_marker_needed;
  EXPECT_TRUE(enter_continue_marker_needed(u'\n', "bullet", std::nullopt, false, 0));
  EXPECT_TRUE(enter_continue_marker_needed(u'\n', "body", "ck-0", true, u'\n'));
  EXPECT_TRUE(enter_continue_marker_needed(u'\n', "ol-3", "body", false, 0));
  EXPECT_FALSE(enter_continue_marker_needed(u'x', "bullet", "bullet", false, 0));
  EXPECT_FALSE(enter_continue_marker_needed(u'\n', "body", "quote", false, 0));
  EXPECT_FALSE(enter_continue_marker_needed(u'\n', "bullet", "bullet", true, u'x'));
  EXPECT_FALSE(enter_continue_marker_needed(u'\n', std::nullopt, std::nullopt, false, 0));

  // The new item continues the numbering.
  EXPECT_EQ(geom::continued_para("ol-3", std::nullopt), (NtvPara{NtvPara::Ordered{4}}));
  EXPECT_EQ(geom::continued_para("bullet", "ol-9"), (NtvPara{NtvPara::Ordered{10}}));
  EXPECT_EQ(geom::continued_para("ck-1", std::nullopt), (NtvPara{NtvPara::Bullet{true}}));
  EXPECT_EQ(geom::continued_para("ol-18446744073709551615", std::nullopt),
            (NtvPara{NtvPara::Ordered{18446744073709551615ULL}}));
}

// A caret carried through another program's version of the note: lines added or taken before it
// move it with its words, text added after it leaves it, and a caret inside text the other
// program replaced goes to the end of what replaced it. Places are UTF-16 units; a surrogate pair
// is never split.
TEST(NtvGeom, ACaretIsCarriedThroughAChangeByTheTextAroundIt) {
  struct Case {
    std::u16string before, after;
    size_t at, want;
  };
  const std::vector<Case> cases = {
      // The writer appended a line: the caret at the end of the user's words stays there.
      {u"tw047 tw048", u"tw047 tw048\next0043", 11, 11},
      // The writer put a line in front: the caret moves on with the user's words.
      {u"tw047 tw048", u"ext0043\ntw047 tw048", 11, 19},
      {u"tw047 tw048", u"ext0043\ntw047 tw048", 5, 13},
      // A line taken out before the caret.
      {u"old\nmine", u"mine", 6, 2},
      // Changes before and after the caret at once: the unchanged text around it decides.
      {u"a\nmine\nb", u"x\nmine\ny", 5, 5},
      // Inside what the other program replaced: the end of its text there.
      {u"one two three", u"one 2 three", 6, 5},
      // Unchanged text, and a caret past the end.
      {u"same", u"same", 2, 2},
      {u"abc", u"abcd", 9, 3},
      {u"", u"new", 0, 0},
      // Emoji around the change: never half a pair.
      {u"\U0001F600x", u"\U0001F601x", 2, 2},
      {u"a\U0001F600", u"a\U0001F600b", 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(geom::map_through_change(c.before, c.after, c.at), c.want)
        << bkl_core::utf8::from_utf16(c.before) << " -> " << bkl_core::utf8::from_utf16(c.after) << " @" << c.at;
  }
}
