#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <string>

#include "bkl_core/appconfig.hpp"
#include "bkl_core/git_history.hpp"
#include "bkl_core/layout.hpp"
#include "bkl_core/remind.hpp"
#include "bkl_core/settings.hpp"
#include "bkl_core/snapshot.hpp"
#include "test_util.hpp"

using namespace bkl_core;
using bkl_state_test::slurp;
using bkl_test::TempDir;
namespace fs = std::filesystem;

// A FIFO in place of a state file must neither block its reader nor be taken for a file: each
// load returns promptly with what a missing or unreadable file gives.
TEST(StateFiles, AFifoInPlaceOfAStateFileNeverBlocks) {
  TempDir tmp;
  const fs::path vault = tmp.path / "vault";
  fs::create_directories(vault / ".brisklet");
  const auto store = layout::LayoutStore::create(vault);
  struct Case {
    const char* name;
    fs::path path;
    std::function<void()> load;
  };
  const Case cases[] = {
      {"settings", settings::settings_path(vault), [&] { EXPECT_EQ(settings::Settings::load(vault), settings::Settings{}); }},
      {"app.json", tmp.path / "app.json", [&] { EXPECT_EQ(appconfig::AppConfig::load(tmp.path / "app.json"), appconfig::AppConfig{}); }},
      {"layout", store.file_path(), [&] { EXPECT_FALSE(store.load().has_value()); }},
      {"reminders", tmp.path / "reminders.json",
       [&] { EXPECT_TRUE(remind::ReminderEngine::load_or_new(tmp.path / "reminders.json").fired.empty()); }},
  };
  for (const Case& c : cases) {
    fs::create_directories(c.path.parent_path());
    ASSERT_EQ(::mkfifo(c.path.c_str(), 0600), 0) << c.name;
    auto done = std::async(std::launch::async, c.load);
    const bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(returned) << c.name << " blocked on a FIFO";
    if (!returned) {
      // Release the blocked reader so the test can end.
      int fd = ::open(c.path.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    done.get();
  }
}

// A sticker whose place is not a finite number is left out of the file; the others keep theirs
// and the file loads. A file that already holds a null coordinate loses that sticker only.
TEST(StateFiles, NonFiniteStickerPlacesNeverCostTheOtherStickers) {
  TempDir tmp;
  const auto store = layout::LayoutStore::create(tmp.path);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  layout::StickyLayout good{"a", 1.0f, 2.0f, 100.0f, 80.0f, std::nullopt, std::nullopt, 0, std::nullopt};
  layout::StickyLayout odd_height{"b", 5.0f, 6.0f, 100.0f, 80.0f, std::nullopt, std::nullopt, 1, inf};
  for (float bad : {nan, inf, -inf}) {
    layout::StickyLayout lost{"c", bad, 2.0f, 100.0f, 80.0f, std::nullopt, std::nullopt, 2, std::nullopt};
    layout::StickyLayout wide{"d", 1.0f, 2.0f, bad, 80.0f, std::nullopt, std::nullopt, 3, std::nullopt};
    ASSERT_TRUE(store.save({good, lost, odd_height, wide}));
    const std::string text = slurp(store.file_path());
    for (const char* key : {"\"x\":null", "\"w\":null", "\"manual_h\":null"}) EXPECT_EQ(text.find(key), std::string::npos) << text;
    auto back = store.load();
    ASSERT_TRUE(back.has_value());
    layout::StickyLayout odd_back = odd_height;
    odd_back.manual_h.reset();
    EXPECT_EQ(*back, (std::vector{good, odd_back}));
  }
  bkl_state_test::spit(store.file_path(),
                       R"([{"id":"a","x":1.0,"y":2.0,"w":100.0,"h":80.0,"docked":null,"color":null,"z":0},)"
                       R"({"id":"c","x":null,"y":2.0,"w":100.0,"h":80.0,"docked":null,"color":null,"z":1}])");
  auto old = store.load();
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(*old, std::vector{good});
}

// A vault folder that went away while the program runs (an unmounted disk, a folder moved
// elsewhere) must stay away: our own bookkeeping writes fail instead of making an empty folder
// in its place, which would read as a vault whose notes were all deleted.
TEST(StateFiles, NoBookkeepingWriteBringsBackAVanishedVault) {
  TempDir tmp;
  const fs::path vault = tmp.path / "vault";
  const auto now = datetime::LocalDateTime::from_unix_utc(1'777'777'777);
  struct Case {
    const char* name;
    std::function<bool()> write;  // true when the write succeeded
  };
  const Case cases[] = {
      {"layout", [&] { return layout::LayoutStore::create(vault).save({}).has_value(); }},
      {"settings", [&] { return settings::Settings{}.save(vault).has_value(); }},
      {"snapshot", [&] { return snapshot::snapshot_daily(vault, now, 7).has_value(); }},
      {"history", [&] { return git_history::ensure_repo(vault).has_value(); }},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.write()) << c.name;
    EXPECT_FALSE(fs::exists(vault)) << c.name;
  }
  // With the folder there, each one makes what it needs inside it.
  fs::create_directories(vault);
  for (const auto& c : cases) EXPECT_TRUE(c.write()) << c.name;
}
