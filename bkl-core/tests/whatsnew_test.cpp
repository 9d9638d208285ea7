#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bkl_core/diag_log.hpp"
#include "bkl_core/whatsnew.hpp"
#include "store_fixture.hpp"

using namespace bkl_core;
using store_fixture::read_file;
using store_fixture::TempDir;
using store_fixture::write_file;

namespace {
std::optional<std::string> marker(const TempDir& d) {
  auto p = d / ".brisklet/last-version";
  if (!std::filesystem::exists(p)) return std::nullopt;
  return read_file(p);
}
}  // namespace

// Each row: the marker before the start (none = no file), whether the note shows, and the
// marker afterwards.
TEST(WhatsNew, CheckAndRecordTable) {
  struct Row {
    std::optional<std::string> before;
    bool show;
    std::string after;
  };
  const Row rows[] = {
      {std::nullopt, false, "0.3.0"},        // first start
      {"0.2.9", true, "0.3.0"},              // upgrade
      {"0.3.0\n", false, "0.3.0\n"},         // equal after trimming: no write
      {"0.10.0", false, "0.3.0"},            // downgrade is recorded
      {"0.3", true, "0.3.0"},                // shorter list is older
      {"0.3.0-beta", false, "0.3.0"},        // no number list
      {"0.2.x", false, "0.3.0"},
      {"   \n", false, "0.3.0"},             // blank counts as absent
      {"+0.2.9", true, "0.3.0"},
      {"99999999999999999999.0", false, "0.3.0"},  // beyond 64 bits: no number list
  };
  for (const auto& r : rows) {
    TempDir d;
    if (r.before) write_file(d / ".brisklet/last-version", *r.before);
    EXPECT_EQ(whatsnew::check_and_record(d.path, "0.3.0"), r.show) << r.before.value_or("<none>");
    EXPECT_EQ(marker(d), r.after) << r.before.value_or("<none>");
    EXPECT_FALSE(whatsnew::check_and_record(d.path, "0.3.0")) << "second start shows nothing";
  }
}

TEST(WhatsNew, MarkerIsWrittenWithoutLineFeedThroughTemporarySibling) {
  TempDir d;
  ASSERT_TRUE(whatsnew::write_last_version(d.path / "new-vault", "0.3.0"));
  EXPECT_EQ(read_file(d / "new-vault/.brisklet/last-version"), "0.3.0");
  EXPECT_FALSE(std::filesystem::exists(d / "new-vault/.brisklet/last-version.md.tmp"));
  EXPECT_EQ(whatsnew::read_last_version(d.path / "new-vault"), "0.3.0");
  write_file(d / "bad/.brisklet/last-version", "\xFF\xFE");
  EXPECT_EQ(whatsnew::read_last_version(d.path / "bad"), std::nullopt);
}

TEST(WhatsNew, FailedWriteKeepsTheDecision) {
  TempDir d;
  TempDir config;
  store_fixture::EnvGuard env("BKL_CONFIG_DIR", config.path.string());
  // A file where the hidden folder should be makes every write fail.
  write_file(d / ".brisklet", "not a folder");
  // The log's folder is fixed by the first message of the process, which may have come from
  // another test: the line is looked for in whatever the log file gained meanwhile.
  const std::filesystem::path log_file = diag_log::log_dir() / "app.log";
  std::error_code ec;
  const auto before = std::filesystem::file_size(log_file, ec);
  const size_t from = ec ? 0 : static_cast<size_t>(before);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(whatsnew::check_and_record(d.path, "0.3.0"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("bkl-core: last-version write failed (retry on next startup): ")) << err;
  EXPECT_TRUE(err.ends_with("\n"));
  std::string log = read_file(log_file);
  EXPECT_NE(log.find("][warn] bkl-core: last-version write failed (retry on next startup): ", from), std::string::npos)
      << log;
}

TEST(WhatsNew, TextForLanguageTags) {
  const auto& item = whatsnew::ITEMS_0_3_0[0];
  struct Row { const char* tag; std::string_view want; };
  const Row rows[] = {{"zh-Hant-TW", item.zh_hant}, {"zh-TW", item.zh_hant}, {"zh-Hans", item.zh_hans},
                      {"zh", item.zh_hans},         {"zh-HK", item.zh_hans}, {"en-GB", item.en},
                      {"fr", item.en},              {"ZH-Hant", item.en},    {"", item.en}};
  for (const auto& r : rows) EXPECT_EQ(item.text_for(r.tag), r.want) << r.tag;
  EXPECT_EQ(whatsnew::ITEMS_0_3_0[4].en, "Only one copy runs at a time — safer for your notes");
  EXPECT_EQ(whatsnew::ITEMS_0_3_0[1].zh_hant, "複製圖片或螢幕截圖，Ctrl+V 直接貼進貼紙");
}
