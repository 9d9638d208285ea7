/*
 * Loads the three compiled-in Fluent catalogues once, picks one by language and formats messages
 * from it. English is the fallback for unknown languages and for missing keys. I18n::detect turns
 * the POSIX locale variables into "en", "zh-Hans" or "zh-Hant", and I18n::tr hands that tag to the
 * process-wide LOCALES(), whose tr canonicalises it and formats the pattern. The remaining helpers
 * turn system error numbers into catalogue words, strip the isolation marks that format inserts,
 * and build the argument maps for particular messages.
 */
#include "bkl_ui/i18n.hpp"
#include "bkl_core/trace.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <fmt/core.h>

namespace bkl_ui::i18n {

namespace embedded {
// Defined in the file generated from locales/*.ftl at build time.
extern const std::string_view EN;
extern const std::string_view ZH_HANS;
extern const std::string_view ZH_HANT;
}  // namespace embedded

namespace {

// Only `text` is lowercased (ASCII), so `prefix_lower` must already be in lower case.
bool starts_with_ci(std::string_view text, std::string_view prefix_lower) {
  if (text.size() < prefix_lower.size()) return false;
  for (size_t i = 0; i < prefix_lower.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix_lower[i]) return false;
  }
  return true;
}

// Errors are prefixed with the catalogue tag. When an id repeats, emplace keeps the first message.
[[nodiscard]] bkl_core::Result<std::unordered_map<std::string, fluent::Pattern>> load_bundle(std::string_view tag,
                                                                            std::string_view source) {
  auto parsed = fluent::parse(source);
  if (!parsed) return bkl_core::fail(fmt::format("catalogue {}: {}", tag, parsed.error().text));
  std::unordered_map<std::string, fluent::Pattern> b;
  for (auto& m : *parsed) b.emplace(std::move(m.id), std::move(m.value));
  return b;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
// These helpers return true for an empty string; callers check sizes separately.
bool all_alpha(std::string_view s) {
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}
bool all_digit(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
bool all_alnum(std::string_view s) { 
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Language identifier (language[-script][-region][-variant]*), canonically cased; none when
// the tag does not parse.
std::optional<std::string> canonical_language_id(std::string_view tag) {
  // Splits on '-' and '_'. `parts` always has at least one element, possibly empty, so parts[0]
  // exists.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= tag.size(); ++i) {
    if (i == tag.size() || tag[i] == '-' || tag[i] == '_') {
      parts.push_back(tag.substr(start, i - start));
      start = i + 1;
    }
  }
  size_t i = 0;
  std::string out;
  auto lang = parts[i];
  // The language subtag must be 2 to 3 or 5 to 8 letters and is lowercased.
  if (!all_alpha(lang) || lang.size() < 2 || lang.size() > 8 || lang.size() == 4) return std::nullopt;
  for (char c : lang) out += ascii_lower(c);
  ++i;
  // An optional 4-letter script is title-cased, then an optional region of two letters or three
  // digits is upper-cased, so "ZH_hant_tw" becomes "zh-Hant-TW".
  if (i < parts.size() && parts[i].size() == 4 && all_alpha(parts[i])) {
    out += '-';
    out += ascii_upper(parts[i][0]);
    for (char c : parts[i].substr(1)) out += ascii_lower(c);
    ++i;
  }
  if (i < parts.size() && ((parts[i].size() == 2 && all_alpha(parts[i])) || (parts[i].size() == 3 && all_digit(parts[i])))) {
    out += '-';
    for (char c : parts[i]) out += ascii_upper(c);
    ++i;
  }
  // Every remaining part must be a variant: 5 to 8 alphanumerics, or 4 starting with a digit. The
  // empty part left by a trailing "-" fails here, so "en-" gives none.
  for (; i < parts.size(); ++i) {
    auto v = parts[i];
    bool ok = all_alnum(v) && ((v.size() >= 5 && v.size() <= 8) || (v.size() == 4 && v[0] >= '0' && v[0] <= '9'));
    if (!ok) return std::nullopt;
    out += '-';
    for (char c : v) out += ascii_lower(c);
  }
  return out;
}

}  // namespace

bkl_core::Result<Locales> Locales::from_sources(std::string_view en, std::string_view zh_hans,
                                                std::string_view zh_hant) {
  Locales l;
  l.en = BKL_TRY(load_bundle("en", en));
  l.zh_hans = BKL_TRY(load_bundle("zh-Hans", zh_hans));
  l.zh_hant = BKL_TRY(load_bundle("zh-Hant", zh_hant));
  return l;
}

std::string Locales::tr(std::string_view lang, std::string_view key, const Args* args) const {
  // Only a canonical id of exactly "zh-Hans" or "zh-Hant" selects those catalogues. Anything else,
  // including an unparseable tag or one with a region such as "zh-Hant-TW", uses English.
  auto canonical = canonical_language_id(lang);
  const auto* bundle = &en;
  if (canonical == "zh-Hans") bundle = &zh_hans;
  if (canonical == "zh-Hant") bundle = &zh_hant;
  std::string k(key);
  auto it = bundle->find(k);
  // A key missing from the chosen catalogue falls back to English. A key missing from both returns
  // a visible error text instead.
  if (it == bundle->end()) {
    it = en.find(k);
    if (it == en.end()) return fmt::format("Unknown localization key: \"{}\"", key);
  }
  return fluent::format(it->second, args);
}

const Locales& LOCALES() {
  // Built on the first call. C++ initialises a function-local static once, even with concurrent
  // callers.
  static const Locales locales = [] {
    auto l = Locales::from_sources(embedded::EN, embedded::ZH_HANS, embedded::ZH_HANT);
    if (!l) {
      // The catalogues are compiled in and checked by the tests: a broken one is a build defect.
      bkl_core::trace::err_c("bkl: message catalogue failed to parse: %s\n", l.error().text.c_str());
      std::abort();
    }
    return std::move(*l);
  }();
  return locales;
}

// Matches exact tags without canonicalising; any other tag gives an empty view.
std::string_view catalogue_source(std::string_view lang) {
  if (lang == "en") return embedded::EN;
  if (lang == "zh-Hans") return embedded::ZH_HANS;
  if (lang == "zh-Hant") return embedded::ZH_HANT;
  return {};
}

I18n I18n::for_locale(std::string_view tag) {
  // The traditional prefixes are checked first because each of them also starts with "zh". Case is
  // ignored but '_' is not, so callers pass tags already converted, as posix_locale_tag produces
  // them.
  for (std::string_view p : {"zh-hant", "zh-tw", "zh-hk", "zh-mo"}) {
    if (starts_with_ci(tag, p)) return I18n{"zh-Hant"};
  }
  if (starts_with_ci(tag, "zh")) return I18n{"zh-Hans"};
  return I18n{"en"};
}

// "zh_TW.UTF-8@euro" becomes "zh-TW": the codeset and modifier are cut off and '_' becomes '-'. C
// and POSIX name no language.
std::optional<std::string> posix_locale_tag(std::string_view locale) {
  size_t cut = locale.find_first_of(".@");
  std::string_view name = locale.substr(0, cut);
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

I18n I18n::detect() {
  // The variables in the order the C library consults them for messages.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // The first set, non-empty variable decides alone, so LC_ALL=C gives English even when LANG
    // names Chinese.
    const char* value = std::getenv(var);
    if (value == nullptr || *value == '\0') continue;
    auto tag = posix_locale_tag(value);
    if (!tag) return I18n{"en"};
    return for_locale(*tag);
  }
  return I18n{"en"};
}

std::string I18n::tr(std::string_view key) const { return LOCALES().tr(lang, key, nullptr); }
std::string I18n::tr(std::string_view key, const Args& args) const { return LOCALES().tr(lang, key, &args); }

std::string strip_bidi_isolate(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // U+2068 and U+2069 are E2 81 A8 and E2 81 A9.
    if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x81' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // Both marks are three bytes long. Other bytes, including other E2 sequences, are copied one
      // at a time.
      i += 3;
      continue;
    }
    out += text[i++];
  }
  return out;
}

