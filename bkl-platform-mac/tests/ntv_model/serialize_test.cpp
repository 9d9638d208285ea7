#include <gtest/gtest.h>

#include <algorithm>

#include "support.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"

using namespace bkl_platform_mac::ntv::model;
using serialize::ser_inline;
using serialize::serialize_md;
using bkl_platform_mac::ntv::model::test::u16;

namespace {

NtvSeg seg(std::string text, MdStyle st = {}, bool marker = false) {
  NtvSeg s;
  s.text = u16(text);
  s.style = st;
  s.marker = marker;
  return s;
}
constexpr MdStyle B{true, false, false, false};
constexpr MdStyle I{false, true, false, false};
constexpr MdStyle BI{true, true, false, false};
constexpr MdStyle ALL{true, true, true, true};

NtvBlock block(NtvPara para, std::vector<NtvSeg> segs) { return NtvBlock{std::move(segs), std::move(para)}; }

// The text a block shows, its markers left out.
std::string shown_text(const NtvBlock& b) {
  std::string t;
  for (const NtvSeg& s : b.spans) {
    if (!s.marker) t += bkl_core::utf8::from_utf16(s.text);
  }
  return t;
}

}  // namespace

// Style markers where the style changes: nesting across segments, all four flags, empty
// segments, and marker segments that never reach the text.
TEST(NtvSerialize, InlineStyles) {
  struct Case {
    std::vector<NtvSeg> segs;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{seg("a", B), seg("b", BI), seg("c")}, "**a*b***c"},
      {{seg("x", ALL)}, "**~~`*x*`~~**"},
      {{seg("a", BI), seg("b", I)}, "***a**b*"},
      {{seg("", B)}, "****"},
      {{seg("1. ", {}, true), seg("a*b")}, "a*b"},
      {{seg("p"), seg("q", {false, false, true, false}), seg("r", {false, false, false, true})}, "p`q`~~r~~"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ser_inline(c.segs), c.want);
}

// Each kind writes its own prefix; markers come from the kind, never from the segments.
TEST(NtvSerialize, BlockLines) {
  const std::string obj = "\xEF\xBF\xBC";
  struct Case {
    std::vector<NtvBlock> doc;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{block({}, {})}, ""},
      {{block({}, {}), block({}, {})}, "\n"},
      {{block({NtvPara::Heading{3}}, {seg("T")})}, "### T"},
      {{block({NtvPara::Ordered{7}}, {seg("7. ", {}, true), seg("x")})}, "7. x"},
      {{block({NtvPara::Ordered{7}}, {seg("99. ", {}, true), seg("x")})}, "7. x"},
      {{block({NtvPara::Bullet{true}}, {seg(obj, {}, true), seg("a")})}, "- [x] a"},
      {{block({NtvPara::Bullet{false}}, {seg(obj, {}, true), seg("a")})}, "- [ ] a"},
      {{block({NtvPara::Bullet{}}, {seg("\xE2\x80\xA2 ", {}, true), seg("a")})}, "- a"},
      {{block({NtvPara::Quote{}}, {seg("q", I)})}, "> *q*"},
      {{block({NtvPara::Code{}}, {seg("a\nb")})}, "```\na\nb\n```"},
      {{block({NtvPara::Rule{}}, {seg(obj, {}, true)})}, "---"},
      {{block({NtvPara::Rule{}}, {seg(obj, {}, true), seg(" \xE2\x94\x80\t")})}, "---"},
      {{block({NtvPara::Rule{}}, {seg(obj, {}, true), seg("x")})}, "x"},
      {{block({NtvPara::Image{"a", "assets/p.png"}}, {seg(obj, {}, true)})}, "![a](assets/p.png)"},
      {{block({NtvPara::Image{"a", "assets/p.png"}}, {seg(obj, {}, true), seg("t")})}, "t"},
      {{block({NtvPara::Heading{1}}, {seg("A")}), block({NtvPara::Bullet{}}, {seg("b")})}, "# A\n- b"},
  };
  for (const Case& c : cases) EXPECT_EQ(serialize_md(c.doc), c.want);
}

// Styled text inside a code block must not put style markers into the code.
TEST(NtvSerialize, CodeIgnoresStyles) {
  EXPECT_EQ(serialize_md({block({NtvPara::Code{}}, {seg("int ", B), seg("x", I), seg("\n"), seg("y", ALL)})}),
            "```\nint x\ny\n```");
}

