/*
 * Tests how Settings are loaded from and saved to a vault's .brisklet/settings.json. Each test
 * makes a TempDir vault, writes the file's bytes with spit, calls Settings::load or save, and
 * reads the results back with slurp. The tests cover the exact bytes a save writes, taking known
 * keys while ignoring others, falling back to defaults on damaged files, and keeping a damaged
 * file as .bad before a save replaces it. They also cover replacing a link, clamping opacity and
 * language on save, and failing when the hidden folder cannot be made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "bkl_core/diag_log.hpp"
#include "bkl_core/settings.hpp"
#include "test_util.hpp"

using bkl_core::settings::clamp_language;
using bkl_core::settings::Settings;
using bkl_state_test::slurp;
using bkl_state_test::spit;
using bkl_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Exact bytes a save of Settings{} writes: two-space indent, keys in this order, and no final
// newline. No language key appears, since the save leaves it out when the language is unset or
// rejected.
const std::string DEFAULT_BYTES =
    "{\n"
    "  \"sticky_unfocused_alpha\": 0.97,\n"
    "  \"filename_date_prefix\": false,\n"
    "  \"calendar_sync_enabled\": false,\n"
    "  \"reminders_sync_enabled\": false,\n"
    "  \"daily_append\": false,\n"
    "  \"noshare\": true,\n"
    "  \"theme\": \"paper\",\n"
    "  \"git_history\": true,\n"
    "  \"check_updates\": true\n"
    "}";

// Start of the single stderr line for a damaged file; the tests also check that the rest of that
// line carries a line and column.
const std::string PARSE_FAILED =
    "bkl-core: settings.json parse failed (falling back to defaults -- noshare etc. revert to defaults, check the "
    "file): ";

// Where degrade lines of this process go; the log folder is fixed at its first use.
fs::path diag_log_file() { return bkl_core::diag_log::log_dir() / "app.log"; }

// Returns the alpha entry up to the next comma, for example "\"sticky_unfocused_alpha\": 0.5", so
// other keys do not affect the comparison.
std::string alpha_line(const std::string& file) {
  auto start = file.find("\"sticky_unfocused_alpha\": ");
  return file.substr(start, file.find(',', start) - start);
}

}  // namespace

TEST(Settings, SaveOfDefaultsWritesThePrettyObjectWithoutFinalNewline) {
  TempDir tmp;
  ASSERT_TRUE(Settings{}.save(tmp.path));  // also creates the missing .brisklet folder
  EXPECT_EQ(slurp(tmp.path / ".brisklet/settings.json"), DEFAULT_BYTES);
  // The save must leave no temporary file named settings.md.tmp beside the result.
  EXPECT_FALSE(fs::exists(tmp.path / ".brisklet/settings.md.tmp"));
  EXPECT_EQ(Settings::load(tmp.path), Settings{});
}

TEST(Settings, LoadTakesKnownKeysAndDefaultsTheRest) {
  TempDir tmp;
  // Stderr is captured across every row, including the missing file, so the final check shows that
  // none of these inputs prints anything.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Settings::load(tmp.path), Settings{});  // no file

  struct Row {
    const char* text;
    Settings expect;
  };
  Settings ink;
  ink.theme = "ink";
  Settings fr;
  fr.language = "fr";
  Settings wide;
  wide.sticky_unfocused_alpha = 5.0f;  // nothing is clamped on loading
  wide.noshare = false;
  // Unknown keys such as "colour" and the nested "x" are ignored, a null language equals the
  // default, and the integer 5 is accepted for the float opacity.
  const Row rows[] = {
      {"{}", Settings{}},
      {"  {\"theme\": \"ink\", \"colour\": 3}\n", ink},
      {"{\"language\": null}", Settings{}},
      {"{\"language\": \"fr\"}", fr},
      {"{\"sticky_unfocused_alpha\": 5, \"noshare\": false, \"x\": {\"y\": [1, null]}}", wide},
  };
  for (const auto& r : rows) {
    spit(tmp.path / ".brisklet/settings.json", r.text);
    EXPECT_EQ(Settings::load(tmp.path), r.expect) << r.text;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Settings, DamagedFileGivesDefaultsWithOneStderrLineAndADegradeLine) {
  TempDir tmp;
  bkl_test::EnvGuard cfg;
  // Points BKL_CONFIG_DIR at the process config folder, so degrade lines go to the app.log that
  // diag_log_file reads.
  cfg.set("BKL_CONFIG_DIR", bkl_state_test::process_config_dir().string());
  // Wrong type, duplicate key, two objects, empty file, not JSON, not an object.
  const char* damaged[] = {"{\"noshare\": \"yes\"}", "{\"theme\": \"a\", \"theme\": \"b\"}", "{}{}", "",
                           "not json", "[]"};
  for (const char* text : damaged) {
    spit(tmp.path / "v/.brisklet/settings.json", text);
    // The log is read before each load so that the search below looks only at bytes this load
    // appended.
    auto log_before = slurp(diag_log_file());
    testing::internal::CaptureStderr();
    EXPECT_EQ(Settings::load(tmp.path / "v"), Settings{}) << text;
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(err.starts_with(PARSE_FAILED)) << err;
    EXPECT_NE(err.find(" at line "), std::string::npos) << err;
    EXPECT_NE(err.find(" column "), std::string::npos) << err;
    // Exactly one newline, and it is the last byte, so the report is a single line.
    EXPECT_TRUE(err.ends_with("\n") && err.find('\n') == err.size() - 1) << err;

    // The stderr text without its newline must appear after a "][degrade] " tag in the newly
    // appended part of the log.
    std::string message = err.substr(0, err.size() - 1);
    auto log_after = slurp(diag_log_file());
    ASSERT_GT(log_after.size(), log_before.size()) << text;
    EXPECT_NE(log_after.find("][degrade] " + message, log_before.size()), std::string::npos) << log_after;
    // The file is left for the user to repair.
    EXPECT_EQ(slurp(tmp.path / "v/.brisklet/settings.json"), text);
  }
}

// Start-up reads the settings in several places: a damaged file is named once, not once per
// read; another vault's damaged file is named on its own.
TEST(Settings, ADamagedFileReadAgainIsNamedOnce) {
  TempDir tmp;
  bkl_test::EnvGuard cfg;
  cfg.set("BKL_CONFIG_DIR", bkl_state_test::process_config_dir().string());
  // A JSON text cut off after the key, placed in two separate vaults.
  for (const char* v : {"one", "two"}) spit(tmp.path / v / ".brisklet/settings.json", "{\"theme\": ");
  auto log_before = slurp(diag_log_file());
  testing::internal::CaptureStderr();
  // Six loads, three per vault; the counts below expect two reports, one for each vault.
  for (int read = 0; read < 3; ++read) {
    for (const char* v : {"one", "two"}) EXPECT_EQ(Settings::load(tmp.path / v), Settings{});
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string logged = slurp(diag_log_file()).substr(log_before.size());
  // Counts every occurrence by restarting the search one byte past each hit.
  auto count = [](const std::string& text, std::string_view part) {
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(err, "settings.json parse failed"), 2u) << err;
  EXPECT_EQ(count(logged, "settings.json parse failed"), 2u) << logged;
}

TEST(Settings, DamagedFileIsKeptAsBadBeforeTheFirstSaveOverIt) {
  TempDir tmp;
  auto file = tmp.path / ".brisklet/settings.json";
  // The trailing comma makes this invalid JSON, so load returns defaults and the file counts as
  // damaged.
  const std::string hand_edit = "{\"noshare\": false, \"theme\": \"sage\",}";
  spit(file, hand_edit);
  testing::internal::CaptureStderr();
  Settings s = Settings::load(tmp.path);
  // Drops the parse-failure line this load prints.
  testing::internal::GetCapturedStderr();
  s.daily_append = true;
  // The first save over a file that does not parse copies its bytes to settings.json.bad before
  // writing the new settings.
  ASSERT_TRUE(s.save(tmp.path));
  EXPECT_EQ(slurp(tmp.path / ".brisklet/settings.json.bad"), hand_edit);
  EXPECT_TRUE(Settings::load(tmp.path).daily_append);

  // A file that reads back is simply replaced; the rescued copy stays as it was.
  s.theme = "ink";
  // The file now parses, so this save leaves .bad untouched.
  ASSERT_TRUE(s.save(tmp.path));
  EXPECT_EQ(slurp(tmp.path / ".brisklet/settings.json.bad"), hand_edit);

  // Bytes that are not UTF-8 are rescued too.
  spit(file, "{\"theme\": \"\xff\"}");
  ASSERT_TRUE(s.save(tmp.path));
  EXPECT_EQ(slurp(tmp.path / ".brisklet/settings.json.bad"), "{\"theme\": \"\xff\"}");
}

// A settings file that is a link to a file outside the vault is replaced by the save, but
// the linked bytes are never copied into the vault as the rescued ".bad" file.
TEST(Settings, SaveDoesNotRescueBytesThroughALink) {
  TempDir tmp;
  spit(tmp.path / "private.txt", "not settings");
  fs::create_directories(tmp.path / "v/.brisklet");
  fs::create_symlink(tmp.path / "private.txt", tmp.path / "v/.brisklet/settings.json");
  ASSERT_TRUE(Settings{}.save(tmp.path / "v"));
  EXPECT_FALSE(fs::exists(tmp.path / "v/.brisklet/settings.json.bad"));
  // The link itself is replaced by a regular file rather than written through, so private.txt
  // keeps its bytes.
  EXPECT_FALSE(fs::is_symlink(tmp.path / "v/.brisklet/settings.json"));
  EXPECT_EQ(slurp(tmp.path / "v/.brisklet/settings.json"), DEFAULT_BYTES);
  EXPECT_EQ(slurp(tmp.path / "private.txt"), "not settings");
}

TEST(Settings, SaveClampsOpacityAndLanguage) {
  // Each row: opacity given, text written.
  struct Row {
    float alpha;
    const char* written;
  };
  // Values below 0.1 are raised to 0.1 and values above 1 are lowered to 1.0. NaN and infinity
  // become the default 0.97, and whole values are written with one decimal.
  const Row rows[] = {
      {0.05f, "0.1"},
      {1.5f, "1.0"},
      {0.5f, "0.5"},
      {1.0f, "1.0"},
      {std::numeric_limits<float>::quiet_NaN(), "0.97"},
      {std::numeric_limits<float>::infinity(), "0.97"},
  };
  // A fresh vault for each row, so no earlier file or .bad copy affects the result.
  for (const auto& r : rows) {
    TempDir tmp;
    Settings s;
    s.sticky_unfocused_alpha = r.alpha;
    ASSERT_TRUE(s.save(tmp.path));
    auto text = slurp(tmp.path / ".brisklet/settings.json");
    EXPECT_EQ(alpha_line(text), std::string("\"sticky_unfocused_alpha\": ") + r.written);
    // The caller's record is not changed, and what was written reads back.
    EXPECT_TRUE(std::isnan(r.alpha) ? std::isnan(s.sticky_unfocused_alpha) : s.sticky_unfocused_alpha == r.alpha);
    // What is written reads back as the same float, for example "0.1" loads as 0.1f.
    EXPECT_EQ(Settings::load(tmp.path).sticky_unfocused_alpha, std::stof(r.written));
  }

  TempDir tmp;
  Settings s;
  s.language = "zh-Hant";
  ASSERT_TRUE(s.save(tmp.path));
  auto text = slurp(tmp.path / ".brisklet/settings.json");
  // An accepted language is written as the last key, and the check_updates line gains a comma.
  EXPECT_TRUE(text.ends_with("  \"check_updates\": true,\n  \"language\": \"zh-Hant\"\n}")) << text;
  EXPECT_EQ(Settings::load(tmp.path).language, "zh-Hant");

  // "fr" is not accepted by the clamp, so the save leaves out the key and the bytes equal the
  // defaults.
  s.language = "fr";
  ASSERT_TRUE(s.save(tmp.path));
  EXPECT_EQ(slurp(tmp.path / ".brisklet/settings.json"), DEFAULT_BYTES);
}

TEST(Settings, ClampLanguageIsExactAndCaseSensitive) {
  EXPECT_EQ(clamp_language("en"), "en");
  EXPECT_EQ(clamp_language("zh-Hans"), "zh-Hans");
  EXPECT_EQ(clamp_language("zh-Hant"), "zh-Hant");
  // Case variants, regional tags, the empty string and a leading space are all rejected.
  for (const char* no : {"zh-hans", "en-US", "", "EN", " en"}) EXPECT_EQ(clamp_language(no), std::nullopt) << no;
  EXPECT_EQ(clamp_language(std::nullopt), std::nullopt);
}

TEST(Settings, SaveFailsWhenTheHiddenFolderCannotBeMade) {
  TempDir tmp;
  // A regular file named .brisklet stops the folder from being made, so save returns false.
  spit(tmp.path / ".brisklet", "a file in the way");
  EXPECT_FALSE(Settings{}.save(tmp.path));
}
