#include <gtest/gtest.h>

#include "../ntv_model/support.hpp"
#include "bkl_platform_mac/ntv/attr/render.hpp"
#include "bkl_platform_mac/ntv/attr/storage.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"
#include "bkl_platform_mac/ntv/model/tokens.hpp"
#include "bkl_sys/text/text_storage.hpp"
#include "support.hpp"

using namespace bkl_platform_mac::ntv;
using namespace bkl_platform_mac::ntv::attr;
using bkl_sys::AttributedString;
using bkl_sys::Range;
using model::NtvPara;
using model::test::u16;

namespace {

using test::THEME;

Rendered render(std::string_view md) { return attributed(model::blocks::blocks(md), THEME, fixed_env()); }

std::optional<std::string> at(const AttributedString& s, std::string_view key, size_t i) { return read_attr(key, i, s); }

// The maximal range over which one attribute keeps the value it has at i.
Range extent(const AttributedString& s, std::string_view key, size_t i) {
  Range r;
  s.attribute(key, i, &r);
  return r;
}

}  // namespace

// A heading and a task: the text, where each custom attribute lies (the line feed belongs to the
// heading), the task box's range and its attachment.
TEST(NtvAttr, HeadingAndTaskRenderWithTheirAttributes) {
  Rendered r = render("# A\n- [ ] b");
  const AttributedString& s = r.text;
  EXPECT_EQ(s.string(), u"A\n\uFFFCb");
  EXPECT_EQ(at(s, "bkl-md-para", 0), "h1");
  EXPECT_EQ(extent(s, "bkl-md-para", 0), (Range{0, 2}));
  EXPECT_EQ(at(s, "bkl-md-para", 2), "ck-0");
  EXPECT_EQ(extent(s, "bkl-md-para", 2), (Range{2, 2}));
  EXPECT_EQ(at(s, "bkl-md-mk", 2), "ck-0");
  EXPECT_EQ(at(s, "bkl-md-mk", 3), std::nullopt);
  EXPECT_EQ(r.task_ranges, (std::vector<Range>{{2, 1}}));
  ASSERT_NE(s.attributes_at(2).attachment(), nullptr);
  EXPECT_EQ(s.attributes_at(3).attachment(), nullptr);
  // Heading font and the line feed's plain look.
  EXPECT_EQ(s.attributes_at(0).font()->size, 18);
  EXPECT_EQ(s.attributes_at(0).font()->weight_index, 2);
  EXPECT_EQ(s.attributes_at(1).font()->size, 14);
  EXPECT_EQ(s.attributes_at(1).font()->weight_index, 0);
  EXPECT_EQ(*s.attributes_at(1).paragraph_style(), *s.attributes_at(0).paragraph_style());
}

TEST(NtvAttr, EmptyInputAndEmptyBlocks) {
  Rendered none = attributed({}, THEME, fixed_env());
  EXPECT_EQ(none.text.length(), 0u);
  EXPECT_TRUE(none.task_ranges.empty());

  // A block without segments adds only the line feed, which carries the block above's attributes.
  model::NtvBlock quote = model::blocks::blocks("> q").at(0);
  model::NtvBlock empty{{}, NtvPara{NtvPara::Body{}}};
  Rendered r = attributed({quote, empty, empty}, THEME, fixed_env());
  EXPECT_EQ(r.text.string(), u"q\n\n");
  EXPECT_EQ(at(r.text, "bkl-md-para", 1), "quote");
  EXPECT_EQ(r.text.attributes_at(1).paragraph_style()->head_indent, 10);
  EXPECT_EQ(at(r.text, "bkl-md-para", 2), "body");

  // An empty segment at the end of an image line has no character to carry the image value:
  // nothing is written past the text.
  model::NtvBlock img = model::blocks::blocks("![a](p.png)").at(0);
  img.spans.push_back(model::NtvSeg{});
  Rendered last = attributed({empty, img}, THEME, fixed_env());
  EXPECT_EQ(last.text.string(), u"\n\uFFFC");
  EXPECT_EQ(at(last.text, "bkl-md-img", 1), "a\xE2\x90\x9Fp.png");
  EXPECT_EQ(at(last.text, "bkl-md-img", 0), std::nullopt);
}

