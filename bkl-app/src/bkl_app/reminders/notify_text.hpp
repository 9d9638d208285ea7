#pragma once
// The body of the notification that announces a due reminder.
#include <optional>
#include <string>
#include <string_view>

#include "bkl_core/datetime.hpp"
#include "bkl_ui/i18n.hpp"

namespace bkl_app::notify_text {

// "⏰ 03-14 18:00", then " ↻ " and the translated rule for a daily or weekly repeat; the time is
// read at the due time's own offset.
std::string due_notify_body(const bkl_core::datetime::LocalDateTime& due, const std::optional<std::string>& repeat,
                            const bkl_ui::i18n::I18n& i18n);

}  // namespace bkl_app::notify_text
