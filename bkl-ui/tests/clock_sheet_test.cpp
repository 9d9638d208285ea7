#include <gtest/gtest.h>

#include "bkl_ui/sticker_chrome/due_draft.hpp"
#include "bkl_ui/sticker_sheets/sheet_widgets.hpp"
#include "bkl_ui/sticker_sheets/sheets.hpp"
#include "sticker_ui_fixture.hpp"

namespace ss = bkl_ui::sticker_sheets;
using namespace sticker_test;
using ss::slot;

namespace {

struct ClockWindow {
  StickerFixture fx;
  sc::StickerView view;
  PaintFn pass = [this](Ui& ui) {
    auto open = fx.sheet();
    if (open) ss::dispatch(ui, StickerFixture::ID, fx.handles, *open, view, fx.labels, fx.pal);
  };
  ClockWindow() { fx.open(sc::Sheet::Clock); }

  std::optional<LocalDateTime> set_due() {
    auto cmds = fx.cmds();
    EXPECT_EQ(cmds.size(), 1u);
    if (cmds.size() != 1 || !cmds[0].is<UiCmd::SetDue>()) return std::nullopt;
    return cmds[0].get_if<UiCmd::SetDue>()->due;
  }
  std::optional<sc::DueToast> toast() {
    return fx.handles.due_toasts->with([](auto& m) -> std::optional<sc::DueToast> {
      auto it = m.find(StickerFixture::ID);
      return it == m.end() ? std::nullopt : std::optional(it->second);
    });
  }
  // The time row's cells sit 4 pt into the custom row; the hour cell first.
  std::optional<Pos2> hour_cell() {
    auto today = fx.text_center("Set reminder");
    if (!today) return std::nullopt;
    return Pos2{14 + 4 + 10, today->y};
  }
};

TEST(ReminderSheet, WithoutAReminderNoClearButtonAndNoDueBar) {
  ClockWindow w;
  w.fx.frame(w.pass);
  EXPECT_TRUE(w.fx.shows("Reminder"));
  EXPECT_FALSE(w.fx.shows("Clear"));
  EXPECT_FALSE(w.fx.shows("Clear reminder"));
  for (const char* t : {"+30 min", "+1 hour", "Tomorrow 09:00", "Next Mon 09:00", "Never", "Daily", "Weekly"}) {
    EXPECT_TRUE(w.fx.shows(t)) << t;
  }
}

TEST(ReminderSheet, PresetsAndCustomTimesInTwoZones) {
  for (const char* zone : ZONES) {
    TzGuard tz(zone);
    struct Case {
      LocalDateTime now;
      std::string chip;  // a preset's text, or empty for the custom draft as seeded
      LocalDateTime want;
    } cases[] = {
        // Seconds are kept by the relative presets.
        {local(2026, 6, 10, 9, 59, 40), "+30 min", local(2026, 6, 10, 10, 29, 40)},
        {local(2026, 6, 10, 9, 59, 40), "+1 hour", local(2026, 6, 10, 10, 59, 40)},
        {local(2026, 6, 10, 17, 59, 59), "Today 18:00", local(2026, 6, 10, 18, 0)},
        {local(2026, 6, 10, 18, 0, 0), "Tomorrow 18:00", local(2026, 6, 11, 18, 0)},
        {local(2026, 6, 10, 23, 0, 0), "Tomorrow 09:00", local(2026, 6, 11, 9, 0)},
        {local(2026, 6, 15, 8, 0, 0), "Next Mon 09:00", local(2026, 6, 22, 9, 0)},  // a Monday
        // First opening at 10:10: today at 11:30.
        {local(2026, 6, 10, 10, 10), "", local(2026, 6, 10, 11, 30)},
        {local(2026, 6, 10, 23, 40), "", local(2026, 6, 11, 1, 0)},
    };
    for (const auto& c : cases) {
      ClockWindow w;
      w.fx.set_now(c.now);
      w.fx.frame(w.pass);
      if (c.chip.empty()) {
        w.fx.click_text(w.pass, "Set reminder");
      } else {
        w.fx.click_text(w.pass, c.chip);
      }
      auto due = w.set_due();
      ASSERT_TRUE(due) << zone << " " << c.chip;
      EXPECT_EQ(due->unix_secs, c.want.unix_secs) << zone << " " << c.chip << " " << due->to_rfc3339();
      // Each change records the toast and closes the sheet.
      auto toast = w.toast();
      ASSERT_TRUE(toast);
      EXPECT_EQ(toast->due, due);
      EXPECT_FALSE(toast->prev);
      EXPECT_FALSE(w.fx.sheet());
    }
  }
}

TEST(ReminderSheet, TimeCellsAcrossADaylightSavingDay) {
  TzGuard tz(ZONES[1]);
  // 8 March 2026: clocks go from 02:00 to 03:00.
  struct Case {
    const char* typed;  // hour and minute digits
    bool tomorrow;
    std::optional<LocalDateTime> want;  // none: the current time
  } cases[] = {
      {"0145", false, local(2026, 3, 8, 1, 45)},
      {"0230", false, std::nullopt},  // skipped by the change: set to now
      {"0330", false, local(2026, 3, 8, 3, 30)},
      {"0230", true, local(2026, 3, 9, 2, 30)},
  };
  for (const auto& c : cases) {
    ClockWindow w;
    LocalDateTime now = local(2026, 3, 8, 0, 20);
    w.fx.set_now(now);
    w.fx.frame(w.pass);
    if (c.tomorrow) w.fx.click_text(w.pass, "Tomorrow");
    auto cell = w.hour_cell();
    ASSERT_TRUE(cell);
    w.fx.click(w.pass, *cell);
    for (const char* d = c.typed; *d; ++d) w.fx.frame(w.pass, {TextEvent{std::string(1, *d)}});
    w.fx.frame(w.pass);
    // The preview says when the reminder is already past.
    // A skipped time previews as the current time.
    if (!c.want) {
      EXPECT_TRUE(w.fx.shows("Reminder at Today 00:20")) << c.typed;
    }
    w.fx.click_text(w.pass, "Set reminder");
    auto due = w.set_due();
    ASSERT_TRUE(due) << c.typed;
    EXPECT_EQ(due->unix_secs, (c.want ? *c.want : now).unix_secs) << c.typed << " " << due->to_rfc3339();
  }
}

TEST(ReminderSheet, DraftIsSeededOnceAndSurvivesClosing) {
  TzGuard tz(ZONES[0]);
  ClockWindow w;
  w.view.due = local(2026, 6, 13, 7, 5);  // three days ahead
  w.fx.set_now(local(2026, 6, 10, 10, 0));
  w.fx.frame(w.pass);
  // A reminder on a later day opens on "Tomorrow" with its hour and minute.
  EXPECT_EQ(w.fx.last.shapes_of<RectShape>().size() > 0, true);
  const auto* tomorrow = w.fx.text_shape("Tomorrow");
  ASSERT_TRUE(tomorrow);
  EXPECT_EQ(tomorrow->color, slot(14));  // selected chip text
  EXPECT_TRUE(w.fx.shows("07"));
  EXPECT_TRUE(w.fx.shows("05"));
  // Choose today and close; reopened after the reminder changed, the draft is the last choice.
  w.fx.click_text(w.pass, "Today");
  w.fx.frame(w.pass, {key(Key::Escape)});
  EXPECT_FALSE(w.fx.sheet());
  w.view.due = local(2026, 6, 20, 22, 0);
  w.fx.open(sc::Sheet::Clock);
  w.fx.frame(w.pass);
  EXPECT_EQ(w.fx.text_shape("Today")->color, slot(14));
  EXPECT_TRUE(w.fx.shows("07"));
}

TEST(ReminderSheet, RepeatChipsAndEscapeWithAClickInTheSameFrame) {
  ClockWindow w;
  w.fx.frame(w.pass);
  // "Never" with no rule still pushes; the sheet stays open.
  w.fx.click_text(w.pass, "Never");
  EXPECT_EQ(w.fx.cmds(), (std::vector<UiCmd>{UiCmd::SetRepeat{"n1", std::nullopt}}));
  EXPECT_TRUE(w.fx.sheet());
  // Escape closes from the next frame on; a click in the same frame is still handled.
  auto at = *w.fx.text_center("Weekly");
  w.fx.frame(w.pass, {PointerMovedEvent{at}});
  w.fx.frame(w.pass, {press(at, true), press(at, false), key(Key::Escape)});
  EXPECT_EQ(w.fx.cmds(), (std::vector<UiCmd>{UiCmd::SetRepeat{"n1", "weekly"}}));
  EXPECT_FALSE(w.fx.sheet());
  // A rule the chips do not offer selects none of them.
  w.view.repeat = "monthly";
  w.fx.open(sc::Sheet::Clock);
  w.fx.frame(w.pass);
  for (const char* t : {"Never", "Daily", "Weekly"}) EXPECT_NE(w.fx.text_shape(t)->color, slot(14)) << t;
  w.view.repeat = "daily";
  w.fx.frame(w.pass);
  EXPECT_EQ(w.fx.text_shape("Daily")->color, slot(14));
}

TEST(ReminderSheet, DueBarOverdueClearAndHeaderClear) {
  TzGuard tz(ZONES[0]);
  ClockWindow w;
  w.fx.set_now(local(2026, 6, 10, 10, 0));
  w.view.due = local(2026, 6, 10, 9, 0);
  w.view.repeat = "daily";
  w.fx.frame(w.pass);
  // Overdue: the bar's text in slot 21.
  const auto* bar = w.fx.text_shape("Set · overdue · Daily");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->color, slot(21));
  // The bar's clear button clears and records the toast; the sheet stays open.
  w.fx.click_text(w.pass, "Clear reminder");
  EXPECT_EQ(w.fx.cmds(), (std::vector<UiCmd>{UiCmd::SetDue{"n1", std::nullopt}}));
  ASSERT_TRUE(w.toast());
  EXPECT_EQ(w.toast()->prev, w.view.due);
  EXPECT_FALSE(w.toast()->due);
  EXPECT_TRUE(w.fx.sheet());
  // The header's clear button clears and closes.
  w.fx.click_text(w.pass, "Clear");
  EXPECT_EQ(w.fx.cmds(), (std::vector<UiCmd>{UiCmd::SetDue{"n1", std::nullopt}}));
  EXPECT_FALSE(w.fx.sheet());

  // A narrow sheet: a long bar text ends in "…" before the clear button.
  ClockWindow narrow;
  narrow.fx.size = {200, 600};
  narrow.fx.set_now(local(2026, 6, 10, 10, 0));
  narrow.view.due = local(2026, 6, 10, 11, 0);
  narrow.view.repeat = "weekly";
  narrow.fx.frame(narrow.pass);
  bool elided = false;
  for (const auto& t : narrow.fx.last.shapes_of<TextShape>()) {
    if (t.galley->job.text.rfind("Set · ", 0) == 0 && t.galley->elided) {
      elided = true;
      EXPECT_EQ(t.color, slot(6));
      EXPECT_LE(t.pos.x + t.galley->size.x, 200 - 14 - 6 - (14 * 12 * 0.62f + 14) - 4 + 0.01f);
    }
  }
  EXPECT_TRUE(elided);
}

}  // namespace
