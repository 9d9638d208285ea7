#pragma once
// Pure pieces of the Shortcuts and About sections.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace bkl_ui::settings_window {

// A cheat-sheet line split at its first EM SPACE into keys and description; none without one.
std::optional<std::pair<std::string, std::string>> split_hotkey_line(std::string_view line);

}  // namespace bkl_ui::settings_window
