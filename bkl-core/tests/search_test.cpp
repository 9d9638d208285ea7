#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "bkl_core/search.hpp"
#include "store_fixture.hpp"

using namespace bkl_core;
using datetime::LocalDateTime;
using search::match_query;

namespace {

using store_fixture::TzGuard;

// Local wall-clock time at +08:00 as a LocalDateTime.
LocalDateTime cst(int y, unsigned m, unsigned d, unsigned hh = 12, unsigned mm = 0, unsigned ss = 0) {
  int64_t days = datetime::days_from_civil(y, m, d);
  return LocalDateTime{days * 86400 + hh * 3600 + mm * 60 + ss - 8 * 3600, 0, 8 * 3600};
}

}  // namespace

// Text matching: case folding, Traditional/Simplified both ways, pinyin fallback only for ASCII
// needles, and the empty query.
TEST(Search, TextMatchingTable) {
  const LocalDateTime now = cst(2026, 12, 9);
  struct Row {
    const char* text;
    const char* query;
    bool match;
  };
  const Row rows[] = {
      {"anything", "", true},
      {"anything", "  \t\u3000 ", true},
      {"xabcx", "ABC", true},
      {"XABCX", "abc", true},
      {"xabcx", "abd", false},
      {"今天说你好", "nh", true},
      {"今天说你好", "nihao", true},
      {"今天说你好", "NH", true},
      {"今天说你好", "jtsnh", true},
      {"今天说你好", "ni hao", false},
      {"你 好", "ni hao", true},
      {"今天说你好", "n好", false},  // mixed needle: no pinyin fallback
      {"刪除線已修復", "删除线", true},  // Simplified query, Traditional text
      {"删除线已修复", "刪除線", true},  // Traditional query, Simplified text
      {"絲綢", "si", true},
      {"meeting  notes", "meeting   notes", false},  // tokens are joined with one space
      {"meeting notes", "  meeting   notes ", true},
      {"Straße", "STRASSE", false},
      {"ÉCOLE", "école", true},
      {"café", "cafe", false},  // accents are not pinyin
  };
  for (const auto& r : rows) EXPECT_EQ(match_query(r.text, std::nullopt, r.query, now), r.match) << r.text << " / " << r.query;
}

// Pinyin strings keep ASCII letters in the initials; digits and punctuation reach only the
// full spelling.
TEST(Search, PinyinOfMixedText) {
  auto p = search::pinyin_of("a你b");
  EXPECT_EQ(p.full, "anib");
  EXPECT_EQ(p.initials, "anb");
  p = search::pinyin_of("A1-好");
  EXPECT_EQ(p.full, "a1-hao");
  EXPECT_EQ(p.initials, "ah");
  EXPECT_TRUE(match_query("a你b", std::nullopt, "anb", cst(2026, 1, 1)));
  EXPECT_FALSE(match_query("1你好", std::nullopt, "1nh", cst(2026, 1, 1)));
  EXPECT_TRUE(match_query("1你好", std::nullopt, "1nih", cst(2026, 1, 1)));
}

// Which tokens choose a filter: "due:"/"Due:" with a known value in any case, first recognised
// one only; anything else is searched as text.
TEST(Search, DueTokensAndText) {
  TzGuard tz("CST-8");
  const LocalDateTime now = cst(2026, 12, 9, 10);
  const std::optional<LocalDateTime> today = cst(2026, 12, 9, 18);
  const std::optional<LocalDateTime> tomorrow = cst(2026, 12, 10, 9);
  struct Row {
    const char* text;
    std::optional<LocalDateTime> due;
    const char* query;
    bool match;
  };
  const Row rows[] = {
      {"whatever", today, "due:today", true},
      {"whatever", tomorrow, "due:today", false},
      {"whatever", std::nullopt, "due:today", false},
      {"whatever", today, "due:TODAY", true},
      {"whatever", today, "Due:today", true},
      {"whatever", today, "due:今天", true},
      {"whatever", today, "DUE:today", false},
      {"see DUE:today", today, "DUE:today", true},
      {"whatever", today, "due:later", false},
      {"due:later it", std::nullopt, "due:later", true},
      {"buy milk", today, "milk due:today", true},
      {"buy bread", today, "milk due:today", false},
      {"note due:tomorrow", today, "due:today due:tomorrow", true},
      {"note", today, "due:today due:tomorrow", false},
      {"x", tomorrow, "due:tomorrow", true},
      {"x", tomorrow, "due:明天", true},
      {"x", today, "due:thisweek", true},
      {"x", today, "due:本周", true},
  };
  for (const auto& r : rows) EXPECT_EQ(match_query(r.text, r.due, r.query, now), r.match) << r.text << " / " << r.query;
}

