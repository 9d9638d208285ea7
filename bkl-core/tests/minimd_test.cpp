#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bkl_core/minimd.hpp"

using namespace bkl_core::minimd;

namespace bkl_core::minimd {
void PrintTo(const MdSpan& s, std::ostream* os) {
  *os << "'" << s.text << "'" << (s.style.bold ? " b" : "") << (s.style.italic ? " i" : "")
      << (s.style.code ? " c" : "") << (s.style.strike ? " s" : "");
}
void PrintTo(const MdBlock& b, std::ostream* os) {
  *os << "block#" << b.v.index();
  std::visit(
      [os](const auto& x) {
        if constexpr (requires { x.spans; }) {
          for (const MdSpan& s : x.spans) PrintTo(s, os), *os << ";";
        }
      },
      b.v);
  if (auto c = b.as<MdBlock::Code>()) *os << " code='" << c->text << "'";
}
}  // namespace bkl_core::minimd

namespace {

MdStyle st(bool bold, bool italic, bool code = false, bool strike = false) { return {bold, italic, code, strike}; }
MdSpan plain(std::string t) { return {std::move(t), {}}; }
std::vector<MdSpan> one(std::string t) { return {plain(std::move(t))}; }

MdBlock para(std::string t) { return {MdBlock::Paragraph{one(std::move(t))}}; }
MdBlock bullet(std::string t) { return {MdBlock::ListItem{one(std::move(t)), MdListKind::Bullet}}; }

}  // namespace

// One line each: rules, headings, list items, ordered items, quotes and images, with the
// near misses that must fall through to a paragraph.
TEST(MinimdParse, SingleLineClassification) {
  struct Case {
    std::string line;
    MdBlock want;
  };
  const std::vector<Case> cases = {
      {"---", {MdBlock::Rule{}}},
      {"***", {MdBlock::Rule{}}},
      {"--- **", {MdBlock::Rule{}}},
      {"-*-", para("-*-")},
      {"---x", para("---x")},
      {"- - -", bullet("- -")},
      {"* * *", {MdBlock::ListItem{{MdSpan{" ", st(false, true)}}, MdListKind::Bullet}}},
      {"# Title", {MdBlock::Heading{one("Title"), 1}}},
      {"###### six", {MdBlock::Heading{one("six"), 6}}},
      {"##  Two", {MdBlock::Heading{one(" Two"), 2}}},
      {"#Title", para("#Title")},
      {"####### x", para("####### x")},
      {"#", para("#")},
      {"- [ ] buy", {MdBlock::ListItem{one("buy"), MdListKind::Unchecked}}},
      {"* [x] done", {MdBlock::ListItem{one("done"), MdListKind::Checked}}},
      {"- [X] done", bullet("[X] done")},
      // A marker alone (a trimmed empty item) is an empty item.
      {"- [ ] ", {MdBlock::ListItem{{}, MdListKind::Unchecked}}},
      {"* [x]", {MdBlock::ListItem{{}, MdListKind::Checked}}},
      {"- [ ]x", bullet("[ ]x")},
      {"-", {MdBlock::ListItem{{}, MdListKind::Bullet}}},
      {"2.", {MdBlock::Ordered{{}, 2}}},
      {"2.5", para("2.5")},
      {"    - item", bullet("item")},
      {"-  two spaces", bullet(" two spaces")},
      {"1. first", {MdBlock::Ordered{one("first"), 1}}},
      {"007. x", {MdBlock::Ordered{one("x"), 7}}},
      {"123456789012345678. max", {MdBlock::Ordered{one("max"), 123456789012345678ULL}}},
      {"1234567890123456789. too long", para("1234567890123456789. too long")},
      {"1.x", para("1.x")},
      {">quote", para(">quote")},
      {">", para(">")},
      {">   quote", {MdBlock::Quote{one("quote")}}},
      // An empty bold pair in front of white space keeps the space a quote's text starts with.
      {"> ****  quote", {MdBlock::Quote{one("  quote")}}},
      {"> a **** b", {MdBlock::Quote{one("a **** b")}}},
      {"![a](assets/x.png)", {MdBlock::Image{"a", "assets/x.png"}}},
      {"![](x.png)", {MdBlock::Image{"", "x.png"}}},
      {"  ![a](x.png)  ", {MdBlock::Image{"a", "x.png"}}},
      {"![a](/x.png)", para("![a](/x.png)")},
      {"![a](file://x.png)", para("![a](file://x.png)")},
      {"![a](my pic.png)", para("![a](my pic.png)")},
      {"![a]()", para("![a]()")},
      {"![a](x.png) tail", para("![a](x.png) tail")},
      {"\xE3\x80\x80\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x80", para("\xE4\xBD\xA0\xE5\xA5\xBD")},  // ideographic spaces trimmed
  };
  for (const Case& c : cases) {
    std::vector<MdBlock> got = md_parse(c.line);
    ASSERT_EQ(got.size(), 1u) << c.line;
    EXPECT_EQ(got[0], c.want) << c.line;
  }
}

