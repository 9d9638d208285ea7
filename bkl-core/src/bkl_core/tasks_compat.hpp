#pragma once
// Due-date and repeat markers at the end of a title line, in the emoji form that task-list
// tools read: "Buy milk 📅 2024-03-05 🔁 every week".
#include <optional>
#include <string>
#include <string_view>

#include "bkl_core/datetime.hpp"

namespace bkl_core::tasks_compat {

// The title without its trailing markers, with the markers for `due` and `repeat` appended.
std::string apply_tasks_markers(std::string_view title, const std::optional<datetime::LocalDateTime>& due,
                                const std::optional<std::string>& repeat);

// The title without its trailing markers (and trailing white space); a view into `title`.
std::string_view strip_tasks_markers(std::string_view title);

}  // namespace bkl_core::tasks_compat
