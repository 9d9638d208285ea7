/*
 * Draws a sticker's reminder sheet: a header with close and clear, five one-click presets, a
 * custom day-and-time picker with a preview, the repeat chips and, when a due time is set, a bar
 * showing it. Every change leaves as a UI command through set_due or push_cmd, and set_due also
 * records a toast with the new and old due time. Closing removes the sticker's entry from the
 * sheets map. The picker's draft lives in the context memory, seeded once per note and written
 * back each frame. dispatch closes on Escape and chooses this sheet or the palette.
 */
#include <fmt/core.h>

#include "bkl_core/utf8.hpp"
#include "bkl_ui/look/icons.hpp"
#include "bkl_ui/sticker_chrome/due_draft.hpp"
#include "bkl_ui/sticker_sheets/sheet_widgets.hpp"
#include "bkl_ui/sticker_sheets/sheets.hpp"
#include "bkl_ui/sticker_sheets/time_cells.hpp"

namespace bkl_ui::sticker_sheets {

using namespace bkl_gui;
using bkl_core::datetime::LocalDateTime;
using sticker_chrome::DueDraft;
using sticker_chrome::DuePreset;
using state::UiCmd;

namespace {

// Button widths are estimated from the character count, so no measuring pass is needed.
float estimated_width(std::string_view text, float size, float pad) {
  // For example "Clear" (5 characters) at size 12 with pad 14 gives 5 * 12 * 0.62 + 14 = 51.2
  // points.
  return float(bkl_core::utf8::count_chars(text)) * size * 0.62f + pad;
}

LocalDateTime plus_secs(const LocalDateTime& t, int64_t secs) {
  // The seconds are added on the unix scale and the local time is rebuilt from the sum, keeping
  // the nanoseconds.
  return LocalDateTime::from_unix_local(t.unix_secs + secs, t.nanos);
}

void header(Ui& ui, std::string_view id, const StickerHandles& handles, const StickerView& view,
            const StickerLabels& labels, const Pal& pal) {
  Rect row = ui.allocate_space({ui.available_size().x, 36});
  const float c = row.center().y;
  ui.painter().text({row.left() + 14, c}, Align2::left_center(), labels.sheet_remind, FontId::proportional(13), pal.ink);
  // A 24-point square 8 points in from the right; the clear button, when shown, sits 4 points to
  // its left at its estimated width.
  Rect close = Rect::from_min_max({row.right() - 32, c - 12}, {row.right() - 8, c + 12});
  if (icon_btn(ui, close, Id::make("sheet-close", id), pal.ink, pal.ink_soft, pal.hover).clicked) {
    close_sheet(handles, id);
  }
  if (view.due) {
    float w = estimated_width(labels.due_clear_short, 12, 14);
    Rect clear = Rect::from_min_max({close.left() - 4 - w, close.top()}, {close.left() - 4, close.bottom()});
    if (text_btn(ui, clear, Id::make("sheet-clear", id), labels.due_clear_short, pal.alert, pal.hover).clicked) {
      // Clearing sends no due time and closes the sheet on the same click.
      set_due(ui, handles, id, view, std::nullopt);
      close_sheet(handles, id);
    }
  }
}

// The five one-click presets; true when one was clicked (the sheet is then closed).
bool presets(Ui& ui, std::string_view id, const StickerHandles& handles, const StickerView& view,
             const StickerLabels& labels, const LocalDateTime& now) {
  // Only the label depends on this: before 18:00 the evening chip reads today, from 18:00 on
  // tomorrow; the time itself comes from preset_due_at.
  bool evening_today = now.civil().hour < 18;
  const std::string texts[5] = {
      "+30 min",
      "+1 hour",
      fmt::format("{} 18:00", evening_today ? labels.due_day_today : labels.due_day_tomorrow),
      fmt::format("{} 09:00", labels.due_day_tomorrow),
      fmt::format("{} {} 09:00", labels.weekday_next, labels.weekdays[0]),
  };
  std::optional<LocalDateTime> picked;
  ui.frame(Frame{Margin{14, 14, 10, 10}}, [&](Ui& f) {
    f.spacing_mut().item_spacing = {6, 6};
    f.horizontal_wrapped([&](Ui& row) {
      for (size_t i = 0; i < 5; ++i) {
        // Only the first chip clicked in a frame counts; once picked is set the rest are skipped.
        if (!chip_btn(row, texts[i], false).clicked || picked) continue;
        switch (i) {
          // 1800 and 3600 seconds back the "+30 min" and "+1 hour" chips.
          case 0: picked = plus_secs(now, 1800); break;
          case 1: picked = plus_secs(now, 3600); break;
          case 2: picked = sticker_chrome::preset_due_at(DuePreset::Evening, now); break;
          case 3: picked = sticker_chrome::preset_due_at(DuePreset::TomorrowMorning, now); break;
          default: picked = sticker_chrome::preset_due_at(DuePreset::NextMonday, now); break;
        }
      }
    });
  });
  // Returning true tells clock_sheet the sheet is closed, so it draws nothing more this frame.
  if (!picked) return false;
  set_due(ui, handles, id, view, picked);
  close_sheet(handles, id);
  return true;
}

std::string day_text(const StickerLabels& labels, const LocalDateTime& now, int64_t offset) {
  if (offset == 0) return labels.due_day_today;
  if (offset == 1) return labels.due_day_tomorrow;
  // weekday(): 0 = Sunday; the labels start on Monday.
  unsigned wd = bkl_core::datetime::weekday_from_days(now.local_days() + offset);
  // For example Sunday (0) maps to (0 + 6) % 7 = 6, the last label, and Monday (1) to 0.
  return labels.weekdays[(wd + 6) % 7];
}

// Day chips, the time row and the set button; true when the set button was clicked.
bool custom(Ui& ui, std::string_view id, DueDraft& draft, const StickerLabels& labels, const LocalDateTime& now) {
  bool set = false;
  ui.frame(Frame{Margin{14, 14, 6, 4}}, [&](Ui& f) {
    f.spacing_mut().item_spacing = {8, 6};
    f.horizontal_wrapped([&](Ui& row) {
      // Six chips, today through five days ahead; the one equal to draft.day_offset shows as
      // selected.
      for (int64_t d = 0; d <= 5; ++d) {
        if (chip_btn(row, day_text(labels, now, d), draft.day_offset == d).clicked) draft.day_offset = d;
      }
    });
    Rect row = f.allocate_space({f.available_size().x, 28});
    f.child(Rect::from_min_max({row.left() + 4, row.top()}, row.max), bkl_gui::Layout::left_to_right(true),
            [&](Ui& c) { time_row(c, id, draft.hour, draft.minute); });

    const float cy = row.center().y;
    // The area is placed by the estimated width, but the button drawn inside it uses the measured
    // text width plus 20.
    float w = estimated_width(labels.due_set, 13, 20);
    f.child(Rect::from_min_max({row.right() - w, cy - 14}, {row.right(), cy + 14}), bkl_gui::Layout::left_to_right(true),
            [&](Ui& c) {
              const FontId font = FontId::proportional(13);
              float tw = text_width(c.ctx().fonts(), labels.due_set, font);
              Rect r = c.allocate_space({tw + 20, 28});
              const Id set_id = Id::make("due-set", id);
              Response resp = c.interact(r, set_id, Sense::click_only());
              float h = c.ctx().animate_bool(set_id.with("pb-fade"), resp.hovered, control_fast_secs());
              // A held press shows slot 20; otherwise the animated hover amount h blends slot 14
              // toward slot 19.
              Color32 fill = resp.is_pointer_button_down_on ? slot(20) : Color32::lerp(slot(14), slot(19), h);
              c.painter().rect_filled(r, CornerRadius::same(8), fill);
              c.painter().text(r.center(), Align2::center_center(), labels.due_set, font, slot(15));
              set = resp.clicked;
            });
  });
  return set;
}

void preview(Ui& ui, const DueDraft& draft, const StickerLabels& labels, const Pal& pal, const LocalDateTime& now) {
  Rect row = ui.allocate_space({ui.available_size().x, 24});
  const float c = row.center().y;
  LocalDateTime reminder = sticker_chrome::draft_due(draft, now);
  // A draft time already past shows only its hours and minutes with the past wording; a future one
  // shows the absolute due text.
  bool past = reminder.before(now);
  icons::clock(ui.painter(), Rect::from_min_size({row.left() + 14, c - 6}, {12, 12}), pal.ink_soft);
  std::string text = past ? sticker_chrome::fill_t(labels.due_preview_past, sticker_chrome::hh_mm(reminder))
                          : sticker_chrome::fill_t(labels.due_preview_future, labels.fmt_abs_due(reminder, now));
  ui.painter().text({row.left() + 32, c}, Align2::left_center(), text, FontId::proportional(12), pal.ink_soft);
}

void repeat_chips(Ui& ui, std::string_view id, const StickerHandles& handles, const StickerView& view,
                  const StickerLabels& labels) {
  struct Choice {
    const std::string& text;
    std::optional<std::string> value;
  } choices[] = {{labels.repeat_none, std::nullopt}, {labels.repeat_daily, "daily"}, {labels.repeat_weekly, "weekly"}};
  // The outer optional tells whether a chip was clicked and the inner one is the repeat to send,
  // so clicking none can send an empty repeat.
  std::optional<std::optional<std::string>> clicked;
  // The bottom margin is smaller when the due bar follows.
  ui.frame(Frame{Margin{14, 14, 6, view.due ? 10.0f : 14.0f}}, [&](Ui& f) {
    f.spacing_mut().item_spacing.x = 6;
    f.horizontal([&](Ui& row) {
      for (const Choice& ch : choices) {
        bool selected = ch.value ? view.repeat == ch.value : !view.repeat.has_value();
        if (chip_btn(row, ch.text, selected).clicked && !clicked) clicked = ch.value;
      }
    });
  });
  if (clicked) sticker_chrome::push_cmd(handles, UiCmd::SetRepeat{std::string(id), *clicked});
}

void due_bar(Ui& ui, std::string_view id, const StickerHandles& handles, const StickerView& view,
             const StickerLabels& labels, const LocalDateTime& now) {
  // The caller draws this bar only when view.due is set.
  const LocalDateTime due = *view.due;
  ui.frame(Frame{Margin{14, 14, 4, 12}}, [&](Ui& f) {
    Rect row = f.allocate_space({f.available_size().x, 32});
    const float c = row.center().y;
    // Overdue from the due instant on, which paints the icon and text in slot 21.
    const bool overdue = !now.before(due);
    const Painter& p = f.painter();
    p.rect_filled(row, CornerRadius::same(8), slot(1));
    icons::clock(p, Rect::from_min_size({row.left() + 10, c - 6}, {12, 12}), overdue ? slot(21) : slot(14));
    float w = estimated_width(labels.due_clear, 12, 14);
    Rect clear = Rect::from_min_max({row.right() - 6 - w, c - 12}, {row.right() - 6, c + 12});
    bool cleared = text_btn(f, clear, Id::make("due-bar-clear", id), labels.due_clear, slot(21), slot(2)).clicked;

    std::string text = sticker_chrome::fill_t(labels.due_bar_set, labels.due_chip_text(now, due));
    if (view.repeat == "daily") text = fmt::format("{} · {}", text, labels.repeat_daily);
    if (view.repeat == "weekly") text = fmt::format("{} · {}", text, labels.repeat_weekly);
    LayoutJob job{text, FontId::proportional(12), overdue ? slot(21) : slot(6)};
    // The text fills the space from the icon at 30 points to 4 points before the clear button,
    // never below zero, on one elided row.
    job.wrap_width = std::max(clear.left() - 4 - (row.left() + 30), 0.0f);
    job.max_rows = 1;
    job.elide = true;
    auto g = p.layout(std::move(job));
    p.galley({row.left() + 30, c - g->size.y / 2}, g);
    // The clear takes effect after the bar is painted, so the bar still shows this frame.
    if (cleared) set_due(f, handles, id, view, std::nullopt);
  });
}

}  // namespace

void close_sheet(const StickerHandles& handles, std::string_view id) {
  if (handles.sheets) handles.sheets->with([&](auto& m) { m.erase(std::string(id)); });
}

void set_due(Ui& ui, const StickerHandles& handles, std::string_view id, const StickerView& view,
             std::optional<LocalDateTime> due) {
  sticker_chrome::push_cmd(handles, UiCmd::SetDue{std::string(id), due});
  if (handles.due_toasts) {
    // The toast keeps the new due time, the previous one and the frame's time.
    sticker_chrome::DueToast toast{due, view.due, ui.ctx().now()};
    handles.due_toasts->with([&](auto& m) { m[std::string(id)] = toast; });
  }
}

void clock_sheet(Ui& ui, std::string_view id, const StickerHandles& handles, const StickerView& view,
                 const StickerLabels& labels, const Pal& pal) {
  const LocalDateTime now = handles.local_now();
  header(ui, id, handles, view, labels, pal);
  // A preset click closes the sheet, so the rest is not drawn.
  if (presets(ui, id, handles, view, labels, now)) return;
  ui.separator();

  // The draft is seeded once per note and run, then keeps the user's last choice.
  Memory& mem = ui.ctx().memory();
  const Id draft_id = Id::make("due-draft", id);
  const Id seed_id = Id::make("due-draft-seed", id);
  // The seed flag is keyed per note, so the draft is taken from the sticker's due time (or the
  // default) only once and later frames keep the user's edits.
  if (!mem.get<bool>(seed_id).value_or(false)) {
    mem.insert(draft_id, view.due ? DueDraft::from_due(*view.due, now) : DueDraft::default_from(now));
    mem.insert(seed_id, true);
  }
  // A missing draft falls back to the default for now.
  DueDraft draft = mem.get<DueDraft>(draft_id).value_or(DueDraft::default_from(now));

  sec_title(ui, labels.due_custom, pal.ink_soft, pal.divider);
  bool set = custom(ui, id, draft, labels, now);
  if (set) {
    // draft_due turns the day offset and time into a date relative to now.
    set_due(ui, handles, id, view, sticker_chrome::draft_due(draft, now));
    close_sheet(handles, id);
  }
  // custom edits the draft by reference, so the preview and the stored draft already reflect this
  // frame's clicks.
  preview(ui, draft, labels, pal, now);
  mem.insert(draft_id, draft);

  sec_title(ui, labels.repeat_label, pal.ink_soft, pal.divider);
  repeat_chips(ui, id, handles, view, labels);
  if (view.due) due_bar(ui, id, handles, view, labels, now);
}

void dispatch(Ui& ui, std::string_view id, const StickerHandles& handles, Sheet sheet, const StickerView& view,
              const StickerLabels& labels, const Pal& pal) {
  // Escape removes the sheet entry, but the sheet is still drawn this frame.
  if (ui.input().key_pressed(Key::Escape)) close_sheet(handles, id);
  // Any sheet other than Palette shows the clock sheet.
  if (sheet == Sheet::Palette) {
    palette_sheet(ui, id, handles, view, labels, pal);
  } else {
    clock_sheet(ui, id, handles, view, labels, pal);
  }
}

}  // namespace bkl_ui::sticker_sheets