// Notes the editor writes back unchanged: every block kind, inline styles (also the unbalanced
// nestings the writer produces), code fences with blank and indented lines, Chinese text and
// emoji.
TEST(NtvSerialize, RoundTripKeepsCanonicalNotes) {
  const std::vector<std::string> notes = {
      "# Title\nSome **bold** and *italic* text\n## Sub `code` here\n### Third",
      "~~struck~~ plain ***both*** end",
      "***a**b*\n**a*b***c\n**~~`*x*`~~**",
      "- one\n- two\n- [ ] todo\n- [x] done *soon*",
      "1. first\n2. second\n10. tenth\n123456789012345678. big",
      "> quoted *line*\n> `code` in quote",
      "```\nint x = 1;\n\n  indented **not bold**\n```\nafter",
      "```\n\n```",
      "---\n![pic](assets/p.png)\n![](x.png)\ntext",
      "\xE4\xB8\xAD\xE6\x96\x87\xE7\xAC\x94\xE8\xAE\xB0 **\xE9\x87\x8D\xE7\x82\xB9** \xE5\x86\x85\xE5\xAE\xB9\n- [ ] \xE4\xB9\xB0\xE8\x8F\x9C",
      "emoji \xF0\x9F\x98\x80 and `\xF0\x9F\x98\x80`\n# \xF0\x9F\x93\x85 plan",
      "**unclosed and a*lone star\n[link](http://example.com) stays text",
  };
  for (const std::string& md : notes) {
    std::vector<NtvBlock> doc = blocks::blocks(md);
    EXPECT_EQ(serialize_md(doc), md);
    EXPECT_EQ(blocks::blocks(serialize_md(doc)), doc) << md;
  }
}

// What the first edit of an outside note rewrites, by design of the dialect: blank lines,
// indentation and trailing spaces go, "*" bullets become "-", line ends become "\n", fence
// languages and leading zeros are dropped; an empty item stays an empty item.
TEST(NtvSerialize, RoundTripNormalisations) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\n\n\nb\n", "a\nb"},
      {"* item\n* [x] done", "- item\n- [x] done"},
      {"a\r\nb\r\n", "a\nb"},
      {"```python\nx\n```", "```\nx\n```"},
      {"```\nx\n\n\n```", "```\nx\n```"},
      {"   indented\ntrailing   ", "indented\ntrailing"},
      {"    - nested", "- nested"},
      {"- [ ] ", "- [ ] "},
      {"- [x]\n-\n3.", "- [x] \n- \n3. "},
      {"007. x", "7. x"},
      {"--- **\n***", "---\n---"},
      {">   quote", "> quote"},
      {"# ", "#"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(serialize_md(blocks::blocks(in)), out) << in;
}

// Text typed into a body line is written as typed, with no mark added in front: a line that
// starts like a heading, a list item, a task or a quote reads back as that kind of line, as
// every Markdown editor reads it, and the user's own backticks stay in the text.
TEST(NtvSerialize, BodyTextIsWrittenAsTypedAndReadsAsMarkdown) {
  struct Case {
    std::string typed;
    std::string file;
    NtvPara read_as;
  };
  const std::vector<Case> cases = {
      {"# Weekend plan", "# Weekend plan", {NtvPara::Heading{1}}},
      {"- apples", "- apples", {NtvPara::Bullet{std::nullopt}}},
      {"- [ ] call mom", "- [ ] call mom", {NtvPara::Bullet{false}}},
      {"1. first", "1. first", {NtvPara::Ordered{1}}},
      {"> said", "> said", {NtvPara::Quote{}}},
      {"Type `` to start code", "Type `` to start code", {}},
      {"``# head", "``# head", {}},
      {"a ``` b", "a ``` b", {}},
      // A body line of three backticks would open a fence over the lines below it.
      {"```js", " ```js", {}},
      // Written as what it reads back as, so the next save writes the same line.
      {"* pears", "- pears", {NtvPara::Bullet{std::nullopt}}},
  };
  for (const Case& c : cases) {
    const std::vector<NtvBlock> doc = {block({}, {seg(c.typed)}), block({}, {seg("next line")})};
    const std::string file = serialize_md(doc);
    EXPECT_EQ(file, c.file + "\nnext line") << c.typed;
    const std::vector<NtvBlock> back = blocks::blocks(file);
    ASSERT_EQ(back.size(), 2u) << c.typed;
    EXPECT_EQ(back[0].para, c.read_as) << c.typed;
    EXPECT_EQ(serialize_md(back), file) << c.typed;
  }
}

