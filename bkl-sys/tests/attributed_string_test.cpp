#include <gtest/gtest.h>

#include <random>

#include "bkl_sys/text/attributed_string.hpp"
#include "bkl_sys/text/text_storage.hpp"
#include "bkl_sys/text/utf16.hpp"

using namespace bkl_sys;

namespace {

Attributes para(const char* token) { return Attributes{{"bkl-md-para", std::string(token)}}; }

// Runs as (start, length, "bkl-md-para" value or "-").
std::vector<std::tuple<size_t, size_t, std::string>> runs_of(const AttributedString& s) {
  std::vector<std::tuple<size_t, size_t, std::string>> out;
  s.for_each_run([&](Range r, const Attributes& a) {
    out.emplace_back(r.location, r.length, a.get_string("bkl-md-para").value_or("-"));
  });
  return out;
}

using Runs = std::vector<std::tuple<size_t, size_t, std::string>>;

}  // namespace

TEST(Utf16, ConversionAndGraphemesOverSurrogatesAndCombiningMarks) {
  const std::u16string s = utf16::from_utf8("a😀e\u0301中");
  ASSERT_EQ(s.size(), 6u);  // a, pair, e, combining acute, 中
  EXPECT_EQ(utf16::to_utf8(s), "a😀e\u0301中");
  EXPECT_EQ(utf16::code_point_at(s, 1), U'😀');
  EXPECT_EQ(utf16::next_grapheme(s, 0), 1u);
  EXPECT_EQ(utf16::next_grapheme(s, 1), 3u);
  EXPECT_EQ(utf16::next_grapheme(s, 3), 5u);
  EXPECT_EQ(utf16::prev_grapheme(s, 5), 3u);
  EXPECT_EQ(utf16::prev_grapheme(s, 3), 1u);
  EXPECT_EQ(utf16::grapheme_floor(s, 2), 1u);
  // A lone surrogate survives as U+FFFD when converted, never as broken UTF-8.
  EXPECT_EQ(utf16::to_utf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(Utf16, WordRanges) {
  const std::u16string s = u"hello, world  x";
  EXPECT_EQ(utf16::word_range_at(s, 2).start, 0u);
  EXPECT_EQ(utf16::word_range_at(s, 2).end, 5u);
  EXPECT_EQ(utf16::next_word_end(s, 5), 12u);
  EXPECT_EQ(utf16::prev_word_start(s, 12), 7u);
  EXPECT_EQ(utf16::prev_word_start(s, 7), 0u);
}

TEST(AttributedString, RunsMergeAfterEveryMutation) {
  AttributedString s = AttributedString::from_utf8("abcdef", para("body"));
  s.add_attribute(Range{2, 2}, "bkl-md-para", std::string("quote"));
  EXPECT_EQ(runs_of(s), (Runs{{0, 2, "body"}, {2, 2, "quote"}, {4, 2, "body"}}));
  // Setting the middle back makes one run again.
  s.add_attribute(Range{2, 2}, "bkl-md-para", std::string("body"));
  EXPECT_EQ(runs_of(s), (Runs{{0, 6, "body"}}));

  s.set_attributes(Range{0, 3}, para("h1"));
  s.replace(Range{3, 0}, AttributedString(u"X", para("h1")));
  EXPECT_EQ(s.utf8(), "abcXdef");
  EXPECT_EQ(runs_of(s), (Runs{{0, 4, "h1"}, {4, 3, "body"}}));

  // Deleting the differing middle joins equal neighbours.
  s.set_attributes(Range{0, 7}, para("body"));
  s.add_attribute(Range{3, 1}, "bkl-md", std::string("bold"));
  s.remove(Range{3, 1});
  EXPECT_EQ(s.run_count(), 1u);
  s.add_attribute(Range{1, 2}, "bkl-md", std::string("bold"));
  s.remove_attribute(Range{0, 6}, "bkl-md");
  EXPECT_EQ(s.run_count(), 1u);
}

TEST(AttributedString, QueriesGiveMaximalEffectiveRanges) {
  AttributedString s = AttributedString::from_utf8("ab", para("body"));
  s.append(AttributedString::from_utf8("cd", para("body").with("bkl-md", std::string("bold"))));
  s.append(AttributedString::from_utf8("ef", para("quote")));
  Range eff;
  s.attributes_at(2, &eff);
  EXPECT_EQ(eff, (Range{2, 2}));
  // The paragraph attribute is the same over the first two runs.
  auto v = s.attribute("bkl-md-para", 3, &eff);
  ASSERT_TRUE(v);
  EXPECT_EQ(std::get<std::string>(*v), "body");
  EXPECT_EQ(eff, (Range{0, 4}));
  // Absence has an effective range too.
  EXPECT_FALSE(s.attribute("bkl-md", 5, &eff));
  EXPECT_EQ(eff, (Range{4, 2}));
  AttributedString sub = s.substring(Range{1, 4});
  EXPECT_EQ(sub.utf8(), "bcde");
  EXPECT_EQ(runs_of(sub), (Runs{{0, 1, "body"}, {1, 2, "body"}, {3, 1, "quote"}}));
}

TEST(AttributedString, ReplaceCharsInheritsNeighbourAttributes) {
  AttributedString s = AttributedString::from_utf8("ab", para("a"));
  s.append(AttributedString::from_utf8("cd", para("c")));
  s.replace_chars(Range{2, 0}, u"X");  // insertion takes the character before
  EXPECT_EQ(s.attribute("bkl-md-para", 2).value(), AttrValue(std::string("a")));
  s.replace_chars(Range{3, 1}, u"YY");  // replacement takes the first replaced character
  EXPECT_EQ(s.attribute("bkl-md-para", 3).value(), AttrValue(std::string("c")));
  s.replace_chars(Range{0, 0}, u"Z");  // at the start, the character after
  EXPECT_EQ(s.attribute("bkl-md-para", 0).value(), AttrValue(std::string("a")));
  EXPECT_EQ(s.utf8(), "ZabXYYd");
}

TEST(AttributedString, SurrogatePairsAndCjkCountInUtf16Units) {
  AttributedString s = AttributedString::from_utf8("中😀文", para("body"));
  ASSERT_EQ(s.length(), 4u);
  s.add_attribute(Range{1, 2}, "bkl-md", std::string("code"));
  EXPECT_EQ(runs_of(s), (Runs{{0, 1, "body"}, {1, 2, "body"}, {3, 1, "body"}}));
  s.replace(Range{1, 2}, AttributedString::from_utf8("🎉🎉", para("x")));
  EXPECT_EQ(s.utf8(), "中🎉🎉文");
  EXPECT_EQ(runs_of(s), (Runs{{0, 1, "body"}, {1, 4, "x"}, {5, 1, "body"}}));
}

TEST(AttributedString, OutOfRangeThrowsKitExceptionAndChangesNothing) {
  AttributedString s = AttributedString::from_utf8("abc", para("body"));
  const AttributedString before = s;
  // Each entry: an operation on a range past the end (or an index at the end).
  const std::vector<std::function<void()>> ops = {
      [&] { s.replace(Range{2, 2}, AttributedString(u"x")); },
      [&] { s.add_attribute(Range{4, 0}, "k", std::string("v")); },
      [&] { s.set_attributes(Range{0, 4}, {}); },
      [&] { s.remove_attribute(Range{SIZE_MAX, 2}, "k"); },
      [&] { (void)s.attributes_at(3); },
      [&] { (void)s.substring(Range{1, 3}); },
      [&] { (void)s.character_at(3); },
  };
  for (const auto& op : ops) {
    try {
      op();
      ADD_FAILURE() << "no exception";
    } catch (const KitException& e) {
      EXPECT_EQ(e.name, "NSRangeException");
    }
  }
  EXPECT_EQ(s, before);
}

TEST(TextStorage, OneNotificationPerOutermostEditWithUnionRange) {
  TextStorage st(AttributedString::from_utf8("0123456789", para("body")));
  std::vector<EditInfo> seen;
  st.add_edit_observer([&](const EditInfo& e) { seen.push_back(e); });

  st.begin_editing();
  st.begin_editing();
  st.replace_chars(Range{2, 1}, u"abc");  // 2..5 in the new text, +2
  st.end_editing();
  EXPECT_TRUE(seen.empty());
  st.remove(Range{8, 2});                  // after it: shifts nothing before, -2
  st.add_attribute(Range{0, 1}, "k", std::string("v"));
  st.end_editing();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].edited_range, (Range{0, 8}));
  EXPECT_EQ(seen[0].change_in_length, 0);
  EXPECT_EQ(seen[0].mask, EDITED_CHARACTERS | EDITED_ATTRIBUTES);

  // A single mutation outside begin/end notifies by itself.
  seen.clear();
  st.replace_chars(Range{10, 0}, u"!!");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (EditInfo{Range{10, 2}, 2, EDITED_CHARACTERS}));

  // An earlier edit after a later one is shifted by it.
  seen.clear();
  st.begin_editing();
  st.replace_chars(Range{8, 1}, u"xy");  // 8..10, +1
  st.remove(Range{0, 3});                // the first edit moves to 5..7
  st.end_editing();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].edited_range, (Range{0, 7}));
  EXPECT_EQ(seen[0].change_in_length, -2);
}

