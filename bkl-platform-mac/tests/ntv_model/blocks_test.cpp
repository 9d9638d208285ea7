/*
 * Checks how blocks::blocks turns Markdown text into NtvBlock lines, each holding a paragraph kind
 * (NtvPara) and a list of styled segments (NtvSeg). The tests compare each segment's drawn look
 * row by row through expect_looks. They also cover styles carried on segments, lengths counted in
 * UTF-16 units, toggling a task's checked state, and finding or restoring a list marker that ended
 * up inside the text. The last tests cover block equality and the debug text of a kind.
 */
#include <gtest/gtest.h>

#include "support.hpp"

using namespace bkl_platform_mac::ntv::model;
using bkl_platform_mac::ntv::model::test::u16;

namespace {

// The drawn look of a segment in one line: text, marker, size, weight, mono, oblique, bg, role.
struct Look {
  std::string text;
  bool marker;
  double size;
  int weight;
  bool mono;
  bool oblique;
  // Compared as a plain int with the segment's background; the cases use 0 for inline code, 1 for
  // a code block and 2 for everything else.
  int bg;
  int role;
};

// Asserts the segment count first, so the loop never indexes past the spans; that ASSERT returns
// only from this helper, so the calling test goes on. SCOPED_TRACE tags each failure with the case
// and segment index.
void expect_looks(const NtvBlock& b, const std::vector<Look>& want, const std::string& what) {
  ASSERT_EQ(b.spans.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    const NtvSeg& s = b.spans[i];
    const Look& w = want[i];
    SCOPED_TRACE(what + " segment " + std::to_string(i));
    EXPECT_EQ(bkl_core::utf8::from_utf16(s.text), w.text);
    EXPECT_EQ(s.marker, w.marker);
    // Sizes such as 12.6 are products (0.9 × 14), so they are compared within a few ULPs rather
    // than bit for bit.
    EXPECT_DOUBLE_EQ(s.size, w.size);
    EXPECT_EQ(s.weight, w.weight);
    EXPECT_EQ(s.monospace, w.mono);
    EXPECT_EQ(s.oblique, w.oblique);
    EXPECT_EQ(s.background, w.bg);
    EXPECT_EQ(s.colour_role, w.role);
  }
}

}  // namespace