// A line read and written once is written the same way every time after, also where its text
// holds markers that do not pair up as the writer would write them. Typed as text, such markers
// are all written; where the line cannot read back as typed, a later save writes the file's line
// as it was, since the line read back is that line's.
TEST(NtvSerialize, OnePassThenStable) {
  const std::vector<std::string> notes = {
      "`~*~~ `", "`~~~* `", "~~`~* `", "**`x**`", "`*a`*", "*a**b*", "~~a~~~~", "`a``b`", "x ` y ``",
      "- ``[ ] x", "*`**`", "**a **b", "- ``", "# **`*", "1. ~~*`a~~`*",
  };
  for (const std::string& md : notes) {
    const std::string once = serialize_md(blocks::blocks(md));
    EXPECT_EQ(serialize_md(blocks::blocks(once)), once) << md;
    // The same characters typed as plain text into a body line: all of them are in the file,
    // and the line read back is written as the file has it.
    const std::string typed = serialize_md({block({}, {seg(md)})});
    EXPECT_EQ(typed.size(), md.size()) << md;
    const std::vector<NtvBlock> back = blocks::blocks(typed);
    const auto src = blocks::source_lines(typed, back);
    ASSERT_EQ(src.size(), 1u) << md;
    EXPECT_TRUE(src[0] && *src[0] == typed && blocks::reads_as(*src[0], back[0])) << md;
  }
}

// Markdown typed inside a run of one style (a new line that took the struck or bold look of the
// line above, or more text at the end of a struck line): every character typed is in the file.
// Where the dialect can hold the text in its style ("~~" set apart from the strike's own
// markers) the file reads back as the sticker shows it; "**" inside bold cannot be held as text,
// so the characters are written as typed and read back as the Markdown they make.
TEST(NtvSerialize, MarkdownTypedInsideAStyleIsKeptInTheFile) {
  constexpr MdStyle S{false, false, false, true};
  struct Case {
    std::vector<NtvBlock> doc;
    std::string file;
    std::vector<std::string> reads;  // each line's text as read back from the file
  };
  const std::vector<Case> cases = {
      {{block({}, {seg("s", S)}), block({}, {seg("~~t~~", S)})}, "~~s~~\n~~~****~t~****~****~~", {"s", "~~t~~"}},
      {{block({}, {seg("s ~~t~~", S)})}, "~~s ~****~t~****~****~~", {"s ~~t~~"}},
      {{block({}, {seg("s", B)}), block({}, {seg("~~t~~", B)})}, "**s**\n**~****~t~****~**", {"s", "~~t~~"}},
      {{block({NtvPara::Bullet{}}, {seg("\xE2\x80\xA2 ", {}, true), seg("a ~~b~~ c", S)})}, "- ~~a ~****~b~****~ c~~",
       {"a ~~b~~ c"}},
      {{block({}, {seg("s", B)}), block({}, {seg("**t**", B)})}, "**s**\n**t**", {"s", "t"}},
      // On a plain line typed Markdown stays Markdown.
      {{block({}, {seg("~~t~~")})}, "~~t~~", {"t"}},
  };
  for (const Case& c : cases) {
    const std::string file = serialize_md(c.doc);
    EXPECT_EQ(file, c.file);
    const std::vector<NtvBlock> back = blocks::blocks(file);
    std::vector<std::string> reads;
    for (const NtvBlock& b : back) reads.push_back(shown_text(b));
    EXPECT_EQ(reads, c.reads) << file;
    // The next save writes the same file.
    EXPECT_EQ(serialize_md(back), file);
  }
}

// White space at the start of a quote's text, typed after the quote's start or after "> " typed
// on a body line: a reader trims it, so an empty bold pair in front of it keeps it (a style's
// own marker in front keeps it too). A quote without it, and a heading (whose text a reader
// keeps as it is), are written as before.
TEST(NtvSerialize, AQuotesLeadingSpaceIsKept) {
  struct Case {
    NtvBlock b;
    std::string file;
    std::string reads;
  };
  const std::vector<Case> cases = {
      {block({NtvPara::Quote{}}, {seg(" ote")}), "> **** ote", " ote"},
      {block({}, {seg(">  ote")}), "> **** ote", " ote"},
      {block({NtvPara::Quote{}}, {seg("\tq", I)}), "> *\tq*", "\tq"},
      {block({NtvPara::Quote{}}, {seg("ote")}), "> ote", "ote"},
      {block({NtvPara::Heading{2}}, {seg(" Two")}), "##  Two", " Two"},
  };
  for (const Case& c : cases) {
    const std::string file = serialize_md({c.b});
    EXPECT_EQ(file, c.file);
    const std::vector<NtvBlock> back = blocks::blocks(file);
    ASSERT_EQ(back.size(), 1u) << file;
    const std::string t = shown_text(back[0]);
    EXPECT_EQ(t, c.reads) << file;
    EXPECT_EQ(serialize_md(back), file);
  }
}

