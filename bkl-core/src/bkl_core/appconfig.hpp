#pragma once
// The per-user configuration "app.json" in the configuration root: the current vault, the
// daily-note heading and up to five recent vaults, newest first.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_core::appconfig {

constexpr std::size_t MAX_RECENT_VAULTS = 5;

struct AppConfig {
  std::optional<std::filesystem::path> vault{};
  std::string daily_heading{};
  std::vector<std::filesystem::path> recent_vaults{};

  bool operator==(const AppConfig&) const = default;

  // The configuration root joined with "app.json".
  static std::filesystem::path default_path();
  // Never fails: a missing, unreadable or unparsable file gives the defaults silently.
  static AppConfig load(const std::filesystem::path& file);
  // Fails without writing when a path is not valid UTF-8.
  [[nodiscard]] Status save(const std::filesystem::path& file) const;
  // Moves the vault to the front, dropping equal entries, and keeps at most five.
  void push_recent_vault(const std::filesystem::path& vault);
};

// Equal when the component sequences are equal: repeated separators, a trailing separator and
// "." components (except a leading one) make no difference; "..", a leading "." and letter case
// do.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

[[nodiscard]] Result<AppConfig> parse_app_config(std::string_view text);
[[nodiscard]] Result<std::string> to_json(const AppConfig& config);

}  // namespace bkl_core::appconfig
