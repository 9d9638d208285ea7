/*
 * Tests the Fluent parser and formatter on small sources: the text each pattern yields, how
 * arguments and selectors are isolated, the order of messages and their signatures, and the
 * sources the parser refuses. Most tests are tables of source and expected result, and each
 * failure prints the source it came from. fmt_one parses a source and formats only its first
 * message. The refusal test checks that the error text names the line where reading stopped.
 */
#include <gtest/gtest.h>

#include <string>

#include "bkl_ui/fluent.hpp"

using bkl_ui::fluent::Args;

namespace {

std::string fmt_one(const std::string& src, const Args* args = nullptr) {
  auto parsed = bkl_ui::fluent::parse(src);
  // EXPECT rather than ASSERT, so a parse failure records the error and the source, and the helper
  // still returns a value.
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().text) << "\n" << src;
  if (!parsed || parsed->empty()) return "<none>";
  // Messages after the first are ignored. With no arguments, a variable is shown as its reference,
  // e.g. "{$nope}" between isolation marks.
  return bkl_ui::fluent::format(parsed->front().value, args);
}

}  // namespace

// Pattern layout: inline and block starts, common indentation, blank lines inside a pattern,
// trailing blanks, placeables on continuation lines, comments and CRLF line ends.
TEST(Fluent, PatternsKeepTheirText) {
  struct Case {
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"k = plain text", "plain text"},
      {"k=tight", "tight"},
      {"k =   leading blanks dropped", "leading blanks dropped"},
      {"k = trailing blanks dropped   \n", "trailing blanks dropped"},
      {"k =\n    first\n    second\n", "first\nsecond"},
      {"k = inline start\n    continued\n", "inline start\ncontinued"},
      {"k =\n    a\n        deeper\n    b\n", "a\n    deeper\nb"},
      {"k =\n    para one\n\n    para two\n\n\nnext = x\n", "para one\n\npara two"},
      {"k =\n    - [ ] item\n    - [ ] other\n", "- [ ] item\n- [ ] other"},
      {"# comment\n## group\n### file\n\nk = after comments", "after comments"},
      {"k =\r\n    crlf one\r\n    crlf two\r\n", "crlf one\ncrlf two"},
      {"k = quotes \"kept\" and ‘marks’", "quotes \"kept\" and ‘marks’"},
      {"k = { \"{\" }braces{ \"}\" }", "{braces}"},
      {"k = { \"\\u00e9\\\\\" }", "é\\"},
  };
  // These cases pass no arguments, so they test layout only.
  for (const auto& c : cases) EXPECT_EQ(fmt_one(c.src), c.want) << c.src;
}

// Isolation marks go around argument values (and selections) only when the pattern has more
// than one element; string literals are never isolated.
TEST(Fluent, PlaceablesAndIsolation) {
  // "empty" shows that an empty value still gets its pair of isolation marks, as in "[{ $empty
  // }]".
  const Args args{{"name", "Work"}, {"hotkey", "⌘⌥H"}, {"empty", ""}};
  struct Case {
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"k = { $name }", "Work"},
      {"k = {$name}", "Work"},
      {"k = Delete \"{$name}\"?", "Delete \"\u2068Work\u2069\"?"},
      {"k = { $name }{ $name }", "\u2068Work\u2069\u2068Work\u2069"},
      {"k = [{ $empty }]", "[\u2068\u2069]"},
      {"k = a { \"lit\" } b", "a lit b"},
      {"k = missing { $nope } arg", "missing \u2068{$nope}\u2069 arg"},
      {"k =\n    line\n    { $name }\n", "line\n\u2068Work\u2069"},
      {"k = { $hotkey ->\n    [none] Hidden\n   *[other] Hidden ({ $hotkey } to restore)\n}",
       "Hidden (\u2068⌘⌥H\u2069 to restore)"},
      {"k = Status: { $hotkey ->\n    [none] off\n   *[other] on\n}", "Status: \u2068on\u2069"},
      {"k = { $nope ->\n    [a] A\n   *[b] B\n}", "B"},
      {"k = { $name ->\n   *[other] other\n    [Work] matched\n}", "matched"},
      {"k = { \"x\" ->\n    [x] literal selector\n   *[o] o\n}", "literal selector"},
      {"k =\n    { $hotkey ->\n        [none] n\n       *[other]\n            multi\n            line\n    }\n",
       "multi\nline"},
  };
  // Each case formats the first message with these three arguments.
  for (const auto& c : cases) EXPECT_EQ(fmt_one(c.src, &args), c.want) << c.src;

  // A count picks "one" for 1 and "other" for any other number.
  const char* plural = "k = { $n ->\n    [one] one note\n   *[other] many notes\n}";
  // "11" gives "other", so the choice does not look at the last digit. "1x" does not match [one]
  // either and falls to the default.
  for (const auto& [n, want] : {std::pair{"1", "one note"}, {"0", "many notes"}, {"2", "many notes"},
                                {"11", "many notes"}, {"1x", "many notes"}}) {
    const Args count{{"n", n}};
    EXPECT_EQ(fmt_one(plural, &count), want) << n;
  }

  const Args none{{"hotkey", "none"}};
  // With "none" the [none] variant is chosen. That variant is the pattern's only element, so no
  // marks are added.
  EXPECT_EQ(fmt_one("k = { $hotkey ->\n    [none] Hidden\n   *[other] Hidden ({ $hotkey })\n}", &none), "Hidden");
}

TEST(Fluent, ResourceKeepsMessageOrder) {
  auto parsed = bkl_ui::fluent::parse("b = 2\n\na =\n    one\n    two\nc = { $x ->\n   *[y] z\n}\nd = 4\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
  std::vector<std::string> ids;
  for (const auto& m : *parsed) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "c", "d"}));
  // Message c is the third in source order. Its signature lists the selector and then the starred
  // default variant.
  EXPECT_EQ(bkl_ui::fluent::signature((*parsed)[2].value), (std::vector<std::string>{"$x->", "*[y]"}));
}

// What the catalogues may not use is refused with the line it was found on, never half read.
TEST(Fluent, RefusesWhatItDoesNotSupport) {
  struct Case {
    const char* src;
    const char* line;
  };
  const Case cases[] = {
      {"-term = Brisklet", "line 1"},
      {"ok = 1\nk = { -term }", "line 2"},
      {"k = value\n    .attr = x", "line 2"},
      {"k = { other-message }", "line 1"},
      {"k = { NUMBER($n) }", "line 1"},
      {"k = { 5 }", "line 1"},
      {"k = { $n ->\n    [one] a\n    [two] b\n}", "line 4"},
      {"k = { $n ->\n   *[one] a\n   *[two] b\n}", "line 3"},
      {"k = { $n ->\n    [1] a\n   *[other] b\n}", "line 2"},
      {"k = unbalanced } brace", "line 1"},
      {"k = { $n", "line 1"},
      {"k =\n", "line 1"},
      {"#bad comment", "line 1"},
      {"k = { \"unterminated }", "line 1"},
  };
  for (const auto& c : cases) {
    auto parsed = bkl_ui::fluent::parse(c.src);
    ASSERT_FALSE(parsed.has_value()) << c.src;
    EXPECT_NE(parsed.error().text.find(c.line), std::string::npos) << c.src << " -> " << parsed.error().text;
  }
}