TEST(TextStorage, FailedMutationLeavesNoPendingEdit) {
  TextStorage st(AttributedString::from_utf8("abc"));
  int calls = 0;
  st.add_edit_observer([&](const EditInfo&) { ++calls; });
  EXPECT_THROW(st.replace_chars(Range{5, 1}, u"x"), KitException);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(st.editing_level(), 0);
  st.set_attributed_string(AttributedString::from_utf8("xy"));
  EXPECT_EQ(calls, 1);
}

TEST(AttributedString, EffectiveRangesOverManyRunsAndWithinALimit) {
  // 2,000 runs that differ in "n" and share "k" except in run 1500; they are looked up again
  // after a change, and bounded by a range.
  AttributedString s;
  for (int i = 0; i < 2000; ++i) {
    Attributes a{{"n", int64_t{i}}, {"k", std::string(i == 1500 ? "other" : "same")}};
    s.append(AttributedString(u"ab", a));
  }
  Range r;
  EXPECT_EQ(s.attribute("k", 10, &r), AttrValue(std::string("same")));
  EXPECT_EQ(r, (Range{0, 3000}));
  EXPECT_EQ(s.attribute("k", 3001, &r), AttrValue(std::string("other")));
  EXPECT_EQ(r, (Range{3000, 2}));
  s.add_attribute(Range{3000, 2}, "k", std::string("same"));
  EXPECT_EQ(s.attribute("k", 10, &r), AttrValue(std::string("same")));
  EXPECT_EQ(r, (Range{0, 4000}));
  EXPECT_FALSE(s.attribute("absent", 3999, &r));
  EXPECT_EQ(r, (Range{0, 4000}));
  EXPECT_EQ(s.attribute("n", 7, &r), AttrValue(int64_t{3}));
  EXPECT_EQ(r, (Range{6, 2}));
  // Within a limit: the range stops at the limit's ends.
  EXPECT_EQ(s.attribute("k", 500, &r, Range{401, 300}), AttrValue(std::string("same")));
  EXPECT_EQ(r, (Range{401, 300}));
  EXPECT_THROW(s.attribute("k", 10, &r, Range{401, 300}), KitException);
  // A copy answers for its own text.
  AttributedString copy = s;
  copy.add_attribute(Range{0, 1}, "k", std::string("first"));
  EXPECT_EQ(copy.attribute("k", 10, &r), AttrValue(std::string("same")));
  EXPECT_EQ(r, (Range{1, 3999}));
  s = copy;
  copy.remove_attribute(Range{0, 4000}, "k");
  EXPECT_EQ(s.attribute("k", 10, &r), AttrValue(std::string("same")));
  EXPECT_EQ(r, (Range{1, 3999}));
}

