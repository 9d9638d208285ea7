// End-to-end tests of the quick-capture and settings windows: the real program on the desktop
// rig, typed into with xdotool and checked through the test hook, on disk and on screen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "key_holder.hpp"
#include "program.hpp"

namespace {

using namespace bkl_e2e;
using nlohmann::json;

struct Program : bkl_e2e::Program {
  explicit Program(fs::path base) : bkl_e2e::Program(BKL_BRISKLET, std::move(base)) {}
  void connect() { ASSERT_TRUE(bkl_e2e::Program::connect()) << read(err); }
};

std::optional<json> window(const json& d, std::string_view title) {
  for (const auto& w : d.value("windows", json::array())) {
    if (w.value("title", "") == title) return w;
  }
  return std::nullopt;
}

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

using Chrome = BaseFolder;

TEST_F(Chrome, QuickCaptureTypedLineBecomesAnInboxNoteWithItsSticker) {
  // Another program holds the keyboard; the window takes it on its own when the hotkey opens it.
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Program p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "old.md") << "---\nid: old001\npinned: false\n---\nOld note\n";
  p.start();
  p.connect();
  // The global hotkey opens it.
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  ASSERT_EQ(run("xdotool key super+alt+n"), 0);
  json d;
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-quick-add").has_value(); }, 20s)) << d.dump();
  // Centred on the 1280 x 800 primary display, 380 x 81.
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-quick-add")->contains("w"); }, 10s)) << d.dump();
  auto w = *window(d, "bkl-quick-add");
  EXPECT_NEAR(w["w"].get<double>(), 380, 1);
  EXPECT_NEAR(w["h"].get<double>(), 81, 1);
  EXPECT_NEAR(w["x"].get<double>(), 450, 2);
  EXPECT_NEAR(w["y"].get<double>(), 359.5, 2);
  ASSERT_TRUE(eventually([&] { return p.ask("shot bkl-quick-add " + (base / "quick.png").string()).starts_with("ok"); },
                         5s));

  ASSERT_TRUE(eventually([] { return KeyHolder::focused_title() == "bkl-quick-add"; }, 5s))
      << KeyHolder::focused_title();
  ASSERT_EQ(run("xdotool type --delay 30 '  Buy milk  '"), 0);
  p.ask("wait-frames 3");
  ASSERT_TRUE(eventually([&] { return p.ask("shot - " + (base / "typed.png").string()).starts_with("ok"); }, 5s));
  ASSERT_EQ(run("xdotool key Return"), 0);

  std::string id;
  ASSERT_TRUE(eventually(
      [&] {
        d = p.dump();
        for (const auto& n : d["notes"]) {
          if (n["title"] == "Buy milk") id = n["id"];
        }
        return !id.empty();
      },
      10s))
      << d.dump();
  // In the inbox (the vault root), with its sticker open and the quick window gone.
  size_t inbox = 0;
  for (const auto& e : fs::directory_iterator(p.vault)) {
    if (e.path().extension() == ".md" && read(e.path()).find("Buy milk") != std::string::npos) ++inbox;
  }
  EXPECT_EQ(inbox, 1u);
  EXPECT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-sticky-" + id).has_value(); }, 10s)) << d.dump();
  EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-quick-add").has_value(); }, 10s)) << d.dump();
  EXPECT_FALSE(d["quick_open"].get<bool>());
  p.ask("wait-frames 3");
  EXPECT_TRUE(p.ask("shot - " + (base / "after-quick.png").string()).starts_with("ok"));
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
}

TEST_F(Chrome, SettingsOpenCentredOnThePrimaryDisplayAndEscapeClosesIt) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Program p(base);
  p.start();
  p.connect();
  ASSERT_EQ(p.ask("ext OpenSettings"), "ok");
  json d;
  ASSERT_TRUE(eventually(
      [&] {
        auto w = window(d = p.dump(), "bkl-settings");
        return w && w->contains("w");
      },
      20s))
      << d.dump();
  auto w = *window(d, "bkl-settings");
  EXPECT_NEAR(w["w"].get<double>(), 380, 1);
  EXPECT_NEAR(w["h"].get<double>(), 472, 1);
  EXPECT_NEAR(w["x"].get<double>(), 450, 2);
  EXPECT_NEAR(w["y"].get<double>(), 164, 2);
  p.ask("wait-frames 3");
  ASSERT_TRUE(eventually([&] { return p.ask("shot bkl-settings " + (base / "settings.png").string()).starts_with("ok"); },
                         5s));

  // Opened as the status menu opens it, the window takes the keyboard from the other program.
  ASSERT_TRUE(eventually([] { return KeyHolder::focused_title() == "bkl-settings"; }, 5s))
      << KeyHolder::focused_title();
  // The wheel scrolls the sections below into view.
  ASSERT_EQ(run("xdotool mousemove 640 400 click --repeat 12 5"), 0);
  p.ask("wait-frames 3");
  EXPECT_TRUE(p.ask("shot bkl-settings " + (base / "settings-scrolled.png").string()).starts_with("ok"));
  ASSERT_EQ(run("xdotool key Escape"), 0);
  EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-settings").has_value(); }, 10s)) << d.dump();
  EXPECT_FALSE(d["settings_open"].get<bool>());
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
}

}  // namespace