// Called on its own (the paste path does), the image test sees the line as given: leading
// space is not trimmed, the alt text ends at the first "](", and ".." is left for the asset
// layer to refuse.
TEST(MinimdParse, StripImageTable) {
  using Pair = std::pair<std::string, std::string>;
  struct Case { const char* line; std::optional<Pair> want; };
  const Case cases[] = {
      {"![a](assets/x.png)", Pair{"a", "assets/x.png"}},
      {"![](x.png)", Pair{"", "x.png"}},
      {"![a](b](c)", Pair{"a", "b](c"}},
      {"![a](../x.png)", Pair{"a", "../x.png"}},
      {"  ![a](x.png)", std::nullopt},
      {"![a[b]](x.png)", std::nullopt},
      {"![a](x)(y)", std::nullopt},
      {"![a](x.png", std::nullopt},
      {"![a](", std::nullopt},
      {"![a](http://h/x.png)", std::nullopt},
      {"[a](x.png)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_image(c.line), c.want) << c.line;
}

// Fences gather their lines verbatim; the language name is dropped; unclosed fences at the end.
TEST(MinimdParse, Fences) {
  struct Case {
    std::string text;
    std::vector<MdBlock> want;
  };
  const std::vector<Case> cases = {
      {"```text\na\n  b\n```\n", {{MdBlock::Code{"a\n  b"}}}},
      {"```\n```", {{MdBlock::Code{""}}}},
      {"x\n```", {para("x")}},
      {"```\none\n\ntwo", {{MdBlock::Code{"one\n\ntwo"}}}},
      {"  ```\nx", {para("```"), para("x")}},  // an indented fence is text
      {"```\n# not a heading\n``` trailing words\n# Heading",
       {{MdBlock::Code{"# not a heading"}}, {MdBlock::Heading{one("Heading"), 1}}}},
      {"```\r\nc\r\n```\r\n", {{MdBlock::Code{"c"}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(md_parse(c.text), c.want) << c.text;
}

TEST(MinimdParse, BlankLinesAndLineEnds) {
  EXPECT_TRUE(md_parse("").empty());
  EXPECT_TRUE(md_parse("\n \n\t\r\n").empty());
  EXPECT_EQ(md_parse("a\r\n\r\nb\r\r\n"), (std::vector<MdBlock>{para("a"), para("b")}));
}

// Inline runs: pairing, unmatched markers kept as text, nesting of styles, markers in code.
TEST(MinimdInline, Spans) {
  struct Case {
    std::string line;
    std::vector<MdSpan> want;
  };
  const std::vector<Case> cases = {
      {"**a** b", {{"a", st(true, false)}, plain(" b")}},
      {"a ** b", {plain("a ** b")}},
      {"*a", {plain("*a")}},
      {"***a***", {{"a", st(true, true)}}},
      {"`a*b`", {{"a*b", st(false, false, true)}}},
      {"`*a*`", {{"a", st(false, true, true)}}},
      {"~~gone~~ kept", {{"gone", st(false, false, false, true)}, plain(" kept")}},
      {"a ~ b", {plain("a ~ b")}},
      {"*a **b", {{"a **b", st(false, true)}}},  // the italic opened by the later "*" stays open
      {"\xE4\xBD\xA0*\xE5\xA5\xBD*", {plain("\xE4\xBD\xA0"), {"\xE5\xA5\xBD", st(false, true)}}},
      {"[link](http://x)", {plain("[link](http://x)")}},
      // A run of backticks where no code is open is text, whether or not another run follows.
      {"Type `` to start code", {plain("Type `` to start code")}},
      {"``", {plain("``")}},
      {"a ``` b ``` c", {plain("a ``` b ``` c")}},
      {"``- a", {plain("``- a")}},
      // A single backtick still opens code; the run that follows an open code run closes it
      // with its first backtick and leaves the rest as text.
      {"`a``b", {{"a", st(false, false, true)}, plain("`b")}},
      {"x`y`", {plain("x"), {"y", st(false, false, true)}}},
      // An empty bold or strike pair is text, as other Markdown readers show it ("a****b" read
      // as "ab"); between two "~" an empty bold pair keeps them apart and shows nothing.
      {"a****b", {plain("a****b")}},
      {"a ~~~~ b", {plain("a ~~~~ b")}},
      {"**a** x****y", {{"a", st(true, false)}, plain(" x****y")}},
      {"**a****b**", {{"a", st(true, false)}, {"b", st(true, false)}}},
      {"~~s~****~t~~", {{"s~", st(false, false, false, true)}, {"~t", st(false, false, false, true)}}},
      {"a~****~~b~~", {plain("a~"), {"b", st(false, false, false, true)}}},
  };
  for (const Case& c : cases) EXPECT_EQ(inline_spans(c.line), c.want) << c.line;
}

TEST(MinimdInline, SourceRunsKeepMarkersWithTheStyleBeforeThem) {
  std::vector<MdSrcSpan> want = {{"**", {}, true}, {"a", st(true, false), false}, {"**", st(true, false), true}};
  EXPECT_EQ(inline_src("**a**"), want);
}

TEST(MinimdInline, LongLineOfAsterisksPairsUp) {
  // Each "**" opens or closes bold; an odd count leaves one "*" without a later partner.
  std::string stars(100001, '*');
  std::vector<MdSrcSpan> runs = inline_src(stars);
  ASSERT_EQ(runs.size(), 50001u);
  EXPECT_TRUE(runs[0].marker);
  EXPECT_EQ(runs.back().text, "*");
  EXPECT_FALSE(runs.back().marker);
  EXPECT_TRUE(inline_spans(stars) == (std::vector<MdSpan>{plain("*")}));
}

TEST(MinimdFlip, FlipsTheIndexedTaskItem) {
  EXPECT_EQ(flip_body_checkbox("- [ ] a\n- [x] b\n", 1), "- [ ] a\n- [ ] b\n");
  EXPECT_EQ(flip_body_checkbox("- [ ] a\n- [x] b\n", 0), "- [x] a\n- [x] b\n");
  EXPECT_EQ(flip_body_checkbox("- [ ] a\n- [x] b\n", 2), std::nullopt);
  // Line endings are kept as written, CRLF and LF mixed, and a fence ended by CRLF still hides
  // the box inside it.
  EXPECT_EQ(flip_body_checkbox("- [ ] a\r\nplain\r\n* [x] b", 1), "- [ ] a\r\nplain\r\n* [ ] b");
  EXPECT_EQ(flip_body_checkbox("```\r\n- [ ] in code\r\n```\r\n- [ ] a\n", 0),
            "```\r\n- [ ] in code\r\n```\r\n- [x] a\n");
  EXPECT_EQ(flip_body_checkbox("  - [ ] indented [ ] twice", 0), "  - [x] indented [ ] twice");
  EXPECT_EQ(flip_body_checkbox("", 0), std::nullopt);
}

// Only lines shown as checkboxes count, so the k-th box on screen flips the k-th box here:
// code inside fences, an upper-case X and extra spaces are not boxes; an empty task is one.
TEST(MinimdFlip, CountsExactlyTheRenderedCheckboxes) {
  const std::string body =
      "```\n- [ ] in code\n```\n"
      "  *   [ ]\n"
      "- [ ]\n"
      "- [X] upper\n"
      "-  [ ] two spaces\n"
      "- [ ] real one\n"
      "* [x] real two\n";
  std::vector<MdBlock> blocks = md_parse(body);
  size_t tasks = 0;
  for (const MdBlock& b : blocks) {
    if (auto li = b.as<MdBlock::ListItem>(); li && li->kind != MdListKind::Bullet) ++tasks;
  }
  ASSERT_EQ(tasks, 3u);
  EXPECT_EQ(flip_body_checkbox(body, 0),
            "```\n- [ ] in code\n```\n  *   [ ]\n- [x]\n- [X] upper\n-  [ ] two spaces\n- [ ] real one\n* [x] real two\n");
  EXPECT_EQ(flip_body_checkbox(body, 1),
            "```\n- [ ] in code\n```\n  *   [ ]\n- [ ]\n- [X] upper\n-  [ ] two spaces\n- [x] real one\n* [x] real two\n");
  EXPECT_EQ(flip_body_checkbox(body, 2),
            "```\n- [ ] in code\n```\n  *   [ ]\n- [ ]\n- [X] upper\n-  [ ] two spaces\n- [ ] real one\n* [ ] real two\n");
  EXPECT_EQ(flip_body_checkbox(body, 3), std::nullopt);
}

// For random bodies, flipping box k changes exactly the k-th task item md_parse finds, and
// nothing else; there is no box k beyond the last one.
TEST(MinimdFlip, AgreesWithTheParserOnRandomBodies) {
  const std::vector<std::string> lines = {
      "- [ ] a", "* [x] b", "  - [x]  c [ ] d", "- [X] e", "  *   [ ]", "- [ ]", "-  [ ] f", "```", "```js",
      "plain [ ] text", "# - [ ] heading", "1. [ ] ordered", "", "  ", "> - [ ] quote", "\t* [ ] tab",
  };
  std::mt19937 rng(118);
  auto task_kinds = [](const std::vector<MdBlock>& blocks) {
    std::vector<MdListKind> out;
    for (const MdBlock& b : blocks) {
      if (auto li = b.as<MdBlock::ListItem>(); li && li->kind != MdListKind::Bullet) out.push_back(li->kind);
    }
    return out;
  };
  for (int round = 0; round < 500; ++round) {
    std::string body;
    const char* eol = rng() % 2 ? "\n" : "\r\n";
    for (size_t k = 0, n = rng() % 10; k < n; ++k) body += lines[rng() % lines.size()] + eol;
    if (rng() % 2 && !body.empty()) body.resize(body.size() - std::string(eol).size());

    std::vector<MdBlock> before = md_parse(body);
    std::vector<MdListKind> kinds = task_kinds(before);
    for (size_t k = 0; k <= kinds.size(); ++k) {
      std::optional<std::string> flipped = flip_body_checkbox(body, k);
      if (k == kinds.size()) {
        EXPECT_EQ(flipped, std::nullopt) << body;
        break;
      }
      ASSERT_TRUE(flipped) << body << " k=" << k;
      std::vector<MdBlock> after = md_parse(*flipped);
      ASSERT_EQ(after.size(), before.size()) << body;
      std::vector<MdListKind> want = kinds;
      want[k] = want[k] == MdListKind::Checked ? MdListKind::Unchecked : MdListKind::Checked;
      EXPECT_EQ(task_kinds(after), want) << body << " k=" << k;
      // Apart from the flipped kind, every block reads the same.
      size_t seen = 0;
      for (size_t i = 0; i < before.size(); ++i) {
        MdBlock a = after[i];
        if (auto li = std::get_if<MdBlock::ListItem>(&a.v); li && li->kind != MdListKind::Bullet && seen++ == k) {
          li->kind = before[i].as<MdBlock::ListItem>()->kind;
        }
        EXPECT_EQ(a, before[i]) << body << " k=" << k;
      }
    }
  }
}
