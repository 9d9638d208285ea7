// The vault's hidden folder, or its conflicts folder, can arrive as a symbolic link (a synced or
// copied vault): nothing of ours is written through it, and the vault keeps working without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bkl_core/conflicts.hpp"
#include "bkl_core/datetime.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/layout.hpp"
#include "bkl_core/md.hpp"
#include "bkl_core/remind.hpp"
#include "bkl_core/settings.hpp"
#include "bkl_core/single.hpp"
#include "bkl_core/snapshot.hpp"
#include "bkl_core/vault.hpp"
#include "bkl_core/whatsnew.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/temp_vault.hpp"

using namespace bkl_core;
namespace fs = std::filesystem;

namespace {

size_t entries_below(const fs::path& dir) {
  size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) ++n;
  return n;
}

const auto NOW = datetime::LocalDateTime::from_unix_utc(1'780'000'000);

// Every writer of the hidden folder, each refusing (or, for the conflict walk, leaving the copy).
struct Writer {
  const char* name;
  std::function<bool(const fs::path& vault)> wrote;  // whether it reported success
};

std::vector<Writer> writers() {
  return {
      {"layout", [](const fs::path& v) { return layout::LayoutStore{v, "0badc0de"}.save({}).has_value(); }},
      {"settings", [](const fs::path& v) { return settings::Settings{}.save(v).has_value(); }},
      {"last version", [](const fs::path& v) { return whatsnew::write_last_version(v, "1.0").has_value(); }},
      {"reminders",
       [](const fs::path& v) { return remind::ReminderEngine{}.save(v / ".brisklet" / "reminders.json").has_value(); }},
      {"pid file", [](const fs::path& v) { return single::VaultLock::acquire(v).has_value(); }},
      {"snapshot", [](const fs::path& v) { return snapshot::snapshot_daily(v, NOW, 7, nullptr).has_value(); }},
      // Kept, but in the vault only when its archive takes it (below, where it goes otherwise).
      {"outside version",
       [](const fs::path& v) {
         auto r = conflicts::keep_outside_version(v, v / "a.md", NOW);
         return r.has_value() && r->has_value() && (*r)->parent_path() == conflicts::conflicts_dir(v);
       }},
  };
}

}  // namespace

TEST(HiddenLink, NothingIsWrittenThroughALinkedHiddenOrConflictsFolder) {
  for (const char* linked : {".brisklet", ".brisklet/conflicts"}) {
    bkl_test::TempVault v;
    bkl_test::TempDir outside, config;
    bkl_test::EnvGuard env;
    env.set("BKL_CONFIG_DIR", config.path.string());
    v.write("a.md", bkl_test::note_file("a", "A", "mine"));
    const std::string copy = "a.sync-conflict-20260501-101500-ABCDEFG.md";
    v.write(copy, bkl_test::note_file("a", "A", "theirs"));
    if (std::string_view(linked) == ".brisklet/conflicts") v.mkdir(".brisklet");
    fs::create_directory_symlink(outside.path, v.path / linked);
    EXPECT_EQ(vault::linked_hidden_dir(v.path), std::optional<std::string>(linked));

    for (const auto& w : writers()) {
      // The hidden folder itself is only refused when it is the link.
      const bool whole = std::string_view(linked) == ".brisklet";
      const bool refused = !w.wrote(v.path);
      if (whole || std::string_view(w.name) == "outside version") {
        EXPECT_TRUE(refused) << linked << ": " << w.name;
      }
    }
    // A file the program must keep before it writes over it goes to the configuration root
    // instead, whole, so the save can go on; a damaged header's file likewise.
    for (const auto& [file, bytes] : {std::pair<std::string, std::string>{"a.md", bkl_test::note_file("a", "A", "mine")},
                                      {"bad.md", "---\nid: [oops\n---\nBad\nbody\n"}}) {
      v.write(file, bytes);
      auto kept = file == "a.md" ? conflicts::keep_outside_version(v.path, v.path / file, NOW)
                                 : conflicts::keep_salvaged_original(v.path, v.path / file, NOW);
      ASSERT_TRUE(kept && *kept) << linked << ": " << (kept ? "nothing kept" : kept.error().text);
      EXPECT_EQ((*kept)->parent_path(), config.path / "kept") << linked;
      EXPECT_EQ(fsutil::read_bytes(**kept).value_or(""), bytes) << linked;
    }
    // The conflict walk leaves the copy where it is rather than fail the reload.
    auto counts = conflicts::resolve_conflicts(v.path, [] { return NOW; });
    ASSERT_TRUE(counts) << linked << ": " << counts.error().text;
    EXPECT_EQ(counts->archived, 0u) << linked;
    EXPECT_TRUE(v.exists(copy)) << linked;
    EXPECT_EQ(entries_below(outside.path), 0u) << linked;
  }
}

TEST(HiddenLink, AFolderOfItsOwnIsCreatedAndUsed) {
  bkl_test::TempVault v;
  EXPECT_FALSE(vault::linked_hidden_dir(v.path));
  auto dir = vault::hidden_dir(v.path, "conflicts");
  ASSERT_TRUE(dir) << dir.error().text;
  EXPECT_EQ(*dir, v.path / ".brisklet" / "conflicts");
  EXPECT_TRUE(fs::is_directory(*dir));
  for (const auto& w : writers()) EXPECT_TRUE(w.wrote(v.path) || std::string_view(w.name) == "outside version") << w.name;
  // A vault that went away is not brought back by our bookkeeping.
  EXPECT_FALSE(vault::hidden_dir(v.path / "gone"));
  EXPECT_FALSE(fs::exists(v.path / "gone"));
}
