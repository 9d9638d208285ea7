#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bkl_core/fsutil.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_ui/i18n.hpp"

using bkl_ui::i18n::Args;
using bkl_ui::i18n::I18n;

namespace {

const char* const LANGS[] = {"en", "zh-Hans", "zh-Hant"};

std::vector<std::string> required_keys() {
  std::ifstream in(BKL_TEST_DATA "/message_keys.txt");
  std::vector<std::string> keys;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) keys.push_back(line);
  return keys;
}

std::vector<bkl_ui::fluent::Message> catalogue(const char* lang) {
  auto parsed = bkl_ui::fluent::parse(bkl_ui::i18n::catalogue_source(lang));
  EXPECT_TRUE(parsed.has_value()) << lang << ": " << (parsed ? "" : parsed.error().text);
  return parsed ? *parsed : std::vector<bkl_ui::fluent::Message>{};
}

const std::string FSI = "\u2068";
const std::string PDI = "\u2069";
std::string iso(const std::string& s) { return FSI + s + PDI; }

}  // namespace

// The compiled-in texts are the data files byte for byte, and each catalogue holds exactly the
// interface's keys, in the same order, with the same arguments and selector variants.
TEST(I18nCatalogues, SameKeysOrderAndArguments) {
  const auto keys = required_keys();
  ASSERT_EQ(keys.size(), 336u);
  std::vector<std::vector<std::string>> sigs_en;
  for (const char* lang : LANGS) {
    auto file = bkl_core::fsutil::read_bytes(std::string(BKL_TEST_DATA "/../../locales/") + lang + ".ftl");
    ASSERT_TRUE(file.has_value()) << lang;
    EXPECT_EQ(*file, bkl_ui::i18n::catalogue_source(lang)) << lang;

    auto msgs = catalogue(lang);
    std::vector<std::string> ids;
    for (const auto& m : msgs) ids.push_back(m.id);
    EXPECT_EQ(ids, keys) << lang;
    for (size_t i = 0; i < msgs.size() && std::string(lang) != "en"; ++i) {
      EXPECT_EQ(bkl_ui::fluent::signature(msgs[i].value), sigs_en.at(i)) << lang << " " << msgs[i].id;
    }
    if (std::string(lang) == "en") {
      for (const auto& m : msgs) sigs_en.push_back(bkl_ui::fluent::signature(m.value));
    }
  }
  EXPECT_TRUE(bkl_ui::i18n::catalogue_source("fr").empty());
}

// Every key translates in every language with the arguments it names: each value shows up and
// nothing is left unfilled or unknown.
TEST(I18nCatalogues, EveryKeyResolvesWithItsArguments) {
  for (const auto& m : catalogue("en")) {
    Args args;
    for (const auto& part : bkl_ui::fluent::signature(m.value)) {
      if (part[0] == '$' && part.back() != '>') args[part.substr(1)] = "<" + part.substr(1) + ">";
    }
    for (const char* lang : LANGS) {
      std::string text = I18n{lang}.tr(m.id, args);
      EXPECT_FALSE(text.empty()) << lang << " " << m.id;
      EXPECT_EQ(text.find("{$"), std::string::npos) << lang << " " << m.id << ": " << text;
      EXPECT_EQ(text.find("Unknown localization key"), std::string::npos) << lang << " " << m.id;
      for (const auto& [name, value] : args) EXPECT_NE(text.find(value), std::string::npos) << lang << " " << m.id;
    }
  }
}

// The hotkey selectors pick the plain variant for "none" in every language, and otherwise
// name the hotkey between isolation marks.
TEST(I18nCatalogues, HotkeySelectorsInEveryLanguage) {
  for (const char* lang : LANGS) {
    for (const char* key : {"stickers-hidden", "today-empty"}) {
      const std::string plain = I18n{lang}.tr(key, bkl_ui::i18n::hotkey_args("none"));
      EXPECT_EQ(plain.find(FSI), std::string::npos) << lang << " " << key << ": " << plain;
      EXPECT_EQ(plain.find("none"), std::string::npos) << lang << " " << key << ": " << plain;
      const std::string named = I18n{lang}.tr(key, bkl_ui::i18n::hotkey_args("⌘⌥H"));
      EXPECT_NE(named.find(iso("⌘⌥H")), std::string::npos) << lang << " " << key << ": " << named;
      EXPECT_EQ(named.rfind(plain, 0), 0u) << lang << " " << key << ": " << named;
    }
  }
}

