/*
 * Formats a due reminder's notification body: alarm clock, zero-padded month-day and hour:minute,
 * and a repeat mark.
 */
#include "bkl_app/reminders/notify_text.hpp"

#include <fmt/core.h>

namespace bkl_app::notify_text {

std::string due_notify_body(const bkl_core::datetime::LocalDateTime& due, const std::optional<std::string>& repeat,
                            const bkl_ui::i18n::I18n& i18n) {
  std::string mark;
  // Any other rule, or none, adds no mark.
  if (repeat == "daily") {
    mark = " \u21BB " + i18n.tr("repeat-daily");
  } else if (repeat == "weekly") {
    mark = " \u21BB " + i18n.tr("repeat-weekly");
  }
  auto c = due.civil();
  return fmt::format("\u23F0 {:02}-{:02} {:02}:{:02}{}", c.month, c.day, c.hour, c.minute, mark);
}

}  // namespace bkl_app::notify_text
