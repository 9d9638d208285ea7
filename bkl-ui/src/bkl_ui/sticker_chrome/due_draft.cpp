/*
 * Converts between a reminder's local due instant and an editable draft of day offset, hour and
 * minute, and computes the preset due instants. Inputs go through local first, so day numbers and
 * clock fields come from from_unix_local. A target day plus a clock time is then handed to
 * LocalZone::resolve, and the kind of result decides whether the instant or now is returned.
 */
#include "bkl_ui/sticker_chrome/due_draft.hpp"

namespace bkl_ui::sticker_chrome {

namespace {

using namespace bkl_core::datetime;

// Rebuilds the value from its instant alone, so local_days and civil come from the local
// conversion.
LocalDateTime local(const LocalDateTime& v) { return LocalDateTime::from_unix_local(v.unix_secs, v.nanos); }

Civil civil_at(int64_t days, unsigned hour, unsigned minute) {
  Civil c;
  civil_from_days(days, c.year, c.month, c.day);
  c.hour = hour;
  c.minute = minute;
  return c;
}

}  // namespace

DueDraft DueDraft::default_from(const LocalDateTime& now_in) {
  LocalDateTime now = local(now_in);
  LocalDateTime t = LocalDateTime::from_unix_local(now.unix_secs + 3'600, now.nanos);
  Civil c = t.civil();
  DueDraft d;
  d.day_offset = t.local_days() - now.local_days();
  // Example: now 14:10 gives t 15:10 and a draft of 15:30 today. Now 22:45 gives t 23:45, so the
  // hour wraps to 0 and the 23 check adds a day: 00:00 tomorrow.
  if (c.minute < 30) {
    d.hour = c.hour;
    d.minute = 30;
  } else {
    d.hour = (c.hour + 1) % 24;
    d.minute = 0;
    if (c.hour == 23) d.day_offset += 1;
  }
  return d;
}

DueDraft DueDraft::from_due(const LocalDateTime& due_in, const LocalDateTime& now_in) {
  LocalDateTime due = local(due_in), now = local(now_in);
  Civil c = due.civil();
  // A due two or more days ahead also gives offset 1, so only its clock time survives.
  return {due.local_days() >= now.local_days() + 1 ? 1 : 0, c.hour, c.minute};
}

LocalDateTime draft_due(const DueDraft& draft, const LocalDateTime& now) {
  if (draft.hour > 23 || draft.minute > 59) return now;
  int64_t day = local(now).local_days() + draft.day_offset;
  LocalResolution r = LocalZone::resolve(civil_at(day, draft.hour, draft.minute));
  if (r.kind == LocalResolution::Kind::None) return now;
  return r.earliest;
}

LocalDateTime preset_due_at(DuePreset preset, const LocalDateTime& now_in) {
  LocalDateTime now = local(now_in);
  int64_t today = now.local_days();
  int64_t day = today;
  unsigned hour = 9;
  switch (preset) {
    case DuePreset::Evening:
      hour = 18;
      day = today + (now.civil().hour >= 18 ? 1 : 0);
      break;
    case DuePreset::TomorrowMorning: day = today + 1; break;
    case DuePreset::NextMonday: {
      unsigned mon0 = (now.weekday() + 6) % 7;  // Monday 0 .. Sunday 6
      // Example: a Wednesday gives mon0 2 and today + 5, while a Monday gives today + 7, never
      // today.
      day = today + (mon0 == 0 ? 7 : 7 - mon0);
      break;
    }
  }
  LocalResolution r = LocalZone::resolve(civil_at(day, hour, 0));
  if (r.kind != LocalResolution::Kind::Single) return now_in;
  return r.earliest;
}

}  // namespace bkl_ui::sticker_chrome
