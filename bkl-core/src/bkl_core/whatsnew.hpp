#pragma once
// The per-vault version marker that tells an upgrade apart from a first start, and the
// release-note items of the running version.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_core/result.hpp"

namespace bkl_core::whatsnew {

namespace fs = std::filesystem;

// One release-note line in the three interface languages.
struct WhatsNewItem {
  std::string_view en;
  std::string_view zh_hans;
  std::string_view zh_hant;

  // The text for a language tag: "zh-Hant"/"zh-TW" prefixes give Traditional, other "zh"
  // prefixes Simplified, anything else English (prefixes compared case-sensitively).
  std::string_view text_for(std::string_view language_tag) const;
};

extern const std::array<WhatsNewItem, 5> ITEMS_0_3_0;

// The marker ".brisklet/last-version", trimmed; none when unreadable or blank.
std::optional<std::string> read_last_version(const fs::path& vault);
[[nodiscard]] Status write_last_version(const fs::path& vault, std::string_view version);

// True only for an upgrade from a recorded, parsable older version.
bool should_show_whats_new(const std::optional<std::string>& last, std::string_view current);

// What a start does with the marker: whether the what's-new note is due, and the version the
// marker is to hold (none when it holds `current` already). The write is left to the caller,
// which may do it on another thread: each write ends with an `fsync`.
struct StartCheck {
  bool show{false};
  std::optional<std::string> record{};
};
StartCheck check(const fs::path& vault, std::string_view current);

// Decides whether the what's-new note is due and records `current` when the marker differs.
bool check_and_record(const fs::path& vault, std::string_view current);

}  // namespace bkl_core::whatsnew