// Characters beyond U+FFFF count two units: attribute and task ranges stay on the right characters.
TEST(NtvAttr, AstralCharactersAdvanceByTwoUnits) {
  Rendered r = render("\xF0\x9F\x98\x80 **b**\n- [x] \xF0\x9F\x93\x85\n- [ ] c");
  const AttributedString& s = r.text;
  ASSERT_EQ(s.string(), u"\U0001F600 b\n\uFFFC\U0001F4C5\n\uFFFCc");
  EXPECT_EQ(at(s, "bkl-md", 3), "bold");
  EXPECT_EQ(at(s, "bkl-md", 2), std::nullopt);
  EXPECT_EQ(r.task_ranges, (std::vector<Range>{{5, 1}, {9, 1}}));
  EXPECT_EQ(at(s, "bkl-md-mk", 5), "ck-1");
  EXPECT_EQ(at(s, "bkl-md-mk", 9), "ck-0");
  EXPECT_EQ(at(s, "bkl-md-para", 8), "ck-1");
}

TEST(NtvAttr, StyleTokensColoursBackgroundsAndStrike) {
  struct Case {
    std::string md;
    size_t index;
    std::optional<std::string> md_token;
    bkl_sys::Rgba color;
    std::optional<bkl_sys::Rgba> background;
    bool strike;
  };
  const std::vector<Case> cases = {
      {"***x***", 0, "bold italic", THEME[0], std::nullopt, false},
      {"**~~*`x`*~~**", 0, "bold strike code italic", THEME[3], THEME[4], true},
      {"plain", 0, std::nullopt, THEME[0], std::nullopt, false},
      {"~~gone~~", 0, "strike", THEME[0], std::nullopt, true},
      {"> quoted", 0, std::nullopt, THEME[1], std::nullopt, false},
      {"- [x] done", 1, std::nullopt, THEME[1], std::nullopt, false},
      {"```\ncode\n```", 0, std::nullopt, THEME[0], THEME[8], false},
      {"- item", 0, std::nullopt, THEME[0], std::nullopt, false},
      {"---", 0, std::nullopt, THEME[7], std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.md);
    const AttributedString s = render(c.md).text;
    const bkl_sys::Attributes& a = s.attributes_at(c.index);
    EXPECT_EQ(a.get_string("bkl-md"), c.md_token);
    EXPECT_EQ(*a.color(), c.color);
    EXPECT_EQ(a.color(bkl_sys::ATTR_BACKGROUND_COLOR) ? std::optional(*a.color(bkl_sys::ATTR_BACKGROUND_COLOR))
                                                       : std::nullopt,
              c.background);
    EXPECT_EQ(a.get_int(bkl_sys::ATTR_STRIKETHROUGH), c.strike ? 1 : 0);
    EXPECT_EQ(a.get_int(bkl_sys::ATTR_STRIKETHROUGH_STYLE), c.strike ? 1 : 0);
  }
}

TEST(NtvAttr, MarkerValuesAndImageValue) {
  const AttributedString s = render("- a\n3. b\n---\n![alt](assets/p.png)").text;
  // "• a\n3. b\n\uFFFC\n\uFFFC"
  ASSERT_EQ(s.string(), u"\u2022 a\n3. b\n\uFFFC\n\uFFFC");
  EXPECT_EQ(at(s, "bkl-md-mk", 0), "bullet");
  EXPECT_EQ(extent(s, "bkl-md-mk", 0), (Range{0, 2}));
  EXPECT_EQ(at(s, "bkl-md-mk", 4), "ol");
  EXPECT_EQ(extent(s, "bkl-md-mk", 4), (Range{4, 3}));
  EXPECT_EQ(at(s, "bkl-md-mk", 9), "rule");
  EXPECT_EQ(s.attributes_at(9).attachment()->class_name, "BklRuleAttachment");
  EXPECT_EQ(at(s, "bkl-md-mk", 11), "img");
  EXPECT_EQ(at(s, "bkl-md-img", 11), "alt\xE2\x90\x9F" "assets/p.png");
  EXPECT_EQ(s.attributes_at(11).attachment()->class_name, "BklImageAttachment");
  // The image value stays on the image line: the rule's line feed does not carry it.
  EXPECT_EQ(at(s, "bkl-md-img", 10), std::nullopt);
  EXPECT_EQ(at(s, "bkl-md-mk", 2), std::nullopt);
}