// Empty marker pairs typed as text: every character typed is in the file (the pairs were
// dropped: "plain ab", "**boldx**", and "****" alone became "---"). An empty pair is text to a
// reader, as to other Markdown readers, so the line reads back as typed; inside bold, where "**"
// would close the bold, the text is kept and the bold is not. "****" alone is a rule to any
// reader. The next save writes the line as the file had it, since the line read back is the
// line's own. A line another program wrote with such a pair keeps it when the line is edited
// (its first edit wrote "x ab!", and the sticker showed "x ab").
TEST(NtvSerialize, EmptyMarkerPairsTypedAreKeptInTheFile) {
  struct Case {
    NtvBlock b;
    std::string file;
    std::string reads;
  };
  std::vector<Case> cases = {
      {block({}, {seg("plain a****b")}), "plain a****b", "plain a****b"},
      {block({}, {seg("plain ~~~~ x")}), "plain ~~~~ x", "plain ~~~~ x"},
      {block({}, {seg("bold****x", B)}), "bold****x", "bold****x"},
      {block({}, {seg("****")}), "****", ""},
      {block({NtvPara::Bullet{std::nullopt}}, {seg("\xE2\x80\xA2 ", {}, true), seg("a****b")}), "- a****b", "a****b"},
  };
  // Lines another program wrote, read and then edited at their end.
  const std::vector<std::pair<std::string, std::string>> written = {
      {"x a****b", "x a****b!"},
      {"x a~~~~b", "x a~~~~b!"},
      {"- a****b", "- a****b!"},
      {"**bold** a****b", "**bold** a****b!"},
      {"> a **** b", "> a **** b!"},
  };
  for (const auto& [line, edited] : written) {
    std::vector<NtvBlock> read = blocks::blocks(line);
    ASSERT_EQ(read.size(), 1u) << line;
    read[0].spans.back().text += u"!";
    std::string shown = shown_text(read[0]);
    cases.push_back({read[0], edited, shown});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = serialize_md({c.b});
    EXPECT_EQ(file, c.file);
    const std::vector<NtvBlock> back = blocks::blocks(file);
    ASSERT_EQ(back.size(), 1u) << file;
    const std::string t = shown_text(back[0]);
    EXPECT_EQ(t, c.reads) << file;
    // The next save: the line read back from this file is written as the file had it.
    const auto src = blocks::source_lines(file, back);
    ASSERT_EQ(src.size(), 1u);
    EXPECT_EQ(src[0], file);
    EXPECT_TRUE(src[0] && blocks::reads_as(*src[0], back[0])) << file;
  }
}

// Markdown typed inside a bold, italic, struck or code run. "~~" inside a struck word has a form
// that reads back as shown, the strike on the whole word (the plain form was written, "s~~truck",
// the strike gone). The dialect has no escapes, and an open style is closed by its own marker, so
// "**" inside bold, "*" inside italic and a backtick inside code cannot be held as text in their
// style: every character typed is in the file, and it reads back as the Markdown they make.
TEST(NtvSerialize, MarkdownTypedInsideAStyleReadsBackAsShownWhereTheDialectCanHoldIt) {
  constexpr MdStyle S{false, false, false, true};
  constexpr MdStyle C{false, false, true, false};
  struct Case {
    NtvBlock b;
    std::string file;
    std::vector<MdSpan> reads;
  };
  const std::vector<Case> cases = {
      {block({}, {seg("s~~truck", S)}), "~~s~****~truck~~", {{"s~~truck", S}}},
      {block({NtvPara::Heading{2}}, {seg("a ~~b", S)}), "## ~~a ~****~b~~", {{"a ~~b", S}}},
      // No form holds these; every character typed is kept.
      {block({}, {seg("bold **t**", B)}), "bold **t**", {{"bold ", {}}, {"t", B}}},
      {block({}, {seg("*t*", I)}), "**t**", {{"t", B}}},
      {block({}, {seg("it *t*", I)}), "it *t*", {{"it ", {}}, {"t", I}}},
      {block({}, {seg("code ``t``", C)}), "code ``t``", {{"code ``t``", {}}}},
  };
  for (const Case& c : cases) {
    const std::string file = serialize_md({c.b});
    EXPECT_EQ(file, c.file);
    // Every character typed is in the file.
    const std::string typed = shown_text(c.b);
    for (char ch : typed) EXPECT_GE(std::count(file.begin(), file.end(), ch), std::count(typed.begin(), typed.end(), ch)) << file;
    const std::vector<NtvBlock> back = blocks::blocks(file);
    ASSERT_EQ(back.size(), 1u) << file;
    const std::vector<MdSpan> reads = joined_spans(content_spans(back[0]));
    EXPECT_EQ(reads, c.reads) << file;
    // The next save writes the same file.
    const auto src = blocks::source_lines(file, back);
    EXPECT_TRUE(src.size() == 1 && src[0] == file && blocks::reads_as(*src[0], back[0])) << file;
  }
}
