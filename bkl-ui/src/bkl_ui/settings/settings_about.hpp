#pragma once
// Pure pieces of the Shortcuts and About sections.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace bkl_ui::settings_window {

// A cheat-sheet line split at its first EM SPACE into keys and description; none without one.
std::optional<std::pair<std::string, std::string>> split_hotkey_line(std::string_view line);
// The group a shortcut's keys belong to in the Shortcuts section: the global hotkeys, the quick
// add window's Enter and Esc, or the keys inside a note (Ctrl+..., Tab).
enum class ShortcutGroup : uint8_t { Global, QuickAdd, Note };
ShortcutGroup shortcut_group(std::string_view keys);
// The whole percentage of a download, at most 100; none while the total is unknown or 0.
std::optional<uint64_t> download_percent(std::optional<uint64_t> total, uint64_t received);

}  // namespace bkl_ui::settings_window
