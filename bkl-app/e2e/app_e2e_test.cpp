// End-to-end tests: the real brisklet program on the desktop rig's X server, driven through its
// test hook (BKL_TEST_CONTROL) and checked on disk and on screen. Run by CTest under
// scripts/desktop-rig.sh (label e2e).
#include <gtest/gtest.h>
#include <stb_image.h>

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

struct Rgb {
  int r, g, b;
};

// The colour at a point of a PNG written by the program's screenshot.
std::optional<Rgb> pixel(const fs::path& png, int x, int y) {
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(png.c_str(), &w, &h, &n, 3);
  if (!data || x >= w || y >= h) return std::nullopt;
  size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
  Rgb c{data[i], data[i + 1], data[i + 2]};
  stbi_image_free(data);
  return c;
}

using App = BaseFolder;

TEST_F(App, EmptyVaultShowsOneWelcomeStickerAndQuitFlushesEverything) {
  Program p(base);
  p.start();
  p.connect();
  ASSERT_EQ(p.ask("wait-frames 2"), "ok");
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()).size() == 1; }, 60s)) << d.dump();
  EXPECT_EQ(md_files(p.vault), 1u);
  ASSERT_EQ(d["notes"].size(), 1u);
  EXPECT_EQ(d["notes"][0]["title"], "Welcome to Brisklet");
  std::string id = d["notes"][0]["id"];
  EXPECT_EQ(sticker_windows(d)[0], "bkl-sticky-" + id);

  // The sticker is on screen with its paper and its text.
  fs::path shot = base / "welcome.png";
  ASSERT_TRUE(eventually([&] { return p.ask("shot bkl-sticky-" + id + " " + shot.string()).starts_with("ok"); }, 5s));
  auto paper = pixel(shot, 200, 280);
  ASSERT_TRUE(paper);
  EXPECT_GT(paper->r, 200);
  EXPECT_GT(paper->g, 200);

  // Moved by a command just before the quit: the position must reach the layout file.
  ASSERT_EQ(p.ask("cmd SetPos " + id + " 300 200"), "ok");
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  auto status = p.wait_exit(30s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 0);
  EXPECT_NE(read(p.err).find("bkl-app: exit (flush done, exit 0)"), std::string::npos) << read(p.err);
  std::string layout;
  for (const auto& e : fs::directory_iterator(p.vault / ".brisklet")) {
    if (e.path().string().ends_with(".layout.json")) layout = read(e.path());
  }
  EXPECT_NE(layout.find("300"), std::string::npos) << layout;
}

TEST_F(App, OutsideEditsNewNotesASecondInstanceAndTerminate) {
  Program p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "groceries.md") << "---\nid: groc01\npinned: false\n---\nGroceries\nmilk\n";
  p.start({"BKL_SHEET=float"});
  p.connect();
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()).size() == 1; }, 60s)) << d.dump();
  EXPECT_EQ(md_files(p.vault), 1u);  // no welcome note beside an existing one
  fs::path before = base / "before.png", after = base / "after.png";
  ASSERT_TRUE(eventually([&] { return p.ask("shot bkl-sticky-groc01 " + before.string()).starts_with("ok"); }, 5s));

  // An edit from another program shows within 2 s.
  std::ofstream(p.vault / "groceries.md") << "---\nid: groc01\npinned: false\n---\nGroceries\nmilk\neggs and bread\n";
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually(
      [&] {
        d = p.dump();
        return !d["notes"].empty() && d["notes"][0]["body"].get<std::string>().find("eggs") != std::string::npos;
      },
      2s))
      << d.dump();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  p.ask("wait-frames 3");
  ASSERT_TRUE(p.ask("shot bkl-sticky-groc01 " + after.string()).starts_with("ok"));
  EXPECT_NE(read(before), read(after));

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