// The runs are kept with a gap at the last edit and a pending shift of the starts after it; a
// seeded run of edits, some next to the one before and some anywhere, is checked after every edit
// against a plain record of each unit's paragraph token: the text, every run's place and
// attributes, the runs' merging, lookups by index, and a copy.
TEST(AttributedString, RunsMatchAPerUnitRecordAfterRandomEdits) {
  const char* tokens[] = {"body", "quote", "h1", "code"};
  std::mt19937 rng(56);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  AttributedString s;
  std::u16string text;
  std::vector<std::string> ref;  // the token of each unit
  size_t caret = 0;
  for (int step = 0; step < 4000; ++step) {
    const size_t n = text.size();
    // Most edits stay near the last one, as typing does; some jump.
    const size_t at = pick(4) == 0 ? pick(n + 1) : std::min(n, caret + pick(3));
    const size_t len = std::min(n - at, pick(3));
    const int kind = static_cast<int>(pick(4));
    if (kind == 3 && len > 0) {
      const std::string t = tokens[pick(4)];
      s.set_attributes(Range{at, len}, para(t.c_str()));
      for (size_t i = at; i < at + len; ++i) ref[i] = t;
    } else {
      // A replacement of zero to two runs of up to three units each.
      AttributedString piece;
      std::u16string chars;
      std::vector<std::string> toks;
      for (size_t r = pick(3); r > 0; --r) {
        const std::string t = tokens[pick(4)];
        const std::u16string part(1 + pick(3), static_cast<char16_t>(u'a' + pick(26)));
        piece.append(AttributedString(part, para(t.c_str())));
        chars += part;
        toks.insert(toks.end(), part.size(), t);
      }
      s.replace(Range{at, len}, piece);
      text.replace(at, len, chars);
      ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(at), ref.begin() + static_cast<std::ptrdiff_t>(at + len));
      ref.insert(ref.begin() + static_cast<std::ptrdiff_t>(at), toks.begin(), toks.end());
      caret = at + chars.size();
    }
    ASSERT_EQ(s.string(), text) << "step " << step;
    // The runs cover the text in order, each the longest stretch of one token.
    size_t pos = 0;
    for (size_t k = 0; k < s.run_count(); ++k) {
      const Range r = s.run_range(k);
      ASSERT_EQ(r.location, pos) << "step " << step << " run " << k;
      ASSERT_GT(r.length, 0u);
      const std::string t = s.run_attributes(k).get_string("bkl-md-para").value_or("-");
      for (size_t i = r.location; i < r.end(); ++i) ASSERT_EQ(ref[i], t) << "step " << step << " unit " << i;
      if (r.end() < text.size()) {
        ASSERT_NE(ref[r.end()], t) << "step " << step << ": runs left unmerged";
      }
      pos = r.end();
    }
    ASSERT_EQ(pos, text.size());
    if (!text.empty()) {
      const size_t i = pick(text.size());
      Range eff;
      s.attributes_at(i, &eff);
      ASSERT_EQ(s.run_range(s.run_index(i)), eff);
      ASSERT_TRUE(eff.contains(i));
    }
    if (step % 500 == 0) {
      const AttributedString copy = s;
      ASSERT_TRUE(copy == s);
      ASSERT_EQ(runs_of(copy), runs_of(s));
    }
  }
}