// What the text view holds reads back as the blocks it was rendered from.
TEST(NtvAttr, RenderedNotesReadBackAsTheirBlocks) {
  const std::vector<std::string> notes = {
      "# A\n- [ ] b",
      "Some **bold** and *it* ~~s~~ `c`\n## Sub **b** `c`\n### T\n#### four",
      "- one\n- [x] done *x*\n12. twelve\n> quote `c`",
      "```\nint x;\n\nmore\n```\nafter\n```\nsecond\n```",
      "---\n![pic](assets/p.png)\n![](x.png)\ntext",
      "![a](one.png)\n![b](two.png)",
      "\xE4\xB8\xAD\xE6\x96\x87 **\xE9\x87\x8D** \xF0\x9F\x98\x80\n- [ ] \xF0\x9F\x93\x85 plan",
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 a\n1. \xF0\x9F\x98\x80",
      "***both*** **b***i* `x` ~~**sb**~~",
      "- [x] ~~done~~ `c`\n- [ ] \n- \n1. ",
  };
  for (const std::string& md : notes) {
    SCOPED_TRACE(md);
    std::vector<model::NtvBlock> want = model::blocks::blocks(md);
    bkl_sys::TextStorage storage(attributed(want, THEME, fixed_env()).text);
    std::vector<model::NtvBlock> got = storage_blocks(storage);
    // Code lines come back as one segment per line and line feed; merged, they are the block.
    EXPECT_EQ(model::test::merged(got), model::test::merged(want));
    EXPECT_EQ(model::serialize::serialize_md(got), model::serialize::serialize_md(want));
  }
}

// Neighbours that differ only in standard attributes form one run; a change of a custom attribute,
// or of the image value inside an image line, starts a new one.
TEST(NtvAttr, RunsSplitOnlyOnCustomAttributes) {
  bkl_sys::Attributes body{{"bkl-md-para", std::string("body")}};
  AttributedString s;
  s.append(AttributedString(u"ab", body.with(bkl_sys::ATTR_FONT, bkl_sys::FontSpec{14})));
  s.append(AttributedString(u"cd", body.with(bkl_sys::ATTR_FONT, bkl_sys::FontSpec{18})));
  s.append(AttributedString(u"e", body.with("bkl-md", std::string("bold"))));
  bkl_sys::Attributes img{{"bkl-md-para", std::string("img")}};
  s.append(AttributedString(u"\uFFFC", img.with("bkl-md-img", std::string("a\xE2\x90\x9Fp.png"))));
  s.append(AttributedString(u"\uFFFC", img.with("bkl-md-img", std::string("b\xE2\x90\x9Fq.png"))));
  // Outside image lines the image value is not read.
  s.append(AttributedString(u"f", body.with("bkl-md-img", std::string("x"))));
  s.append(AttributedString(u"g", body));

  std::vector<model::NtvRun> runs = read_runs(s);
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].text, u"abcd");
  EXPECT_EQ(runs[1].md, "bold");
  EXPECT_EQ(runs[2].img, "a\xE2\x90\x9Fp.png");
  EXPECT_EQ(runs[3].img, "b\xE2\x90\x9Fq.png");
  EXPECT_EQ(runs[4].text, u"fg");
  EXPECT_EQ(runs[4].img, std::nullopt);
  EXPECT_TRUE(read_runs(AttributedString()).empty());
  EXPECT_EQ(read_attr("bkl-md-para", 99, s), std::nullopt);
}

// Line spacing is the gap between the target line height and the face's own (fixed metrics: the
// line height equals the size).
TEST(NtvAttr, ParagraphStyleNumbers) {
  struct Case {
    NtvPara para;
    double line_spacing, before, after, indent;
    bkl_sys::TextAlignment align;
  };
  using A = bkl_sys::TextAlignment;
  const std::vector<Case> cases = {
      {NtvPara{NtvPara::Body{}}, 23.52 - 14, 0, 6, 0, A::Natural},
      {NtvPara{NtvPara::Heading{1}}, 1.3 * 18 - 18, 2, 8, 0, A::Natural},
      {NtvPara{NtvPara::Heading{2}}, 1.3 * 16 - 16, 2, 8, 0, A::Natural},
      {NtvPara{NtvPara::Heading{5}}, 1.3 * 14 - 14, 2, 6, 0, A::Natural},
      {NtvPara{NtvPara::Quote{}}, 23.52 - 14, 6, 6, 10, A::Natural},
      {NtvPara{NtvPara::Code{}}, 21.168 - 12.6, 0, 0, 0, A::Natural},
      {NtvPara{NtvPara::Bullet{true}}, 23.52 - 14, 0, 3, 0, A::Natural},
      {NtvPara{NtvPara::Ordered{4}}, 23.52 - 14, 0, 3, 0, A::Natural},
      {NtvPara{NtvPara::Rule{}}, 0, 8.4, 8.4, 0, A::Center},
      {NtvPara{NtvPara::Image{}}, 0, 6, 6, 0, A::Natural},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(model::debug_text(c.para));
    auto ps = paragraph_style(c.para, fixed_env());
    EXPECT_NEAR(ps->line_spacing, c.line_spacing, 1e-9);
    EXPECT_EQ(ps->paragraph_spacing_before, c.before);
    EXPECT_EQ(ps->paragraph_spacing, c.after);
    EXPECT_EQ(ps->head_indent, c.indent);
    EXPECT_EQ(ps->first_line_head_indent, c.indent);
    EXPECT_EQ(ps->alignment, c.align);
  }
  // A face taller than the target never gives negative spacing.
  Env tall = fixed_env();
  tall.fonts.line_metrics = [](const bkl_sys::FontSpec& f) { return bkl_sys::LineMetrics{2 * f.size, f.size, 0}; };
  EXPECT_EQ(paragraph_style(NtvPara{NtvPara::Body{}}, tall)->line_spacing, 0);
}

