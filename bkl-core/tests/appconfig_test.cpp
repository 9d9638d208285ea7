/*
 * Tests AppConfig's saving, loading, recent-vault list and path comparison against files in
 * temporary folders. Saving is checked byte for byte and by loading the result back, loading is
 * checked to fall back to the defaults without printing anything, and same_path's rules are listed
 * row by row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bkl_core/appconfig.hpp"
#include "test_util.hpp"

using bkl_core::appconfig::AppConfig;
using bkl_core::appconfig::same_path;
using bkl_state_test::slurp;
using bkl_state_test::spit;
using bkl_test::TempDir;
namespace fs = std::filesystem;

namespace {
// Builds a path list from string literals for the expected values.
std::vector<fs::path> paths(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }
}  // namespace

TEST(AppConfig, SaveWritesExactPrettyBytes) {
  TempDir tmp;
  auto file = tmp.path / "cfg/deeper/app.json";  // the root need not exist yet
  ASSERT_TRUE(AppConfig{}.save(file));
  EXPECT_EQ(slurp(file), "{\n  \"vault\": null,\n  \"daily_heading\": \"\",\n  \"recent_vaults\": []\n}");
  // The temporary sibling "app.md.tmp" used by the atomic write must be gone after saving.
  EXPECT_FALSE(fs::exists(tmp.path / "cfg/deeper/app.md.tmp"));

  AppConfig two{fs::path("/home/ann/Notes"), "## Inbox", paths({"/home/ann/Notes", "/srv/shared vault"})};
  ASSERT_TRUE(two.save(file));
  EXPECT_EQ(slurp(file),
            "{\n"
            "  \"vault\": \"/home/ann/Notes\",\n"
            "  \"daily_heading\": \"## Inbox\",\n"
            "  \"recent_vaults\": [\n"
            "    \"/home/ann/Notes\",\n"
            "    \"/srv/shared vault\"\n"
            "  ]\n"
            "}");
  EXPECT_EQ(AppConfig::load(file), two);
}

TEST(AppConfig, LoadFallsBackToDefaultsSilently) {
  TempDir tmp;
  auto file = tmp.path / "app.json";
  // Stderr is captured so the test can show that neither a missing file nor a bad one prints
  // anything.
  testing::internal::CaptureStderr();
  EXPECT_EQ(AppConfig::load(file), AppConfig{});
  // Each row: file text and whether it parses (a failure gives the defaults).
  const char* bad[] = {"{\"vault\": 3}", "{\"recent_vaults\": [1]}", "{\"vault\": null, \"vault\": null}", "{} x",
                       "", "\xff"};
  for (const char* text : bad) {
    spit(file, text);
    EXPECT_EQ(AppConfig::load(file), AppConfig{}) << text;
  }
  // An unknown key such as "theme" is ignored rather than refusing the file.
  spit(file, "{\"vault\": null, \"daily_heading\": \"# Log\", \"theme\": 1}");
  EXPECT_EQ(AppConfig::load(file), (AppConfig{std::nullopt, "# Log", {}}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AppConfig, RecentVaultsAreDedupedAndCapped) {
  TempDir tmp;
  auto file = tmp.path / "app.json";
  spit(file, R"({"recent_vaults": ["/1", "/2", "/3", "/4", "/5", "/6", "/7"]})");
  AppConfig c = AppConfig::load(file);
  EXPECT_EQ(c.recent_vaults.size(), 7u);  // nothing is trimmed on loading
  c.push_recent_vault("/new");
  // Pushing puts the new path first and keeps five entries, dropping from the end.
  EXPECT_EQ(c.recent_vaults, paths({"/new", "/1", "/2", "/3", "/4"}));
  c.push_recent_vault("/six");
  EXPECT_EQ(c.recent_vaults, paths({"/six", "/new", "/1", "/2", "/3"}));
  EXPECT_EQ(c.vault, std::nullopt);  // the caller sets the current vault

  AppConfig d{std::nullopt, "", paths({"/v/b", "/v/a/", "/v/c"})};
  // Pushing a path that same_path matches replaces the older spelling: "/v/a/" goes and "/v/a"
  // moves to the front, and "/v//c/." replaces "/v/c" under its own spelling.
  d.push_recent_vault("/v/a");
  EXPECT_EQ(d.recent_vaults, paths({"/v/a", "/v/b", "/v/c"}));
  d.push_recent_vault("/v//c/.");
  EXPECT_EQ(d.recent_vaults, paths({"/v//c/.", "/v/a", "/v/b"}));
}

TEST(AppConfig, PathEqualityByComponents) {
  // Each row: two paths and whether they are the same vault.
  struct Row {
    const char *a, *b;
    bool same;
  };
  // Comparison is by lexical components: repeated slashes, a trailing slash and inner "." segments
  // vanish, while ".." is not resolved, case matters, absolute differs from relative, and a
  // leading "./" still counts.
  const Row rows[] = {
      {"/v/a", "/v/a/", true},        {"/v//a", "/v/a", true},       {"/v/./a", "/v/a", true},
      {"/v/a/.", "/v/a", true},       {"./v", "v", false},           {"v/./a", "v/a", true},
      {"/v/../a", "/a", false},       {"/v/A", "/v/a", false},       {"/v", "v", false},
      {"", "", true},
  };
  for (const auto& r : rows) EXPECT_EQ(same_path(r.a, r.b), r.same) << r.a << " vs " << r.b;
}

TEST(AppConfig, PathsThatAreNotUtf8CannotBeSaved) {
  TempDir tmp;
  auto file = tmp.path / "app.json";
  // A path that is not UTF-8 fails the save with "invalid UTF-8" before any file is written.
  AppConfig c{fs::path("/ok"), "", paths({"/bad\xff"})};
  auto r = c.save(file);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("invalid UTF-8"), std::string::npos);
  EXPECT_FALSE(fs::exists(file));
}

TEST(AppConfig, DefaultPathFollowsTheConfigurationRoot) {
  bkl_test::EnvGuard cfg;
  // The default file is app.json directly in the folder BKL_CONFIG_DIR names.
  cfg.set("BKL_CONFIG_DIR", "/tmp/cfg");
  EXPECT_EQ(AppConfig::default_path(), fs::path("/tmp/cfg/app.json"));
}