namespace {

// The catalogue's words for the common errors of the system.
std::optional<std::string_view> os_error_key(int code) {
  switch (code) {
    case ENOENT: return "os-no-such-file";
    case EACCES: return "os-permission-denied";
    case EPERM: return "os-not-permitted";
    case EROFS: return "os-read-only";
    case ENOSPC: return "os-no-space";
    case ENOTDIR: return "os-not-a-folder";
    case EISDIR: return "os-is-a-folder";
    case EEXIST: return "os-already-exists";
    case ENAMETOOLONG: return "os-name-too-long";
    case EIO: return "os-io-error";
    case ENETUNREACH: return "os-network-unreachable";
    case ECONNREFUSED: return "os-connection-refused";
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> common_os_words(const I18n& i, int code) {
  const auto key = os_error_key(code);
  if (!key) return std::nullopt;
  // Isolation marks are stripped so the words can be placed into another message as plain text.
  return strip_bidi_isolate(i.tr(*key));
}

std::string os_words(const I18n& i, std::string_view text) {
  // The number of the error the text ends with, as bkl_core::Error::io writes it.
  constexpr std::string_view MARK = " (os error ";
  // A text ending in " (os error 13)" yields code 13. The ')' must be the last character and the
  // digits must parse completely; otherwise the text is returned unchanged.
  const size_t at = text.rfind(MARK);
  if (at == std::string_view::npos || !text.ends_with(")")) return std::string(text);
  const std::string_view digits = text.substr(at + MARK.size(), text.size() - 1 - at - MARK.size());
  int code = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::string(text);
  const auto words = common_os_words(i, code);
  const std::string system = bkl_core::Error::io(code).text;
  // Rewrites only when the catalogue has words for the code and the text ends with exactly what
  // Error::io produces for it. That suffix is then replaced by the "os-error-words" message, and
  // the text before it is kept.
  if (!words || !text.ends_with(system)) return std::string(text);
  const std::string_view before = text.substr(0, text.size() - system.size());
  return std::string(before) +
         strip_bidi_isolate(i.tr("os-error-words", Args{{"words", *words}, {"code", std::to_string(code)}}));
}

std::string failure(const I18n& i, std::string_view key, const bkl_core::Error& e) {
  // Without a system error number only the key's message is shown; otherwise it is joined with the
  // rewritten error text through "failure-os-words".
  if (e.os_code == 0) return i.tr(key);
  return i.tr("failure-os-words", Args{{"what", i.tr(key)}, {"os", os_words(i, e.text)}});
}

// Numbers are passed as decimal text, which the plural rule in write_expr reads when choosing a
// variant.
Args count_args(uint64_t n) { return Args{{"n", std::to_string(n)}}; }
Args count2_args(uint64_t n, uint64_t m) { return Args{{"n", std::to_string(n)}, {"m", std::to_string(m)}}; }
Args count3_args(uint64_t n, uint64_t a, uint64_t m) {
  return Args{{"n", std::to_string(n)}, {"a", std::to_string(a)}, {"m", std::to_string(m)}};
}
Args hotkey_args(std::string_view hotkey) { return Args{{"hotkey", std::string(hotkey)}}; }
Args reason_args(std::string_view reason) { return Args{{"reason", std::string(reason)}}; }
Args path_reason_args(std::string_view path, std::string_view reason) {
  return Args{{"path", std::string(path)}, {"reason", std::string(reason)}};
}
Args welcome_args(std::string_view hotkey) {
  // The folder argument is fixed and not taken from the caller.
  return Args{{"hotkey", std::string(hotkey)}, {"dir", "Documents/Brisklet"}};
}
Args whatsnew_args(std::string_view version) { return Args{{"version", std::string(version)}}; }
// The value is the literal text "{n}", so the formatted message keeps a "{n}" placeholder, wrapped
// in isolation marks when its pattern has more than one element.
Args n_template_args() { return Args{{"n", "{n}"}}; }
Args t_template_args() { return Args{{"t", "{t}"}}; }

}  // namespace bkl_ui::i18n
