#pragma once
// Localisation: one compiled-in message catalogue per interface language (English,
// Simplified and Traditional Chinese) and the handle that translates message keys.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bkl_core/result.hpp"
#include "bkl_ui/fluent.hpp"

namespace bkl_ui::i18n {

using Args = fluent::Args;

struct I18n {
  std::string lang{"en"};

  // "zh-Hant" for tags starting with zh-hant, zh-tw, zh-hk or zh-mo (any case); "zh-Hans" for
  // any other tag starting with zh; "en" otherwise.
  static I18n for_locale(std::string_view tag);
  // From the system's locale; POSIX names (zh_TW.UTF-8) are turned into language tags first.
  static I18n detect();

  // The message in this handle's language, else in English, else the "Unknown localization
  // key" text. Placeable values keep their isolation marks.
  std::string tr(std::string_view key) const;
  std::string tr(std::string_view key, const Args& args) const;
};

// Three parsed catalogues, one per language; English is the fallback.
struct Locales {
  std::unordered_map<std::string, fluent::Pattern> en{};
  std::unordered_map<std::string, fluent::Pattern> zh_hans{};
  std::unordered_map<std::string, fluent::Pattern> zh_hant{};

  [[nodiscard]] static bkl_core::Result<Locales> from_sources(std::string_view en, std::string_view zh_hans,
                                                std::string_view zh_hant);
  // The key in the language of the tag (parsed as a language identifier; one that does not
  // parse counts as English), else in English, else the "Unknown localization key" text.
  std::string tr(std::string_view lang, std::string_view key, const Args* args) const;
};

// The loader of the compiled-in catalogues: built once on first use, read-only after.
const Locales& LOCALES();

// The catalogue texts as compiled into the program, by language tag ("en", "zh-Hans",
// "zh-Hant"); empty for any other tag.
std::string_view catalogue_source(std::string_view lang);

// The language tag of a POSIX locale name ("zh_TW.UTF-8@x" -> "zh-TW"); none for "C",
// "POSIX" and empty names.
std::optional<std::string> posix_locale_tag(std::string_view locale);

// A system error as the user reads it: a text that ends in an error of the system ("No such file
// or directory (os error 2)", a path or other words before it) says the common errors (no such
// file, permission denied, not permitted, read-only, disk full, not a folder, is a folder,
// already exists, name too long, input/output error, network unreachable, connection refused)
// in the user's language, whatever stands before them kept; any other text is returned as it is,
// in the system's words.
std::string os_words(const I18n& i, std::string_view text);
// The words alone ("No such file or directory", without the number) of one of those common errors
// in the user's language; none for any other error.
std::optional<std::string> common_os_words(const I18n& i, int code);

// A failure told to the user: the catalogue's message `key`, followed for an error of the system
// (an errno) by its words (os_words) in parentheses. The text of any other error is the
// program's own, for the log, and is not shown.
std::string failure(const I18n& i, std::string_view key, const bkl_core::Error& e);

// Removes every U+2068 and U+2069, for texts drawn in the GUI.
std::string strip_bidi_isolate(std::string_view text);

Args count_args(uint64_t n);
Args count2_args(uint64_t n, uint64_t m);
Args count3_args(uint64_t n, uint64_t a, uint64_t m);
Args hotkey_args(std::string_view hotkey);
Args reason_args(std::string_view reason);
Args path_reason_args(std::string_view path, std::string_view reason);
Args welcome_args(std::string_view hotkey);
Args whatsnew_args(std::string_view version);
Args n_template_args();
Args t_template_args();

}  // namespace bkl_ui::i18n
