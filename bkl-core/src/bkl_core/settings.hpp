#pragma once
// The per-vault preferences: ".brisklet/settings.json", read always successfully (falling back
// to defaults) and written clamped and atomically.
#include <filesystem>
#include <optional>
#include <string>

#include "bkl_core/result.hpp"

namespace bkl_core::settings {

constexpr float DEFAULT_UNFOCUSED_ALPHA = 0.97f;

struct Settings {
  float sticky_unfocused_alpha{DEFAULT_UNFOCUSED_ALPHA};
  bool filename_date_prefix{false};
  bool calendar_sync_enabled{false};
  bool reminders_sync_enabled{false};
  bool daily_append{false};
  bool noshare{true};
  std::string theme{"paper"};
  bool git_history{true};
  bool check_updates{true};
  std::optional<std::string> language{};

  bool operator==(const Settings&) const = default;

  // Never fails: a missing or unreadable file gives the defaults silently; a damaged one gives
  // the defaults and is reported on standard error and in the diagnostic log.
  static Settings load(const std::filesystem::path& vault);
  // Writes a clamped copy. A damaged file about to be replaced is first kept as
  // "settings.json.bad", so hand edits are never lost to a one-key save.
  [[nodiscard]] Status save(const std::filesystem::path& vault) const;
};

// Keeps exactly "en", "zh-Hans" or "zh-Hant".
std::optional<std::string> clamp_language(const std::optional<std::string>& tag);

// The file path inside a vault.
std::filesystem::path settings_path(const std::filesystem::path& vault);
// Parses the file text; the error names the problem with its line and column.
[[nodiscard]] Result<Settings> parse_settings(std::string_view text);
// The exact bytes `save` writes for these settings (clamping included).
[[nodiscard]] Result<std::string> to_json(const Settings& s);

}  // namespace bkl_core::settings
