#pragma once
// The reminder sheet's date arithmetic: a custom draft (day, hour, minute) and the clock-time
// presets, all in the machine's local time zone.
#include <cstdint>

#include "bkl_core/datetime.hpp"

namespace bkl_ui::sticker_chrome {

using bkl_core::datetime::LocalDateTime;

struct DueDraft {
  int64_t day_offset{0};  // days from today's local date
  uint32_t hour{0};
  uint32_t minute{0};
  bool operator==(const DueDraft&) const = default;

  // The next half hour after now + 1 h.
  static DueDraft default_from(const LocalDateTime& now);
  // A reminder on a later day gives offset 1; today or earlier gives 0.
  static DueDraft from_due(const LocalDateTime& due, const LocalDateTime& now);
};

enum class DuePreset : uint8_t { Evening = 0, TomorrowMorning = 1, NextMonday = 2 };

// The instant a draft stands for; now when the time is invalid or skipped by a clock change,
// the earlier instant when it is repeated.
LocalDateTime draft_due(const DueDraft& draft, const LocalDateTime& now);
// The instant of a preset; now when its local time is skipped or repeated.
LocalDateTime preset_due_at(DuePreset preset, const LocalDateTime& now);

}  // namespace bkl_ui::sticker_chrome