// No text sends a Linux user to a macOS place: the system settings app and its privacy pane, the
// Reminders app. And the shortcut list's footnote does not call the quick-capture and editor keys
// global.
TEST(I18nCatalogues, NoMacPlacesInAnyLanguage) {
  const std::vector<std::string> mac_words = {
      "System Settings", "Privacy & Security", "to Reminders",               // en
      "系统设置", "隐私与安全性", "到提醒事项",                            // zh-Hans
      "系統設定", "隱私權與安全性", "到提醒事項",                          // zh-Hant
      "All of the above", "以上都是"};                                     // the footnote
  for (const char* lang : LANGS) {
    for (const auto& m : catalogue(lang)) {
      Args args;
      for (const auto& part : bkl_ui::fluent::signature(m.value)) {
        if (part[0] == '$' && part.back() != '>') args[part.substr(1)] = "3";
      }
      const std::string text = I18n{lang}.tr(m.id, args);
      for (const auto& w : mac_words) EXPECT_EQ(text.find(w), std::string::npos) << lang << " " << m.id << ": " << text;
    }
  }
}

namespace {

// The source text with its comments blanked out, so only code and literals are left.
std::string without_comments(std::string_view src) {
  std::string out(src);
  size_t i = 0;
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < out.size(); ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  while (i < src.size()) {
    if (src.compare(i, 2, "//") == 0) {
      size_t end = src.find('\n', i);
      if (end == std::string_view::npos) end = src.size();
      blank(i, end);
      i = end;
    } else if (src.compare(i, 2, "/*") == 0) {
      size_t end = src.find("*/", i + 2);
      end = end == std::string_view::npos ? src.size() : end + 2;
      blank(i, end);
      i = end;
    } else if (src[i] == '"' && i > 0 && src[i - 1] == 'R') {
      // A raw literal runs to its own closing delimiter, whatever it holds.
      const size_t open = src.find('(', i);
      const std::string close = ")" + std::string(src.substr(i + 1, open - i - 1)) + "\"";
      const size_t end = src.find(close, open);
      i = end == std::string_view::npos ? src.size() : end + close.size();
    } else if (src[i] == '"' || (src[i] == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(src[i - 1]))))) {
      // A literal: skipped whole, so a "//" inside it is not taken for a comment. A quote after a
      // hex digit is a digit separator (1'000).
      const char quote = src[i++];
      while (i < src.size() && src[i] != quote && src[i] != '\n') i += src[i] == '\\' ? 2 : 1;
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

bool is_han(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

}  // namespace

// The words the interface shows in Chinese are all in the catalogues: no program text holds a
// Chinese word outside a comment, except where it is not shown as an interface text. A word
// written into the code instead would be missed by whoever adds or mends a language.
TEST(I18nCatalogues, NoChineseWordsInTheProgramOutsideTheCatalogues) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(BKL_TEST_DATA).parent_path().parent_path().parent_path();
  // What is written in Chinese and why it is not an interface text.
  const std::map<std::string, std::string> not_shown = {
      {"bkl-core/src/bkl_core/search.cpp", "words a user may type into the search, read and never shown"},
      {"bkl-core/src/bkl_core/vault.cpp", "the file name of a note without a title, part of the notes folder"},
      {"bkl-core/src/bkl_core/whatsnew.cpp",
       "the release-note items, each in the three languages, kept with the version they came with"},
      {"bkl-ui/src/bkl_ui/state/state_lists.cpp", "the list errors' texts for the log; the toasts say them"},
      {"bkl-platform-mac/src/bkl_platform_mac/ntv/monitors.hpp", "a probe's text for the log"},
      {"bkl-platform-mac/src/bkl_platform_mac/ntv/session/editor_probes.cpp", "text a probe types into an editor"},
  };
  const std::set<std::string> skipped_folders = {"tests", "e2e", "bench", "demo", "data", "locales"};
  std::set<std::string> found;
  size_t read = 0;
  for (const auto& top : fs::directory_iterator(root)) {
    if (!top.is_directory() || !top.path().filename().string().starts_with("bkl-")) continue;
    for (auto it = fs::recursive_directory_iterator(top.path()); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && skipped_folders.contains(it->path().filename().string())) {
        it.disable_recursion_pending();
        continue;
      }
      const std::string ext = it->path().extension().string();
      if (!it->is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
      auto text = bkl_core::fsutil::read_bytes(it->path());
      ASSERT_TRUE(text.has_value()) << it->path();
      ++read;
      const std::string code = without_comments(*text);
      const std::string rel = fs::relative(it->path(), root).generic_string();
      for (size_t i = 0; i < code.size();) {
        if (is_han(bkl_core::utf8::next(code, i))) {
          found.insert(rel);
          break;
        }
      }
    }
  }
  EXPECT_GT(read, 100u) << "the sources were not found under " << root;
  std::set<std::string> allowed;
  for (const auto& [path, why] : not_shown) allowed.insert(path);
  EXPECT_EQ(found, allowed);
}

// The English texts the interface promises, with the isolation marks where the reference
// formatter puts them.
TEST(I18n, EnglishExamplesByteForByte) {
  const I18n en{"en"};
  struct Case {
    const char* key;
    Args args;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"welcome-title", {}, "Welcome to Brisklet"},
      {"welcome-body", bkl_ui::i18n::welcome_args("⌘⌥N"),
       "Get started in 3 steps (tick the list as you go):\n"
       "- [ ] ① Click the body and type — try bold & lists in the toolbar\n"
       "- [ ] ② Hover the screen edge for the edge board\n"
       "- [ ] ③ Press " + iso("⌘⌥N") + " to capture in a second\n"
       "Notes are plain Markdown in " + iso("Documents/Brisklet") + " — open them with Obsidian anytime."},
      {"whatsnew-title", bkl_ui::i18n::whatsnew_args("0.3.0"), "What's new · v" + iso("0.3.0")},
      {"whatsnew-body", {}, "New in this version (tick to try):"},
      {"error-save", {}, "Save failed:"},
      {"create-note-failed", {}, "Create note failed:"},
      {"board-limit", {}, "Up to 20 lists"},
      {"board-name-invalid", {}, "Invalid list name (empty, starts with \".\", path characters, or over 40 chars)"},
      {"board-name-exists", {}, "A list with this name already exists"},
      {"delete-board-arm", {{"name", "Work"}}, "Delete \"" + iso("Work") + "\"?"},
      {"due-abs-today", bkl_ui::i18n::t_template_args(), "Today " + iso("{t}")},
      {"due-abs-tomorrow", bkl_ui::i18n::t_template_args(), "Tomorrow " + iso("{t}")},
      {"due-toast-set", bkl_ui::i18n::t_template_args(), "Set " + iso("{t}")},
      {"due-bar-set", bkl_ui::i18n::t_template_args(), "Set · " + iso("{t}")},
      {"due-preview-future", bkl_ui::i18n::t_template_args(), "Reminder at " + iso("{t}")},
      {"due-preview-past", bkl_ui::i18n::t_template_args(), iso("{t}") + " passed · will remind immediately"},
      {"due-in-min", bkl_ui::i18n::n_template_args(), "in " + iso("{n}") + " min"},
      {"due-in-hours", bkl_ui::i18n::n_template_args(), "in " + iso("{n}") + " h"},
      {"due-in-days", bkl_ui::i18n::n_template_args(), "in " + iso("{n}") + " d"},
      {"export-done", bkl_ui::i18n::count_args(12), "Exported " + iso("12") + " notes"},
      // The images' count has its own plural, a placeable of its own.
      {"import-done", bkl_ui::i18n::count3_args(3, 2, 1),
       "Imported " + iso("3") + " notes + " + iso(iso("2") + " images") + " (" + iso("1") + " skipped)"},
      {"import-done", bkl_ui::i18n::count3_args(1, 1, 0),
       "Imported " + iso("1") + " note + " + iso(iso("1") + " image") + " (" + iso("0") + " skipped)"},
      {"migrate-done", bkl_ui::i18n::count_args(0), "Migrated " + iso("0") + " notes"},
      {"launch-at-login", {{"os", "macOS"}}, "Launch at " + iso("macOS") + " login"},
      {"stickers-hidden", bkl_ui::i18n::hotkey_args("none"), "All stickers hidden"},
      {"stickers-hidden", bkl_ui::i18n::hotkey_args("⌘⌥H"), "All stickers hidden (" + iso("⌘⌥H") + " to restore)"},
      {"today-empty", bkl_ui::i18n::hotkey_args("none"), "Nothing today"},
      {"today-empty", bkl_ui::i18n::hotkey_args("⌘⌥N"), "Nothing today — capture one with " + iso("⌘⌥N")},
      {"board-count", {{"count", "5"}, {"pins", "2"}}, iso("5") + " notes · " + iso("2") + " pinned"},
      // A count of one takes the singular; zero and more the plural.
      {"board-count", {{"count", "1"}, {"pins", "1"}}, iso("1") + " note · " + iso("1") + " pinned"},
      {"board-count", {{"count", "0"}, {"pins", "0"}}, iso("0") + " notes · " + iso("0") + " pinned"},
      {"import-failed-files", {{"n", "1"}, {"name", "b.md"}, {"reason", "x"}},
       iso("1") + " file could not be imported; the first, " + iso("b.md") + ", " + iso("x")},
      {"export-done", {{"n", "1"}}, "Exported " + iso("1") + " note"},
      {"export-done", {{"n", "11"}}, "Exported " + iso("11") + " notes"},
      {"sticky-count", {{"n", "1"}}, iso("1") + " sticker"},
      {"migrate-cut", {{"n", "1"}, {"m", "2"}}, "Only the first " + iso("1") + " item was migrated (" + iso("2") +
                                                 " left out)"},
      {"board-older", {{"n", "4"}}, "Older · " + iso("4")},
      {"vault-unreachable-path", bkl_ui::i18n::path_reason_args("/Volumes/x", "gone"), "Path: " + iso("/Volumes/x")},
      {"vault-unreachable-reason", bkl_ui::i18n::path_reason_args("/Volumes/x", "gone"), "Reason: " + iso("gone")},
      {"vault-lost-banner", {}, "Notes folder unreachable · edits held in memory, auto-save on restore"},
      {"vault-held-banner", {}, "Notes folder held by another Brisklet · edits kept meanwhile, saved when it lets go"},
      {"about-version", bkl_ui::i18n::whatsnew_args("0.3.0"), "Version v" + iso("0.3.0")},
      {"update-current", bkl_ui::i18n::whatsnew_args("0.3.0"), "Up to date — v" + iso("0.3.0")},
      {"update-available", bkl_ui::i18n::whatsnew_args("0.4.0"), "New version " + iso("0.4.0") + " available"},
      {"update-notes", {{"notes", "Fixes"}}, "What's new: " + iso("Fixes")},
      {"update-downloading", {{"pct", "42"}}, "Downloading… " + iso("42") + "%"},
      {"update-failed", bkl_ui::i18n::reason_args("bad digest"), "Update failed: " + iso("bad digest")},
      {"calendar-sync-failed", bkl_ui::i18n::reason_args("x"), "Calendar sync failed: " + iso("x")},
      {"reminders-sync-failed", bkl_ui::i18n::reason_args("x"), "Reminders sync failed: " + iso("x")},
      {"update-notify-body", bkl_ui::i18n::whatsnew_args("0.4.0"),
       "Brisklet " + iso("0.4.0") + " is available — update from Settings."},
      {"paste-oversize", {}, "Image exceeds 50 MB — paste cancelled"},
      {"paste-write-failed", {}, "Failed to save image — paste cancelled"},
      {"paste-read-failed", {}, "Could not read the image from the clipboard — paste cancelled"},
      {"transfer-failed", {}, "Data transfer failed — details in the log"},
      // What the calendar switch writes on this system, beside the to-do switch's own words.
      {"calendar-sync", {}, "Write reminders as iCalendar events (local files)"},
      {"reminders-sync", {}, "Write reminders as iCalendar to-dos (local files)"},
      // One sentence, and a true one: the reminders are not silent, they show on the board.
      {"notify-denied", {},
       "Notifications are off: this desktop runs no notification service, so due reminders show on the board "
       "instead."},
      {"reminder-notif-blocked", {{"title", "Stand-up"}},
       "Due: " + iso("Stand-up") + " (notifications are off, so it shows only here)"},
      {"err-banner", {}, "Frontmatter parse failed · shown as plain text"},
      {"vault-switch-denied-held", {},
       "Cannot switch — this notes folder is already in use by another instance. Kept the current folder."},
  };
  for (const auto& c : cases) EXPECT_EQ(en.tr(c.key, c.args), c.want) << c.key;
}

