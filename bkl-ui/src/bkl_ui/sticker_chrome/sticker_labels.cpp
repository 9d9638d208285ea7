/*
 * Builds the translated sticker texts once per locale and turns numbers, sizes and due times into
 * the short texts the sticker chrome shows. for_locale fills each field from the i18n catalogue.
 * Fields that take a value keep a bare placeholder, which fill_t, fill_n and cut_text replace
 * later. due_chip_text chooses a form by seconds left and by the difference in local days. It
 * builds on fmt_abs_due, the hh_mm and mm_dd_hh_mm formatters and iso_week, which decides between
 * a plain weekday and the "next" form.
 */
#include "bkl_ui/sticker_chrome/sticker_labels.hpp"

#include <fmt/format.h>

#include "bkl_core/utf8.hpp"
#include "bkl_ui/i18n.hpp"

namespace bkl_ui::sticker_chrome {

namespace {

using namespace bkl_core::datetime;

}  // namespace

using bkl_core::utf8::replace_all;

std::string fill_t(std::string_view tmpl, std::string_view t) { return replace_all(tmpl, "{t}", t); }
std::string fill_n(std::string_view tmpl, uint64_t n) { return replace_all(tmpl, "{n}", std::to_string(n)); }

// Puts a comma before each digit whose distance from the end is a multiple of three, never before
// the first: for 1234 the size is 4, at i = 1 (4 − 1) % 3 == 0, giving "1,234"; numbers under 1000
// come back unchanged.
std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Uses 1024-based units. A byte count under 1024 is shown whole, e.g. "1023 bytes". KB has no
// decimals and rounds, so 1,048,575 bytes (just under a MB) reads "1024 KB".
std::string size_text(uint64_t bytes) {
  constexpr double KB = 1024, MB = KB * 1024, GB = MB * 1024;
  const auto b = double(bytes);
  if (b < KB) return fmt::format("{} bytes", bytes);
  if (b < MB) return fmt::format("{:.0f} KB", b / KB);
  if (b < GB) return fmt::format("{:.1f} MB", b / MB);
  return fmt::format("{:.1f} GB", b / GB);
}

// Each count is grouped with commas and the hidden part is rendered by size_text. The inserted
// values hold no braces, so one replacement cannot create a placeholder for the next.
std::string StickerLabels::cut_text(uint64_t line, uint64_t lines, uint64_t hidden_bytes) const {
  std::string out = replace_all(sticky_cut, "{lines}", grouped(lines));
  out = replace_all(out, "{line}", grouped(line));
  return replace_all(out, "{size}", size_text(hidden_bytes));
}

std::string hh_mm(const LocalDateTime& v) {
  Civil c = v.civil();
  return fmt::format("{:02}:{:02}", c.hour, c.minute);
}

std::string mm_dd_hh_mm(const LocalDateTime& v) {
  Civil c = v.civil();
  return fmt::format("{:02}-{:02} {:02}:{:02}", c.month, c.day, c.hour, c.minute);
}

// days counts from 1970-01-01, and weekday_from_days numbers Sunday 0. The returned pair compares
// as (year, week), which due_chip_text uses to test whether two days fall in the same ISO week.
std::pair<int64_t, unsigned> iso_week(int64_t days) {
  // The week belongs to the year of its Thursday.
  unsigned wd = weekday_from_days(days);  // 0 = Sunday
  unsigned iso_wd = wd == 0 ? 7 : wd;     // 1 = Monday .. 7 = Sunday
  // Steps to the Thursday of the same Monday-to-Sunday week: a Monday (1) moves 3 days forward, a
  // Sunday (7) moves 3 days back.
  int64_t thursday = days + 4 - int64_t(iso_wd);
  int64_t y;
  unsigned m, d;
  civil_from_days(thursday, y, m, d);
  int64_t jan1 = days_from_civil(y, 1, 1);
  // Weeks count from the Thursday's own year. If a late-December Monday's Thursday is the second
  // day of the next year, thursday − jan1 = 1 and 1 / 7 + 1 = 1, so that Monday is week 1 of the
  // next year.
  return {y, unsigned((thursday - jan1) / 7 + 1)};
}

StickerLabels StickerLabels::for_locale(std::string_view lang) {
  auto i18n = i18n::I18n::for_locale(lang);
  // tr returns plain texts. tt and tn pass the t and n template arguments and strip bidi isolates,
  // so each template keeps its bare placeholder for fill_t or fill_n.
  auto tr = [&](std::string_view key) { return i18n.tr(key); };
  auto tt = [&](std::string_view key) { return i18n::strip_bidi_isolate(i18n.tr(key, i18n::t_template_args())); };
  auto tn = [&](std::string_view key) { return i18n::strip_bidi_isolate(i18n.tr(key, i18n::n_template_args())); };
  StickerLabels l;
  l.tip_pin = tr("tip-pin");
  l.tip_unpin = tr("tip-unpin");
  l.follow_spaces_tip = tr("follow-spaces-tip");
  l.tip_close = tr("tip-close");
  l.tip_delete = tr("tip-delete");
  l.tip_done = tr("tip-done");
  l.tip_undone = tr("tip-done");
  l.tip_remind = tr("tip-remind");
  l.tip_color = tr("tip-color");
  l.delete_arm = tr("delete-arm");
  l.sheet_color = tr("sheet-color");
  l.sheet_remind = tr("sheet-remind");
  l.due_clear_short = tr("due-clear-short");
  l.due_clear = tr("due-clear");
  l.due_custom = tr("due-custom");
  l.due_set = tr("due-set");
  l.due_preview_future = tt("due-preview-future");
  l.due_preview_past = tt("due-preview-past");
  l.due_bar_set = tt("due-bar-set");
  l.due_overdue = tr("due-overdue");
  l.due_abs_today = tt("due-abs-today");
  l.due_abs_tomorrow = tt("due-abs-tomorrow");
  l.repeat_label = tr("repeat-label");
  l.repeat_none = tr("repeat-none");
  l.repeat_daily = tr("repeat-daily");
  l.repeat_weekly = tr("repeat-weekly");
  l.undo = tr("undo");
  l.due_toast_set = tt("due-toast-set");
  l.due_toast_clear = tr("due-toast-clear");
  l.due_day_today = tr("due-day-today");
  l.due_day_tomorrow = tr("due-day-tomorrow");
  // Monday first, so weekdays[0] is Monday; due_chip_text maps its Sunday-0 weekday onto this
  // order.
  static constexpr std::array<std::string_view, 7> DAYS{"rel-mon", "rel-tue", "rel-wed", "rel-thu",
                                                        "rel-fri", "rel-sat", "rel-sun"};
  for (size_t i = 0; i < 7; ++i) l.weekdays[i] = tr(DAYS[i]);
  l.weekday_next = tr("weekday-next");
  l.due_in_min = tn("due-in-min");
  l.due_in_hours = tn("due-in-hours");
  l.due_in_days = tn("due-in-days");
  l.err_banner = tr("err-banner");
  l.sticky_placeholder = tr("sticky-placeholder");
  l.sticky_unread = tr("sticky-unread");
  l.sticky_too_large = tr("sticky-too-large");
  // The arguments give back their own placeholders as values, so the stored template still holds
  // "{line}", "{lines}" and "{size}" for cut_text.
  l.sticky_cut = i18n::strip_bidi_isolate(
      i18n.tr("sticky-cut", i18n::Args{{"line", "{line}"}, {"lines", "{lines}"}, {"size", "{size}"}}));
  l.sticky_title_placeholder = tr("sticky-title-placeholder");
  return l;
}

std::string StickerLabels::fmt_abs_due(const LocalDateTime& due, const LocalDateTime& now) const {
  // Compares local calendar days, not elapsed time: 23:50 today to 00:10 tomorrow is 1 day apart
  // although only 20 minutes separate them. Any difference other than 0 or 1, including a past
  // day, gives the month-day form.
  int64_t days = due.local_days() - now.local_days();
  if (days == 0) return fill_t(due_abs_today, hh_mm(due));
  if (days == 1) return fill_t(due_abs_tomorrow, hh_mm(due));
  return mm_dd_hh_mm(due);
}

std::string StickerLabels::due_chip_text(const LocalDateTime& now, const LocalDateTime& due) const {
  // The not-before test also makes a due time equal to now read as overdue.
  if (!now.before(due)) return due_overdue;
  // Whole seconds, truncated toward zero.
  int64_t s = (due.unix_nanos() - now.unix_nanos()) / 1'000'000'000;
  // The minute count is at least 1, so 30 s left shows 1 minute and 3,599 s shows 59.
  if (s <= 3'599) return fill_n(due_in_min, uint64_t(std::max<int64_t>(1, s / 60)));
  int64_t k = due.local_days() - now.local_days();
  // Reached only with an hour or more left. Hours truncate, so 3 h 59 min on the same local day
  // shows 3.
  if (k == 0) return fill_n(due_in_hours, uint64_t(s / 3'600));
  // Since due is after now, k cannot be negative here and k == 0 was handled above, so this branch
  // only covers tomorrow.
  if (k <= 1) return fmt_abs_due(due, now);
  if (k >= 8) return mm_dd_hh_mm(due);
  // Two to seven local days ahead. If the due day falls in a later ISO week than today, the
  // weekday gets the "next" prefix; e.g. now on a Friday and due on Tuesday gives weekday_next,
  // then the Tuesday name and the time.
  unsigned wd = due.weekday();  // 0 = Sunday
  const std::string& w = weekdays[wd == 0 ? 6 : wd - 1];
  std::string t = hh_mm(due);
  if (iso_week(due.local_days()) == iso_week(now.local_days())) return w + " " + t;
  return weekday_next + " " + w + " " + t;
}

}  // namespace bkl_ui::sticker_chrome