TEST(NtvAttr, TypingAttributes) {
  const Env env = fixed_env();
  bkl_sys::Attributes h1 = sem_typing_attrs(THEME, env, NtvPara{NtvPara::Heading{1}}, model::MdStyle{true, false, false, false});
  EXPECT_EQ(face_name(*h1.font()), "Inter-SemiBold");
  EXPECT_EQ(h1.font()->size, 18);
  EXPECT_EQ(h1.get_string("bkl-md-para"), "h1");
  EXPECT_EQ(h1.get_string("bkl-md"), "bold");
  EXPECT_FALSE(h1.has(bkl_sys::ATTR_BACKGROUND_COLOR));

  bkl_sys::Attributes code = sem_typing_attrs(THEME, env, NtvPara{NtvPara::Bullet{}}, model::MdStyle{false, false, true, true});
  EXPECT_TRUE(code.font()->monospace);
  EXPECT_EQ(code.font()->size, 12.6);
  EXPECT_EQ(*code.color(), THEME[3]);
  EXPECT_EQ(*code.color(bkl_sys::ATTR_BACKGROUND_COLOR), THEME[4]);
  EXPECT_EQ(code.get_int(bkl_sys::ATTR_STRIKETHROUGH), 1);
  EXPECT_EQ(code.get_string("bkl-md"), "strike code");

  // A kind made of markers only types plain 14-point text.
  bkl_sys::Attributes rule = sem_typing_attrs(THEME, env, NtvPara{NtvPara::Rule{}}, {});
  EXPECT_EQ(rule.font()->size, 14);
  EXPECT_EQ(rule.font()->weight_index, 0);
  EXPECT_EQ(*rule.color(), THEME[0]);
  EXPECT_EQ(rule.get_string("bkl-md-para"), "rule");
  EXPECT_FALSE(rule.has("bkl-md"));

  bkl_sys::Attributes body = body_typing_attrs(THEME, env);
  EXPECT_EQ(body.get_string("bkl-md-para"), "body");
  EXPECT_EQ(*body.font(), ns_font(FontRequest{14, 0, false, false}, env));
  EXPECT_EQ(*body.paragraph_style(), *paragraph_style(NtvPara{NtvPara::Body{}}, env));
  EXPECT_FALSE(body.has(bkl_sys::ATTR_ATTACHMENT));
}

// The render wrappers set the note whose images load, and put back what they found, also when
// a render runs inside another one (here: inside the loader).
TEST(NtvAttr, AssetNoteWrappersNest) {
  std::vector<std::string> seen;
  Env env = fixed_env();
  const model::NtvBlock img = model::blocks::blocks("![a](a.png)").at(0);
  env.loader = [&](std::string_view note, std::string_view path) -> std::optional<std::string> {
    seen.emplace_back(std::string(note) + ":" + std::string(path));
    if (note == "outer") {
      render_block("inner", img, THEME, env);
      EXPECT_EQ(asset_note(), "outer");
    }
    return std::nullopt;
  };
  EXPECT_EQ(asset_note(), std::nullopt);
  render_blocks("outer", {img}, THEME, env);
  EXPECT_EQ(seen, (std::vector<std::string>{"outer:a.png", "inner:a.png"}));
  EXPECT_EQ(asset_note(), std::nullopt);
  // Outside the wrappers no image is loaded.
  attributed({img}, THEME, env);
  EXPECT_EQ(seen.size(), 2u);
}