TEST(I18n, FallbacksAndUnknownKeys) {
  EXPECT_EQ(I18n{"en"}.tr("no-such-key"), "Unknown localization key: \"no-such-key\"");
  EXPECT_EQ(I18n{"zh-Hans"}.tr("no-such-key"), "Unknown localization key: \"no-such-key\"");
  // A tag that does not parse, or names no catalogue, reads English; case does not matter.
  EXPECT_EQ(I18n{"not a tag!"}.tr("inbox"), "Inbox");
  EXPECT_EQ(I18n{""}.tr("inbox"), "Inbox");
  EXPECT_EQ(I18n{"fr"}.tr("inbox"), "Inbox");
  EXPECT_EQ(I18n{"zh-hans"}.tr("inbox"), I18n{"zh-Hans"}.tr("inbox"));
  EXPECT_NE(I18n{"zh-Hans"}.tr("inbox"), I18n{"zh-Hant"}.tr("inbox"));
  // A missing argument is shown as its reference, still isolated.
  EXPECT_EQ(I18n{"en"}.tr("due-in-min"), "in " + iso("{$n}") + " min");

  // A key only the English catalogue has is served in English to a Chinese handle.
  auto locales = bkl_ui::i18n::Locales::from_sources("a = A\nonly-en = English { $x }\n", "a = 甲\n", "a = 乙\n");
  ASSERT_TRUE(locales.has_value()) << locales.error().text;
  const Args x{{"x", "1"}};
  EXPECT_EQ(locales->tr("zh-Hant", "only-en", &x), "English " + iso("1"));
  EXPECT_EQ(locales->tr("zh-Hant", "a", nullptr), "乙");
  EXPECT_EQ(locales->tr("zh-Hans", "a", nullptr), "甲");
  EXPECT_EQ(locales->tr("zh-Hans", "nope", nullptr), "Unknown localization key: \"nope\"");
  EXPECT_FALSE(bkl_ui::i18n::Locales::from_sources("a = A\n", "-t = x\n", "a = B\n").has_value());
}