// The week runs Monday to Sunday around now: on a Sunday it reaches back six days, on a Monday
// forward six days.
TEST(Search, WeekFilterOnSundayAndMonday) {
  TzGuard tz("CST-8");
  const LocalDateTime sunday = cst(2026, 12, 13, 23, 30);  // a Sunday
  const LocalDateTime monday = cst(2026, 12, 14, 0, 10);
  struct Row {
    LocalDateTime now;
    LocalDateTime due;
    bool match;
  };
  const Row rows[] = {
      {sunday, cst(2026, 12, 7, 0, 0), true},     // Monday six days before
      {sunday, cst(2026, 12, 6, 23, 59), false},  // the Sunday before
      {sunday, cst(2026, 12, 13, 23, 59), true},
      {sunday, cst(2026, 12, 14, 0, 0), false},
      {monday, cst(2026, 12, 14, 0, 0), true},
      {monday, cst(2026, 12, 20, 23, 59), true},  // following Sunday
      {monday, cst(2026, 12, 21, 0, 0), false},
      {monday, cst(2026, 12, 13, 23, 59), false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(match_query("t", r.due, "due:week", r.now), r.match) << r.due.to_rfc3339() << " at " << r.now.to_rfc3339();
}

// Local dates are taken in each value's own offset, and "overdue" is strictly before now.
TEST(Search, TodayTomorrowOverdueBoundaries) {
  TzGuard tz("CST-8");
  const LocalDateTime now = cst(2026, 12, 9, 23, 30);
  // 00:10 on the 10th at +08:00 is still the 9th in UTC: it is tomorrow here.
  EXPECT_TRUE(match_query("t", cst(2026, 12, 10, 0, 10), "due:tomorrow", now));
  EXPECT_FALSE(match_query("t", cst(2026, 12, 10, 0, 10), "due:today", now));
  EXPECT_TRUE(match_query("t", cst(2026, 12, 9, 0, 0), "due:today", now));
  // The same instant seen at UTC falls on the 9th.
  LocalDateTime utc_view{cst(2026, 12, 10, 0, 10).unix_secs, 0, 0};
  EXPECT_TRUE(match_query("t", utc_view, "due:today", now));

  LocalDateTime before = now;
  before.unix_secs -= 1;
  EXPECT_TRUE(match_query("t", before, "due:overdue", now));
  EXPECT_TRUE(match_query("t", before, "due:逾期", now));
  EXPECT_FALSE(match_query("t", now, "due:overdue", now));
  EXPECT_FALSE(match_query("t", std::nullopt, "due:overdue", now));
}

TEST(Search, FoldIsStableForRepeatedTexts) {
  // The cache must give the same answer as a cold fold, and different texts must not collide.
  EXPECT_EQ(search::fold("臺灣 ABC"), "台湾 abc");
  // Phrase rules of the conversion still apply inside a run of Chinese text.
  EXPECT_EQ(search::fold("x茶餘飯後Y"), "x茶余饭后y");
  EXPECT_EQ(search::fold("你好"), "你好");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(match_query("臺灣 ABC", std::nullopt, "台湾", cst(2026, 1, 1)));
    EXPECT_FALSE(match_query("臺灣 ABD", std::nullopt, "abc", cst(2026, 1, 1)));
  }
}

TEST(Search, PrefillComesFromTheSearchTextProbe) {
  {
    store_fixture::EnvGuard env("BKL_SEARCH_TEXT", std::string("nh"));
    EXPECT_EQ(search::prefill_from_probe(), "nh");
  }
  {
    store_fixture::EnvGuard env("BKL_SEARCH_TEXT", std::string(""));
    EXPECT_EQ(search::prefill_from_probe(), std::nullopt);
  }
  store_fixture::EnvGuard env("BKL_SEARCH_TEXT", std::nullopt);
  EXPECT_EQ(search::prefill_from_probe(), std::nullopt);
}

// Enough distinct texts to rotate the cache generations twice: answers stay right for texts
// that were evicted, moved back, or are new.
TEST(Search, CacheRotationKeepsAnswersRight) {
  const LocalDateTime now = cst(2026, 1, 1);
  EXPECT_TRUE(match_query("keep 你好", std::nullopt, "nh", now));
  for (int i = 0; i < 70'000; ++i) {
    std::string text = "note " + std::to_string(i);
    ASSERT_TRUE(match_query(text, std::nullopt, "note", now));
    if (i % 10'000 == 0) {
      EXPECT_TRUE(match_query("keep 你好", std::nullopt, "nihao", now));
      EXPECT_FALSE(match_query("keep 你好", std::nullopt, "zz", now));
    }
  }
  EXPECT_TRUE(match_query("note 5", std::nullopt, "note 5", now));
  EXPECT_FALSE(match_query("note 5", std::nullopt, "note 6", now));
}
