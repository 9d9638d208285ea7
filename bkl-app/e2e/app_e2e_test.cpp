// End-to-end tests: the real brisklet program on the desktop rig's X server, driven through its
// test hook (BKL_TEST_CONTROL) and checked on disk and on screen. Run by CTest under
// scripts/desktop-rig.sh (label e2e).
#include <gtest/gtest.h>

#include "program.hpp"

namespace {

using namespace bkl_e2e;
using nlohmann::json;

struct Program : bkl_e2e::Program {
  explicit Program(fs::path base) : bkl_e2e::Program(BKL_BRISKLET, std::move(base)) {}
  void connect() { ASSERT_TRUE(bkl_e2e::Program::connect()) << read(err); }
};

std::vector<std::string> sticker_windows(const json& d) {
  std::vector<std::string> out;
  for (const auto& w : d.value("windows", json::array())) {
    std::string t = w.value("title", "");
    if (t.starts_with("bkl-sticky-")) out.push_back(t);
  }
  return out;
}

using App = BaseFolder;

TEST_F(App, NewNotesASecondInstanceAndTerminate) {
  Program p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "groceries.md") << "---\nid: groc01\npinned: false\n---\nGroceries\nmilk\n";
  p.start({"BKL_SHEET=float"});
  p.connect();
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()).size() == 1; }, 60s)) << d.dump();
  EXPECT_EQ(md_files(p.vault), 1u);  // no welcome note beside an existing one

  // A new note through the hook: a file and a window.
  ASSERT_EQ(p.ask("ext NewNote"), "ok");
  ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()).size() == 2; }, 5s)) << d.dump();
  EXPECT_EQ(md_files(p.vault), 2u);
  std::string fresh = sticker_windows(d)[1];
  EXPECT_TRUE(eventually([&] { return p.ask("shot " + fresh + " " + (base / "new.png").string()).starts_with("ok"); },
                         5s));

  // A second instance on the same vault says so and leaves at once, with no window.
  Program second(base / "second");
  fs::create_directories(second.dir);
  second.vault = p.vault;
  second.start();
  auto status = second.wait_exit(30s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_NE(read(second.err).find("bkl-app: another instance is already running for vault " + p.vault.string() +
                                  " \u2014 exiting"),
            std::string::npos)
      << read(second.err);
  EXPECT_EQ(sticker_windows(p.dump()).size(), 2u);

  // SIGTERM (a logout, `kill`) quits the way the menu's exit does.
  ::kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
  EXPECT_NE(read(p.err).find("bkl-app: exit (flush done, exit 0)"), std::string::npos) << read(p.err);
}

// What a user's standard error holds by default: start, vault, failures and exit; the editor's
// developer traces only with BKL_LOG=debug.
TEST_F(App, APlainStartAndQuitWritesNoDebugTrace) {
  Program p(base);
  p.start({"BKL_LOG="});
  p.connect();
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()).size() == 1; }, 60s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 8"), "ok");
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
  const std::string err = read(p.err);
  EXPECT_NE(err.find("bkl-app: exit (flush done, exit 0)"), std::string::npos) << err;
  EXPECT_EQ(err.find("[ntv]"), std::string::npos) << err;
  EXPECT_EQ(err.find(" DEBUG "), std::string::npos) << err;
}

TEST_F(App, WithoutADisplayItSaysSoAndExitsWithStatusOne) {
  Program p(base);
  p.start({}, false);
  auto status = p.wait_exit(15s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  EXPECT_NE(read(p.err).find("bkl-app: window loop failed: no display"), std::string::npos) << read(p.err);
  EXPECT_FALSE(fs::exists(p.vault)) << "nothing is created without a display";
}

}  // namespace
