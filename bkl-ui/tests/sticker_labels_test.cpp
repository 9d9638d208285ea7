/*
 * Tests StickerLabels, the locale texts for a sticker's due chip, its absolute due line and its
 * other labels, plus the template fillers fill_t and fill_n. A helper builds LocalDateTime values
 * from a wall-clock reading at a fixed UTC offset, so each table row runs at two offsets and must
 * give the same text both times. The cases cover overdue, minutes, hours, tomorrow, weekday forms
 * bound to ISO weeks, and plain month-day dates. They also check the Chinese locales' texts and
 * the placeholders in their templates.
 */
#include <gtest/gtest.h>

#include "bkl_ui/sticker_chrome/sticker_labels.hpp"

namespace sc = bkl_ui::sticker_chrome;
using bkl_core::datetime::days_from_civil;
using bkl_core::datetime::LocalDateTime;

namespace {

// A wall-clock reading at a fixed UTC offset (hours east).
LocalDateTime at(int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s, int off_h) {
  // The reading is first counted in seconds as if it were UTC, then the offset is subtracted to
  // reach the real instant; for example, 10:00 at +8 becomes 02:00 UTC. The value gets zero nanos
  // and the offset in seconds.
  int64_t local = days_from_civil(y, mo, d) * 86'400 + h * 3'600 + mi * 60 + s;
  return {local - off_h * 3'600, 0, off_h * 3'600};
}

}  // namespace

// Relative texts in two offsets (+8 and -5): overdue, minutes, hours, tomorrow, weekday forms
// within and across ISO weeks (also across a year), and dates beyond a week.
TEST(StickerLabels, DueChipTextTable) {
  const sc::StickerLabels en = sc::StickerLabels::for_locale("en");
  struct Case {
    int y1;
    unsigned mo1, d1, h1, mi1, s1;
    int y2;
    unsigned mo2, d2, h2, mi2, s2;
    std::string_view want;
  };
  // now (first six), due (next six). 2026-05-01 is a Friday.
  const Case cases[] = {
      {2026, 5, 1, 10, 0, 0, 2026, 5, 1, 10, 0, 30, "in 1 min"},
      {2026, 5, 1, 10, 0, 0, 2026, 5, 1, 10, 0, 0, "overdue"},
      {2026, 5, 1, 10, 0, 0, 2026, 4, 30, 10, 0, 0, "overdue"},
      {2026, 5, 1, 10, 0, 0, 2026, 5, 1, 10, 59, 59, "in 59 min"},
      {2026, 5, 1, 21, 0, 0, 2026, 5, 1, 23, 30, 0, "in 2 h"},
      {2026, 5, 1, 23, 0, 0, 2026, 5, 2, 0, 30, 0, "Tomorrow 00:30"},
      {2026, 5, 1, 23, 30, 0, 2026, 5, 2, 0, 29, 59, "in 59 min"},
      {2026, 5, 1, 10, 0, 0, 2026, 5, 4, 9, 0, 0, "Next Mon 09:00"},
      {2026, 5, 4, 10, 0, 0, 2026, 5, 8, 9, 0, 0, "Fri 09:00"},
      {2026, 5, 4, 10, 0, 0, 2026, 5, 11, 9, 0, 0, "Next Mon 09:00"},
      {2026, 5, 4, 10, 0, 0, 2026, 5, 10, 21, 5, 0, "Sun 21:05"},
      {2026, 12, 28, 8, 0, 0, 2027, 1, 2, 9, 0, 0, "Sat 09:00"},
      {2026, 2, 23, 8, 0, 0, 2026, 3, 3, 7, 5, 0, "03-03 07:05"},
  };
  // Both times shift together, so the text depends only on local wall time. For example, Friday
  // 23:00 to 00:30 is 90 min and on the next day, so it reads Tomorrow 00:30, while 23:30 to
  // 00:29:59 is under an hour and reads in 59 min. From Friday, a Monday falls in the next ISO
  // week and gets Next. From Monday, that week's Sunday gets the bare weekday. Eight days ahead
  // falls back to the date form.
  for (int off : {8, -5}) {
    for (const Case& c : cases) {
      LocalDateTime now = at(c.y1, c.mo1, c.d1, c.h1, c.mi1, c.s1, off);
      LocalDateTime due = at(c.y2, c.mo2, c.d2, c.h2, c.mi2, c.s2, off);
      EXPECT_EQ(en.due_chip_text(now, due), c.want) << c.want << " at offset " << off;
    }
  }
  // Half a second short of a minute ahead still counts one minute.
  LocalDateTime now = at(2026, 5, 1, 10, 0, 0, 8);
  LocalDateTime due = now;
  // Only the due gets the half second, so it lies 0.5 s after now.
  due.nanos = 500'000'000;
  EXPECT_EQ(en.due_chip_text(now, due), "in 1 min");
  // Different offsets can put the due's own date before now's: the date form.
  EXPECT_EQ(en.due_chip_text(at(2026, 5, 2, 1, 0, 0, 8), at(2026, 5, 1, 20, 0, 0, -5)), "05-01 20:00");
}

