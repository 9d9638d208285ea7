#pragma once
// The translated texts of the sticker windows, looked up once per frame, and the due-time texts
// for chips, rows and the reminder sheet.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "bkl_core/datetime.hpp"

namespace bkl_ui::sticker_chrome {

using bkl_core::datetime::LocalDateTime;

// Templates hold a bare "{t}" (a time text) or "{n}" (a number) where the value goes.
struct StickerLabels {
  std::string tip_pin{};
  std::string tip_unpin{};
  std::string follow_spaces_tip{};
  std::string tip_close{};
  std::string tip_delete{};
  std::string tip_done{};
  std::string tip_undone{};
  std::string tip_remind{};
  std::string tip_color{};
  std::string delete_arm{};
  std::string sheet_color{};
  std::string sheet_remind{};
  std::string due_clear_short{};
  std::string due_clear{};
  std::string due_custom{};
  std::string due_set{};
  std::string due_preview_future{};
  std::string due_preview_past{};
  std::string due_bar_set{};
  std::string due_overdue{};
  std::string due_abs_today{};
  std::string due_abs_tomorrow{};
  std::string repeat_label{};
  std::string repeat_none{};
  std::string repeat_daily{};
  std::string repeat_weekly{};
  std::string undo{};
  std::string due_toast_set{};
  std::string due_toast_clear{};
  std::string due_day_today{};
  std::string due_day_tomorrow{};
  std::array<std::string, 7> weekdays{};  // Monday first
  std::string weekday_next{};
  std::string due_in_min{};
  std::string due_in_hours{};
  std::string due_in_days{};
  std::string err_banner{};
  std::string sticky_placeholder{};
  std::string sticky_unread{};
  std::string sticky_too_large{};
  std::string sticky_cut{};  // holds "{line}", "{lines}" and "{size}"
  std::string sticky_title_placeholder{};

  static StickerLabels for_locale(std::string_view lang);

  // "Today 09:00", "Tomorrow 09:00" or "03-04 09:00", by local dates.
  std::string fmt_abs_due(const LocalDateTime& due, const LocalDateTime& now) const;
  // A short text relative to now: overdue, in minutes, in hours, tomorrow, a weekday or a date.
  std::string due_chip_text(const LocalDateTime& now, const LocalDateTime& due) const;
  // Where the shown start of a note too large to edit ends: the last line shown, of how many,
  // and how much of the note is not shown.
  std::string cut_text(uint64_t line, uint64_t lines, uint64_t hidden_bytes) const;
};

// A count with its thousands grouped: "396,116".
std::string grouped(uint64_t n);
// A size in bytes as a reader takes it in: "900 bytes", "522 KB", "19.9 MB", "2.1 GB".
std::string size_text(uint64_t bytes);

// Replaces every "{t}" with the time text.
std::string fill_t(std::string_view tmpl, std::string_view t);
// Replaces every "{n}" with the number in decimal.
std::string fill_n(std::string_view tmpl, uint64_t n);

// "%H:%M" and "%m-%d %H:%M" of a value's own local reading.
std::string hh_mm(const LocalDateTime& v);
std::string mm_dd_hh_mm(const LocalDateTime& v);
// ISO week-numbering year and week of a day count since 1970-01-01.
std::pair<int64_t, unsigned> iso_week(int64_t days);

}  // namespace bkl_ui::sticker_chrome
