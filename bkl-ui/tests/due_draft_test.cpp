/*
 * Checks the due-time math behind the reminder sheet: the draft seeded from the current time or
 * from an existing due, turning a draft back into an instant, daylight-saving edges and the fixed
 * presets. A draft is compared as {day offset, hour, minute}. Most cases run once per entry of
 * ZONES, with the zone set by a TzGuard for that pass, so results must not depend on the zone's
 * offset.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "bkl_test/env.hpp"
#include "bkl_ui/sticker_chrome/due_draft.hpp"
#include "sticker_ui_fixture.hpp"

namespace sc = bkl_ui::sticker_chrome;
using sc::DueDraft;
using sc::DuePreset;
using namespace bkl_core::datetime;

namespace {

using bkl_test::TzGuard;
using sticker_test::local;
using sticker_test::ZONES;

// Breaks a result into calendar fields, so a test can read just its hour.
Civil civil_of(const LocalDateTime& v) { return v.civil(); }

}  // namespace

// The next half hour after now + 1 h, across midnight.
TEST(DueDraft, DefaultFromNow) {
  // h, m and s give the time now on 1 May; want is the expected draft.
  struct Case {
    unsigned h, m, s;
    DueDraft want;
  };
  // Now plus one hour, then the next half hour strictly after it: 10:30 becomes 11:30, which
  // rounds to 12:00. 23:10 becomes 00:10 on the next day, giving {1, 0, 30}.
  const Case cases[] = {
      {10, 0, 0, {0, 11, 30}},  {10, 29, 59, {0, 11, 30}}, {10, 30, 0, {0, 12, 0}}, {22, 45, 0, {1, 0, 0}},
      {23, 10, 0, {1, 0, 30}},  {23, 40, 0, {1, 1, 0}},    {22, 59, 0, {1, 0, 0}},  {22, 29, 0, {0, 23, 30}},
      {0, 0, 0, {0, 1, 30}},
  };
  for (const char* tz : ZONES) {
    TzGuard guard(tz);
    for (const Case& c : cases) {
      EXPECT_EQ(DueDraft::default_from(local(2026, 5, 1, c.h, c.m, c.s)), c.want) << tz << " " << c.h << ":" << c.m;
    }
  }
}

// A due on any later day gives day 1 with its hour and minute, and its seconds are dropped. A due
// today or in the past gives day 0.
TEST(DueDraft, FromDue) {
  for (const char* tz : ZONES) {
    TzGuard guard(tz);
    LocalDateTime now = local(2026, 5, 1, 15, 0);
    EXPECT_EQ(DueDraft::from_due(local(2026, 5, 4, 8, 45, 59), now), (DueDraft{1, 8, 45}));
    EXPECT_EQ(DueDraft::from_due(local(2026, 5, 2, 0, 5), now), (DueDraft{1, 0, 5}));
    EXPECT_EQ(DueDraft::from_due(local(2026, 5, 1, 9, 30), now), (DueDraft{0, 9, 30}));
    EXPECT_EQ(DueDraft::from_due(local(2026, 4, 20, 22, 10), now), (DueDraft{0, 22, 10}));
  }
}

TEST(DueDraft, DraftToInstant) {
  for (const char* tz : ZONES) {
    TzGuard guard(tz);
    LocalDateTime now = local(2026, 5, 1, 15, 0);
    EXPECT_EQ(sc::draft_due({0, 18, 30}, now), local(2026, 5, 1, 18, 30));
    EXPECT_EQ(sc::draft_due({5, 0, 0}, now), local(2026, 5, 6, 0, 0));
    EXPECT_EQ(sc::draft_due({0, 9, 0}, now), local(2026, 5, 1, 9, 0));  // earlier today: as asked
    // A minute of 60 or an hour of 24 is out of range, so the result falls back to now.
    EXPECT_EQ(sc::draft_due({0, 10, 60}, now), now);
    EXPECT_EQ(sc::draft_due({0, 24, 0}, now), now);
  }
}

// A draft in the skipped hour gives now; in the repeated hour the first of the two instants.
TEST(DueDraft, DaylightSavingChanges) {
  // Clocks go forward on the second Sunday of March and back on the first Sunday of November.
  TzGuard guard("EST5EDT,M3.2.0,M11.1.0");
  LocalDateTime spring = local(2026, 3, 8, 0, 30);
  EXPECT_EQ(sc::draft_due({0, 2, 30}, spring), spring);
  EXPECT_EQ(civil_of(sc::draft_due({0, 3, 30}, spring)).hour, 3u);
  LocalDateTime autumn = local(2026, 11, 1, 0, 10);
  LocalDateTime first = sc::draft_due({0, 1, 30}, autumn);
  // An offset of -4 h is daylight time, the earlier of the two 01:30s.
  EXPECT_EQ(first.offset_secs, -4 * 3'600);
  EXPECT_EQ(first.unix_secs, LocalZone::resolve(Civil{2026, 11, 1, 1, 30, 0, 0}).earliest.unix_secs);
  // Presets that cross the change resolve normally at their own offset.
  LocalDateTime next = sc::preset_due_at(DuePreset::TomorrowMorning, local(2026, 3, 7, 20, 0));
  EXPECT_EQ(next.offset_secs, -4 * 3'600);
  EXPECT_EQ(civil_of(next).hour, 9u);
}

TEST(DueDraft, Presets) {
  struct Case {
    DuePreset preset;
    unsigned d, h, m, s;  // now in May 2026 (the 1st is a Friday)
    unsigned want_d, want_h;
  };
  const Case cases[] = {
      {DuePreset::Evening, 1, 17, 59, 59, 1, 18},        {DuePreset::Evening, 1, 18, 0, 0, 2, 18},
      {DuePreset::Evening, 1, 0, 0, 0, 1, 18},           {DuePreset::TomorrowMorning, 1, 8, 0, 0, 2, 9},
      {DuePreset::TomorrowMorning, 31, 23, 59, 0, 32, 9}, {DuePreset::NextMonday, 4, 8, 0, 0, 11, 9},
      {DuePreset::NextMonday, 3, 23, 0, 0, 4, 9},         {DuePreset::NextMonday, 1, 12, 0, 0, 4, 9},
      {DuePreset::NextMonday, 5, 12, 0, 0, 11, 9},
  };
  for (const char* tz : ZONES) {
    TzGuard guard(tz);
    for (const Case& c : cases) {
      LocalDateTime got = sc::preset_due_at(c.preset, local(2026, 5, c.d, c.h, c.m, c.s));
      LocalDateTime want = c.want_d == 32 ? local(2026, 6, 1, c.want_h, 0) : local(2026, 5, c.want_d, c.want_h, 0);
      EXPECT_EQ(got, want) << tz << " preset " << int(c.preset) << " on the " << c.d;
    }
  }
}
