#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "bkl_core/fsutil.hpp"
#include "bkl_core/kept.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/temp_dir.hpp"

namespace bkl_kept = bkl_core::kept;
namespace fs = std::filesystem;
using bkl_test::EnvGuard;
using bkl_test::TempDir;

namespace {

constexpr int64_t KEPT_SECS = 1'797'372'895;

// A configuration root and a home folder of the test's own.
struct KeptPlaces {
  TempDir config, home;
  EnvGuard env;
  KeptPlaces() {
    env.set("BKL_CONFIG_DIR", config.path.string())
        .set("HOME", home.path.string())
        .set("XDG_STATE_HOME", std::nullopt)
        .set("XDG_CACHE_HOME", std::nullopt);
  }
  fs::path kept() const { return config.path / "kept"; }
  fs::path state() const { return home.path / ".local" / "state" / "brisklet" / "kept"; }
  fs::path cache() const { return home.path / ".cache" / "brisklet" / "kept"; }
};

std::string kept_bytes(const fs::path& p) { return bkl_core::fsutil::read_bytes(p).value_or("<unreadable>"); }

}  // namespace

// A kept file's name says which note it holds in the note's own script; a name already taken,
// by an earlier keep of the same second or by anything else, is never written over.
TEST(Kept, NamesSayWhichNoteInAnyScriptAndNeverReplaceAnEarlierFile) {
  KeptPlaces places;
  struct Row {
    std::string title;
    std::string stem;
  } rows[] = {
      {"购物清单", "购物清单"},             // Chinese keeps its characters
      {"Plan: Q3/Q4 * draft", "PlanQ3Q4draft"},  // separators and characters file systems refuse go
      {"Ünïcödé notes", "Ünïcödénotes"},  // letters of every script stay
      {".hidden", "hidden"},                // never a hidden name
      {"-rf --help", "rf--help"},           // never read as options by a shell command
      {"", "note"},                         // nothing left: "note"
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.title);
    auto first = bkl_kept::keep_text({}, r.title, "first", KEPT_SECS);
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(first->place, bkl_kept::Place::Kept);
    EXPECT_EQ(first->path, places.kept() / (r.stem + "-1797372895.md"));
    auto second = bkl_kept::keep_text({}, r.title, "second", KEPT_SECS);
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_EQ(second->path, places.kept() / (r.stem + "-1797372895.1.md"));
    EXPECT_EQ(kept_bytes(first->path), "first");
    EXPECT_EQ(kept_bytes(second->path), "second");
    struct stat st {};
    ASSERT_EQ(::stat(first->path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folder lists note titles: for the user alone, whatever the umask.
    ASSERT_EQ(::stat(places.kept().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // A link planted at the next free name is not followed nor replaced: the keep takes the next.
  fs::create_symlink("/nonexistent-target", places.kept() / "Plan-1797372895.md");
  auto past_link = bkl_kept::keep_text({}, "Plan", "text", KEPT_SECS);
  ASSERT_TRUE(past_link);
  EXPECT_EQ(past_link->path, places.kept() / "Plan-1797372895.1.md");
  EXPECT_TRUE(fs::is_symlink(places.kept() / "Plan-1797372895.md"));
}

// "kept" refuses (a file stands where the folder should be): the vault's conflicts archive takes
// the text; without a vault to take it, the user's state folder, then the cache folder. Where
// nothing takes it the error says why, and a vault that went away is never made again for it.
TEST(Kept, TheTextGoesToTheNextPlaceThatTakesIt) {
  KeptPlaces places;
  TempDir vault_dir;
  const fs::path vault = vault_dir.path / "vault";
  fs::create_directories(vault);
  ASSERT_TRUE(bkl_core::fsutil::write_plain(places.kept(), "a file, not a folder"));

  auto archived = bkl_kept::keep_text(vault, "Plan", "one", KEPT_SECS);
  ASSERT_TRUE(archived) << archived.error().text;
  EXPECT_EQ(archived->place, bkl_kept::Place::Archive);
  EXPECT_EQ(archived->path.parent_path(), vault / ".brisklet" / "conflicts");

  fs::remove_all(vault);
  auto state = bkl_kept::keep_text(vault, "Plan", "two", KEPT_SECS);
  ASSERT_TRUE(state) << state.error().text;
  EXPECT_EQ(state->place, bkl_kept::Place::OwnDir);
  EXPECT_EQ(state->path, places.state() / "Plan-1797372895.md");
  EXPECT_FALSE(fs::exists(vault)) << "the vault was made again";

  fs::create_directories(places.state().parent_path());
  fs::remove_all(places.state());
  ASSERT_TRUE(bkl_core::fsutil::write_plain(places.state(), "in the way"));
  auto cache = bkl_kept::keep_text(vault, "Plan", "three", KEPT_SECS);
  ASSERT_TRUE(cache) << cache.error().text;
  EXPECT_EQ(cache->path, places.cache() / "Plan-1797372895.md");

  fs::remove_all(places.cache());
  ASSERT_TRUE(bkl_core::fsutil::write_plain(places.cache(), "in the way"));
  auto nowhere = bkl_kept::keep_text(vault, "Plan", "four", KEPT_SECS);
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().os_code, EEXIST);
  EXPECT_FALSE(fs::exists(vault));
}

// What the next start tells: kept files and lost texts, in order, each once; a line taken back is
// not told. Paths and titles come back byte for byte: a vault path may hold a line feed, a tab or
// a backslash, and a title from a synced file a line break.
TEST(Kept, TheNextStartIsToldOnceOfWhatWasKeptOrLostByteForByte) {
  KeptPlaces places;
  using Line = bkl_kept::NextStartLine;
  const std::vector<Line> told{
      {.what = bkl_kept::Told::KeptAt, .text = "/k/Plan-1.md"},
      {.what = bkl_kept::Told::KeptAt, .text = "/v/line\nfeed\ttab\\n/.brisklet/conflicts/Plan-2.md"},
      {.what = bkl_kept::Told::Lost, .text = "Two\nlines"},
      {.what = bkl_kept::Told::KeptAt, .text = "\\lost"},
  };
  for (const auto& line : told) ASSERT_TRUE(bkl_kept::tell_next_start(line));
  ASSERT_TRUE(bkl_kept::tell_next_start({.what = bkl_kept::Told::KeptAt, .text = "/k/Shop-1.md"}));
  bkl_kept::untell({.what = bkl_kept::Told::KeptAt, .text = "/k/Shop-1.md"});
  EXPECT_EQ(bkl_kept::take_told(), told);
  EXPECT_TRUE(bkl_kept::take_told().empty());

  // "kept" and the user's own folders refusing the list, the configuration root takes it.
  fs::remove_all(places.kept());
  ASSERT_TRUE(bkl_core::fsutil::write_plain(places.kept(), "in the way"));
  fs::create_directories(places.home.path / ".local");
  ASSERT_TRUE(bkl_core::fsutil::write_plain(places.home.path / ".local" / "state", "in the way"));
  ASSERT_TRUE(bkl_core::fsutil::write_plain(places.home.path / ".cache", "in the way"));
  ASSERT_TRUE(bkl_kept::tell_next_start({.what = bkl_kept::Told::Lost, .text = "Plan"}));
  EXPECT_EQ(bkl_kept::take_told(), (std::vector<Line>{{.what = bkl_kept::Told::Lost, .text = "Plan"}}));
}

// A line names the file that holds an earlier text of the same note (the file a newer one carries
// on from, or the last one of a note whose newest text was lost); a list an older version wrote
// reads as it did.
TEST(Kept, ALineNamesTheFileOfAnEarlierTextAndOlderListsStillRead) {
  KeptPlaces places;
  using Line = bkl_kept::NextStartLine;
  const std::vector<Line> told{
      {bkl_kept::Told::KeptAt, "/v/.brisklet/conflicts/Plan-2.md", "/k/Plan-1.md"},
      {bkl_kept::Told::Lost, "Plan", "/v/.brisklet/conflicts/Plan-2.md"},
      {bkl_kept::Told::Lost, "Tab\there", "/k/new\nline-1.md"},
  };
  for (const auto& line : told) ASSERT_TRUE(bkl_kept::tell_next_start(line));
  bkl_kept::untell(told[0]);
  EXPECT_EQ(bkl_kept::take_told(), (std::vector<Line>{told[1], told[2]}));

  fs::create_directories(places.kept());
  ASSERT_TRUE(bkl_core::fsutil::write_plain(places.kept() / ".untold", "/k/Old-1.md\nlost\tOld title\n"));
  EXPECT_EQ(bkl_kept::take_told(), (std::vector<Line>{{bkl_kept::Told::KeptAt, "/k/Old-1.md", {}},
                                                      {bkl_kept::Told::Lost, "Old title", {}}}));
}