// Each block kind projected from one Markdown line: marker segments first, text sizes and
// weights per kind, inline code, italics, muted quotes and checked tasks.
TEST(NtvBlocks, ProjectionOfEachKind) {
  // The marker text the cases expect for task, rule and image markers.
  const std::string obj = "\xEF\xBF\xBC";
  struct Case {
    std::string md;
    NtvPara para;
    std::vector<Look> looks;
  };
  // Inline code is 0.9 times the size of its line: 0.9 × 14 = 12.6 in body text, and 0.9 × 16 in a
  // level-2 heading. Bold inside "# **T**" gives weight 1 instead of the heading's 2. In the fence
  // case, trailing blank lines are dropped while inner blank lines and indentation are kept.
  const std::vector<Case> cases = {
      {"**a** b", {}, {{"a", false, 14, 1, false, false, 2, 0}, {" b", false, 14, 0, false, false, 2, 0}}},
      {"*i* `c`", {}, {{"i", false, 14, 0, false, true, 2, 0}, {" ", false, 14, 0, false, false, 2, 0},
                       {"c", false, 12.6, 0, true, false, 0, 3}}},
      {"# T", {NtvPara::Heading{1}}, {{"T", false, 18, 2, false, false, 2, 0}}},
      {"### T", {NtvPara::Heading{3}}, {{"T", false, 14, 1, false, false, 2, 0}}},
      {"# **T**", {NtvPara::Heading{1}}, {{"T", false, 18, 1, false, false, 2, 0}}},
      {"## a `c`", {NtvPara::Heading{2}},
       {{"a ", false, 16, 2, false, false, 2, 0}, {"c", false, 0.9 * 16, 2, true, false, 0, 3}}},
      {"- [x] done", {NtvPara::Bullet{true}}, {{obj, true, 14, 0, false, false, 2, 3}, {"done", false, 14, 0, false, false, 2, 1}}},
      {"- [ ] todo", {NtvPara::Bullet{false}}, {{obj, true, 14, 0, false, false, 2, 1}, {"todo", false, 14, 0, false, false, 2, 0}}},
      {"- item", {NtvPara::Bullet{}}, {{"\xE2\x80\xA2 ", true, 14, 0, false, false, 2, 0}, {"item", false, 14, 0, false, false, 2, 0}}},
      {"3. x", {NtvPara::Ordered{3}}, {{"3. ", true, 14, 0, false, false, 2, 0}, {"x", false, 14, 0, false, false, 2, 0}}},
      {"> q `c`", {NtvPara::Quote{}}, {{"q ", false, 14, 0, false, false, 2, 1}, {"c", false, 12.6, 0, true, false, 0, 3}}},
      {"---", {NtvPara::Rule{}}, {{obj, true, 14, 0, false, false, 2, 5}}},
      {"![a](assets/x.png)", {NtvPara::Image{"a", "assets/x.png"}}, {{obj, true, 14, 0, false, false, 2, 0}}},
      {"```\nx = 1\n\n  y\n\n\n```", {NtvPara::Code{}}, {{"x = 1\n\n  y", false, 12.6, 0, true, false, 1, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<NtvBlock> got = blocks::blocks(c.md);
    // ASSERT stops this test before got[0] is read from an empty result.
    ASSERT_EQ(got.size(), 1u) << c.md;
    EXPECT_EQ(got[0].para, c.para) << c.md;
    expect_looks(got[0], c.looks, c.md);
  }
  // Empty and whitespace-only input produce no blocks at all.
  EXPECT_TRUE(blocks::blocks("").empty());
  EXPECT_TRUE(blocks::blocks(" \n\t\n").empty());
}

TEST(NtvBlocks, StylesTravelWithTheirText) {
  // Three segments result: the struck word, the space, and the code inside bold, whose style has
  // both the bold and code flags set.
  std::vector<NtvBlock> got = blocks::blocks("~~gone~~ **`x`**");
  ASSERT_EQ(got[0].spans.size(), 3u);
  EXPECT_TRUE(got[0].spans[0].style.strike);
  EXPECT_TRUE(got[0].spans[0].strike_shown);
  EXPECT_EQ(got[0].spans[2].style, (MdStyle{true, false, true, false}));
}

TEST(NtvBlocks, EmojiCountsTwoUnits) {
  std::vector<NtvBlock> got = blocks::blocks("\xF0\x9F\x98\x80 \xE4\xBD\xA0");  // 😀 你
  // The emoji is a surrogate pair, so the count is 2 + 1 (space) + 1 (CJK character) = 4.
  EXPECT_EQ(block_len(got[0]), 4u);
}

TEST(NtvBlocks, ReflipFollowsTheNewState) {
  NtvBlock todo = blocks::blocks("- [ ] a")[0];
  // The result must equal a fresh parse of the checked line, including the muted text role.
  // Reflipping twice gives back the original, and non-task lines, a plain bullet among them, give
  // nullopt.
  std::optional<NtvBlock> done = blocks::reflip_block(todo);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, blocks::blocks("- [x] a")[0]);
  EXPECT_EQ(done->spans[1].colour_role, ROLE_MUTED);
  EXPECT_EQ(blocks::reflip_block(*done), todo);
  for (const char* md : {"- a", "# a", "a"}) EXPECT_EQ(blocks::reflip_block(blocks::blocks(md)[0]), std::nullopt) << md;
}

TEST(NtvBlocks, LeakedMarkerHead) {
  struct Case {
    NtvPara para;
    std::string text;
    bool found;
    size_t len;
  };
  // An ordinal matches whatever the kind's own number is (7 against Ordered{2}) but needs digits
  // followed by ". ". The task marker matches alone with length 1, while the bullet glyph needs
  // its trailing space. A Body kind never matches.
  const std::vector<Case> cases = {
      {{NtvPara::Ordered{2}}, "7. x", true, 3},
      {{NtvPara::Ordered{2}}, "123. ", true, 5},
      {{NtvPara::Ordered{2}}, "7.x", false, 0},
      {{NtvPara::Ordered{2}}, ". x", false, 0},
      {{NtvPara::Bullet{false}}, "\xEF\xBF\xBCx", true, 1},
      {{NtvPara::Bullet{}}, "\xE2\x80\xA2 y", true, 2},
      {{NtvPara::Bullet{}}, "\xE2\x80\xA2y", false, 0},
      {{NtvPara::Body{}}, "\xE2\x80\xA2 y", false, 0},
  };
  for (const Case& c : cases) {
    auto [found, len] = blocks::leaked_marker_head_len(c.para, u16(c.text));
    EXPECT_EQ(found, c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(len, c.len) << c.text;
    }
  }
}

TEST(NtvBlocks, RestoreMarkerLiteral) {
  // An ordered item that has its marker keeps an ordinal typed at the start of its text.
  NtvBlock ol = blocks::blocks("2. x")[0];
  ol.spans[1].text = u"7. x";
  // The marker segment is still present, so the typed ordinal stays as text.
  EXPECT_EQ(blocks::restore_marker_literal(ol), std::nullopt);
  // Without its marker segment, the ordinal at its start is the marker.
  NtvBlock bare{blocks::project_segs(NtvPara{}, {{"2. x", {}}}), {NtvPara::Ordered{2}}};
  std::optional<NtvBlock> fixed = blocks::restore_marker_literal(bare);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(*fixed, blocks::blocks("2. x")[0]);

  // A bullet without marker segment whose text starts with the glyph gets its marker back.
  NtvBlock bl;
  bl.para.v = NtvPara::Bullet{};
  bl.spans = blocks::project_segs(NtvPara{}, {{"\xE2\x80\xA2 y", {}}});
  fixed = blocks::restore_marker_literal(bl);
  ASSERT_TRUE(fixed);
  ASSERT_EQ(fixed->spans.size(), 2u);
  // The restored marker is the same segment project_segs produces for this kind from no content.
  EXPECT_EQ(fixed->spans[0], blocks::project_segs(bl.para, {})[0]);
  EXPECT_EQ(fixed->spans[1].text, u"y");

  // The whole content was the marker: only the marker remains.
  NtvBlock only;
  only.para.v = NtvPara::Bullet{false};
  only.spans = blocks::project_segs(NtvPara{}, {{"\xEF\xBF\xBC", {}}});
  fixed = blocks::restore_marker_literal(only);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(*fixed, (NtvBlock{blocks::project_segs(only.para, {}), only.para}));

  EXPECT_EQ(blocks::restore_marker_literal(blocks::blocks("- plain")[0]), std::nullopt);
  // A heading and a rule are not list kinds, so their text is never read as a marker.
  EXPECT_EQ(blocks::restore_marker_literal(blocks::blocks("# 1. x")[0]), std::nullopt);
  EXPECT_EQ(blocks::restore_marker_literal(blocks::blocks("---")[0]), std::nullopt);
}

TEST(NtvBlocks, EqualityComparesEverySegmentField) {
  // Changing a single segment field or the kind, including just an image's path, makes blocks
  // unequal.
  NtvBlock a = blocks::blocks("a")[0];
  NtvBlock b = a;
  EXPECT_EQ(a, b);
  b.spans[0].colour_role = ROLE_MUTED;
  EXPECT_NE(a, b);
  b = a;
  b.spans[0].size = 14.5;
  EXPECT_NE(a, b);
  b = a;
  b.para.v = NtvPara::Heading{1};
  EXPECT_NE(a, b);
  EXPECT_NE((NtvPara{NtvPara::Image{"a", "x.png"}}), (NtvPara{NtvPara::Image{"a", "y.png"}}));
}

TEST(NtvBlocks, DebugText) {
  // Optional task states print as Some(...) or None, and images print with named fields.
  EXPECT_EQ(debug_text(NtvPara{NtvPara::Heading{1}}), "Heading(1)");
  EXPECT_EQ(debug_text(NtvPara{NtvPara::Bullet{false}}), "Bullet(Some(false))");
  EXPECT_EQ(debug_text(NtvPara{NtvPara::Bullet{}}), "Bullet(None)");
  EXPECT_EQ(debug_text(NtvPara{NtvPara::Ordered{12}}), "Ordered(12)");
  EXPECT_EQ(debug_text(NtvPara{NtvPara::Image{"a", "p.png"}}), "Image { alt: \"a\", path: \"p.png\" }");
}