TEST(StickerLabels, AbsoluteDueText) {
  const sc::StickerLabels en = sc::StickerLabels::for_locale("en");
  LocalDateTime now = at(2026, 5, 1, 12, 0, 0, 8);
  // Today and Tomorrow follow the local date; an earlier day or a later year both use MM-DD HH:MM,
  // and no year is shown.
  EXPECT_EQ(en.fmt_abs_due(at(2026, 5, 1, 9, 5, 0, 8), now), "Today 09:05");
  EXPECT_EQ(en.fmt_abs_due(at(2026, 5, 2, 0, 0, 0, 8), now), "Tomorrow 00:00");
  EXPECT_EQ(en.fmt_abs_due(at(2026, 4, 30, 23, 59, 0, 8), now), "04-30 23:59");
  EXPECT_EQ(en.fmt_abs_due(at(2027, 5, 3, 7, 0, 0, 8), now), "05-03 07:00");
}

TEST(StickerLabels, ChineseTextsAndBareTemplates) {
  const sc::StickerLabels hans = sc::StickerLabels::for_locale("zh-Hans");
  const sc::StickerLabels hant = sc::StickerLabels::for_locale("zh-TW");
  LocalDateTime now = at(2026, 5, 1, 10, 0, 0, 8);
  // zh-Hans and zh-TW give different hour texts for the same 3 h gap, and the weekday form keeps
  // the Next prefix as its own word.
  EXPECT_EQ(hans.due_chip_text(now, at(2026, 5, 1, 13, 0, 0, 8)), "3 小时后");
  EXPECT_EQ(hant.due_chip_text(now, at(2026, 5, 1, 13, 0, 0, 8)), "3 小時後");
  EXPECT_EQ(hans.due_chip_text(now, at(2026, 5, 4, 9, 0, 0, 8)), "下 周一 09:00");
  EXPECT_EQ(hans.fmt_abs_due(at(2026, 5, 2, 8, 0, 0, 8), now), "明天 08:00");
  // Templates keep a bare placeholder: the isolation marks around values never reach the screen.
  for (const sc::StickerLabels* l : {&hans, &hant}) {
    // Every due template listed must keep a {t} or {n} placeholder that the fill functions
    // replace.
    for (const std::string* t : {&l->due_preview_future, &l->due_preview_past, &l->due_bar_set,
                                 &l->due_abs_today, &l->due_abs_tomorrow, &l->due_toast_set, &l->due_in_min,
                                 &l->due_in_hours, &l->due_in_days}) {
      EXPECT_EQ(t->find("\u2068"), std::string::npos) << *t;
      EXPECT_EQ(t->find("\u2069"), std::string::npos) << *t;
      EXPECT_TRUE(t->find("{t}") != std::string::npos || t->find("{n}") != std::string::npos) << *t;
    }
  }
  const sc::StickerLabels en = sc::StickerLabels::for_locale("en");
  EXPECT_EQ(en.due_preview_future, "Reminder at {t}");
  EXPECT_EQ(en.weekdays[6], "Sun");
  // English uses one tooltip text for both the done and the undone state.
  EXPECT_EQ(en.tip_done, en.tip_undone);
  EXPECT_EQ(en.sticky_placeholder, "Type a note…");
  EXPECT_EQ(en.sticky_too_large, "Too large to edit here · shown read-only");
}

TEST(StickerLabels, FillingTemplates) {
  // fill_t replaces every {t}, here twice, and leaves text without one as it is; fill_n writes the
  // integer as plain digits with no grouping, so 1234567 and 0 appear exactly as given.
  EXPECT_EQ(sc::fill_t("{t} passed · {t}", "09:00"), "09:00 passed · 09:00");
  EXPECT_EQ(sc::fill_t("no placeholder", "09:00"), "no placeholder");
  EXPECT_EQ(sc::fill_n("in {n} min", 1234567), "in 1234567 min");
  EXPECT_EQ(sc::fill_n("{n}", 0), "0");
}
