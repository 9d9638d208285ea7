#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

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

// "tomorrow" and the week's Monday are calendar dates in the machine's zone, also across a
// daylight-saving change (a 23-hour day) on any weekday.
TEST(Search, DueDatesAreCalendarDatesAcrossDaylightSavingChanges) {
  struct Row {
    const char* tz;
    const char* now;
    const char* due;
    const char* query;
    bool match;
  };
  const Row rows[] = {
      // Clocks go forward at 02:00 on Sunday 2026-03-08.
      {"EST5EDT,M3.2.0,M11.1.0", "2026-03-07T23:30:00-05:00", "2026-03-08T12:00:00-04:00", "due:tomorrow", true},
      {"EST5EDT,M3.2.0,M11.1.0", "2026-03-07T23:30:00-05:00", "2026-03-09T00:15:00-04:00", "due:tomorrow", false},
      // Clocks go back at 02:00 on Sunday 2026-11-01: a 25-hour day.
      {"EST5EDT,M3.2.0,M11.1.0", "2026-11-01T00:30:00-04:00", "2026-11-01T23:45:00-05:00", "due:tomorrow", false},
      {"EST5EDT,M3.2.0,M11.1.0", "2026-11-01T00:30:00-04:00", "2026-11-02T12:00:00-05:00", "due:tomorrow", true},
      // Clocks go forward at midnight on Wednesday 2026-03-11; now is the Thursday after.
      {"AST5ADT,M3.2.3/0,M11.1.0", "2026-03-12T00:30:00-04:00", "2026-03-08T12:00:00-05:00", "due:week", false},
      {"AST5ADT,M3.2.3/0,M11.1.0", "2026-03-12T00:30:00-04:00", "2026-03-09T00:00:00-05:00", "due:week", true},
      {"AST5ADT,M3.2.3/0,M11.1.0", "2026-03-12T00:30:00-04:00", "2026-03-15T23:59:00-04:00", "due:week", true},
  };
  for (const auto& r : rows) {
    TzGuard tz(r.tz);
    const LocalDateTime now = LocalDateTime::parse_rfc3339(r.now)->to_local();
    const LocalDateTime due = LocalDateTime::parse_rfc3339(r.due)->to_local();
    EXPECT_EQ(match_query("t", due, r.query, now), r.match) << r.tz << " " << r.now << " " << r.due << " " << r.query;
  }
}

// A pass over more texts than the cache's floor keeps them all: the next pass finds every one
// folded. Edited texts do not pile up: their stale forms are dropped within a few passes.
TEST(Search, PassesKeepTheirWholeWorkingSetAndMemoryStaysBounded) {
  constexpr size_t FLOOR = size_t{1} << 20;
  search::set_cache_floor(FLOOR);
  std::vector<std::string> texts;
  for (int i = 0; i < 500; ++i) texts.push_back(std::to_string(i) + " " + std::string(2'000, 'a' + i % 26));
  LocalDateTime now = cst(2026, 1, 1);
  auto pass = [&] {
    now.unix_secs += 1;
    for (const auto& t : texts) ASSERT_EQ(match_query(t, std::nullopt, "b", now), t.find('b') != std::string::npos);
  };
  pass();
  pass();
  const size_t working_set = search::cached_bytes();
  EXPECT_GT(working_set, 3 * FLOOR);
  for (int k = 0; k < 3; ++k) {
    pass();
    EXPECT_GE(search::cached_bytes(), working_set) << k;
  }
  // Every text edited on every pass: memory stays within a few working sets.
  for (int round = 0; round < 8; ++round) {
    for (auto& t : texts) t[0] = static_cast<char>('0' + round);
    pass();
    EXPECT_LE(search::cached_bytes(), 4 * working_set + FLOOR) << round;
  }
  search::set_cache_floor(size_t{32} << 20);
}

// The warm-up creates the transliterators on a worker; searches after it agree with the ones
// before.
TEST(Search, WarmUpPreparesTheFoldingEngine) {
  search::warm_up().wait();
  EXPECT_EQ(search::fold("臺灣"), "台湾");
  EXPECT_EQ(search::pinyin_of("记").full, "ji");
}

// A query narrows another only where the matches of the second are among those of the first,
// which the table checks over a mix of texts and due times rather than trusting the rule.
TEST(Search, NarrowingKeepsEveryMatchOfTheLongerQuery) {
  const LocalDateTime now = cst(2026, 12, 9);
  struct Pair {
    const char* from;
    const char* to;
    bool narrows;
  };
  const Pair pairs[] = {
      {"", "pla", true},
      {"  ", "due:today", true},
      {"pla", "plan", true},
      {"plan", "plan 1", true},
      {"Plan", "PLAN", true},
      {"nh", "nih", false},  // not a part of it, though both match by pinyin
      {"ni", "nih", true},
      {"due:tod", "due:today", false},  // a partial keyword is text, the whole one a filter
      {"due:today", "due:today milk", true},
      {"due:today", "due:tomorrow", false},
      {"milk", "due:today milk", false},
      {"plan", "pla", false},
      {"plan", "", false},
      {"刪除", "删除线", true},
  };
  const char* texts[] = {"plan trip", "Plan 12", "PLAN 1", "due:tod list", "due:today", "今天说你好", "删除线已修复",
                         "milk", "nihao"};
  const std::optional<LocalDateTime> dues[] = {std::nullopt, now, cst(2026, 12, 10)};
  for (const auto& p : pairs) {
    EXPECT_EQ(search::narrows(p.from, p.to), p.narrows) << p.from << " -> " << p.to;
    if (!search::narrows(p.from, p.to)) continue;
    for (const char* t : texts) {
      for (const auto& d : dues) {
        if (match_query(t, d, p.to, now)) {
          EXPECT_TRUE(match_query(t, d, p.from, now)) << p.from << " -> " << p.to << ": " << t;
        }
      }
    }
  }
}

// Forms folded on the worker answer every query as the cache does, and enter the cache.
TEST(Search, FormsFoldedAheadMatchAsTheCacheDoes) {
  const LocalDateTime now = cst(2026, 12, 9);
  const std::vector<std::string> texts = {"Fold 會議記錄 one", "fold meeting two", "今天说你好", ""};
  const size_t before = search::cached_bytes();
  auto forms = search::fold_all(texts).get();
  ASSERT_EQ(forms.size(), texts.size());
  EXPECT_GT(search::cached_bytes(), before);
  const std::optional<LocalDateTime> due = now;
  for (const char* q : {"会议", "hyjl", "MEETING", "one", "nihao", "nh", "", "due:today", "due:today fold", "zz"}) {
    for (size_t i = 0; i < texts.size(); ++i) {
      for (const auto& d : {std::optional<LocalDateTime>{}, due}) {
        EXPECT_EQ(search::match_forms(forms[i], d, q, now), match_query(texts[i], d, q, now)) << texts[i] << " / " << q;
      }
    }
  }
}