TEST(I18n, ForLocale) {
  struct Case {
    const char* tag;
    const char* want;
  };
  // Traditional prefixes in any case, other Chinese tags, and everything else.
  const Case cases[] = {
      {"zh-Hant", "zh-Hant"}, {"zh-hant-TW", "zh-Hant"}, {"zh-TW", "zh-Hant"}, {"ZH-HK", "zh-Hant"},
      {"zh-MO", "zh-Hant"},   {"zh-Hans", "zh-Hans"},    {"zh-CN", "zh-Hans"}, {"zh", "zh-Hans"},
      {"zh_TW", "zh-Hans"},   {"ZH", "zh-Hans"},         {"en-US", "en"},      {"fr", "en"},
      {"fr-FR", "en"},        {"z", "en"},               {"", "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(I18n::for_locale(c.tag).lang, c.want) << c.tag;
}

// POSIX locale names are turned into tags before choosing, so a Taiwan locale reads
// Traditional Chinese.
TEST(I18n, DetectNormalisesPosixLocales) {
  struct Case {
    const char* locale;
    const char* want;
  };
  const Case cases[] = {
      {"zh_TW.UTF-8", "zh-Hant"}, {"zh_HK.UTF-8@stroke", "zh-Hant"}, {"zh_CN.UTF-8", "zh-Hans"},
      {"zh_CN", "zh-Hans"},       {"zh_SG.GB2312", "zh-Hans"},       {"en_US.UTF-8", "en"},
      {"de_DE@euro", "en"},       {"C", "en"},                       {"POSIX", "en"},
      {"C.UTF-8", "en"},
  };
  const char* saved[3];
  const char* vars[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string keep[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = std::getenv(vars[i]);
    if (saved[i]) keep[i] = saved[i];
    unsetenv(vars[i]);
  }
  EXPECT_EQ(I18n::detect().lang, "en");
  for (const auto& c : cases) {
    setenv("LANG", c.locale, 1);
    EXPECT_EQ(I18n::detect().lang, c.want) << c.locale;
  }
  // LC_ALL overrides LC_MESSAGES, which overrides LANG; empty values are skipped.
  setenv("LANG", "en_US.UTF-8", 1);
  setenv("LC_MESSAGES", "zh_TW.UTF-8", 1);
  EXPECT_EQ(I18n::detect().lang, "zh-Hant");
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  EXPECT_EQ(I18n::detect().lang, "zh-Hans");
  setenv("LC_ALL", "", 1);
  EXPECT_EQ(I18n::detect().lang, "zh-Hant");
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) setenv(vars[i], keep[i].c_str(), 1);
    else unsetenv(vars[i]);
  }
}

TEST(I18n, StripBidiIsolate) {
  EXPECT_EQ(bkl_ui::i18n::strip_bidi_isolate("no marks · 中文 ⌘"), "no marks · 中文 ⌘");
  EXPECT_EQ(bkl_ui::i18n::strip_bidi_isolate("a" + iso("⌘⌥H") + "b" + FSI + PDI), "a⌘⌥Hb");
  EXPECT_EQ(bkl_ui::i18n::strip_bidi_isolate(""), "");
  // Neighbouring characters that share the lead bytes survive (U+2067, U+206A).
  EXPECT_EQ(bkl_ui::i18n::strip_bidi_isolate("\u2067\u206A"), "\u2067\u206A");
}
