// The keyboard as a desktop user meets it: another program holds the focus when the program
// starts and keeps it (no window of ours takes it on its own), the quick-capture hotkey brings up
// a window that takes the keyboard from that program, the typed line becomes a note, and the other
// program receives none of the keys meant for us. The settings hotkey does the same; Escape closes
// both without a click first, and Ctrl+Q quits.
#include "key_holder.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;
using Keyboard = BaseFolder;

TEST_F(Keyboard, HotkeyWindowsTakeTheKeyboardFromAnotherProgramAndGiveItNothing) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();

  // A first start: the welcome sticker and the edge strip appear, and the other program keeps
  // the keyboard.
  Brisklet p(base);
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_ids(d = p.dump()).size() == 1; }, 60s)) << d.dump();
  const std::string welcome = sticker_ids(d)[0];
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach " + welcome); }, 20s)) << read(p.err);
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-edgeboard").has_value(); }, 10s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
  ASSERT_EQ(xdo("type --delay 30 ls"), 0);
  ASSERT_TRUE(eventually([&] { return other.keys().size() == 2; }, 5s)) << joined(other.keys());
  EXPECT_EQ(other.keys(), (std::vector<std::string>{"l", "s"}));

  // The quick-capture hotkey: its window takes the keyboard; the line and its Return go there.
  ASSERT_EQ(xdo("key super+alt+n"), 0);
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-quick-add").has_value(); }, 20s)) << d.dump();
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-quick-add"; }, 5s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdo("type --delay 30 'Water the plants'"), 0);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  EXPECT_TRUE(shot(p, "bkl-quick-add", base / "quick-typed.png"));
  ASSERT_EQ(xdo("key Return"), 0);
  std::string id;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& n : (d = p.dump()).value("notes", json::array())) {
          if (n["title"] == "Water the plants") id = n["id"];
        }
        return !id.empty();
      },
      10s))
      << d.dump() << read(p.err);
  const fs::path file = p.vault / (*note(d, id))["path"].get<std::string>();
  EXPECT_TRUE(eventually([&] { return read(file).find("Water the plants") != std::string::npos; }, 5s));
  EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-quick-add").has_value(); }, 10s)) << d.dump();
  EXPECT_EQ(other.keys(), (std::vector<std::string>{"l", "s"})) << joined(other.keys());

  // Opened again, Escape alone closes it and no note is made.
  const size_t notes = md_files(p.vault);
  ASSERT_EQ(xdo("key super+alt+n"), 0);
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-quick-add"; }, 20s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdo("key Escape"), 0);
  EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-quick-add").has_value(); }, 10s)) << d.dump();
  EXPECT_TRUE(eventually([&] { return (d = p.dump()).value("quick_open", true) == false; }, 5s)) << d.dump();
  EXPECT_EQ(md_files(p.vault), notes);

  // The settings hotkey: the window takes the keyboard and Escape closes it.
  ASSERT_EQ(xdo("key super+alt+comma"), 0);
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-settings").has_value(); }, 20s)) << d.dump();
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-settings"; }, 5s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdo("key Escape"), 0);
  EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-settings").has_value(); }, 10s)) << d.dump();
  EXPECT_EQ(other.keys(), (std::vector<std::string>{"l", "s"})) << joined(other.keys());

  // The new-note hotkey: the new sticker's editor takes the keyboard, so what is typed next goes
  // into the new note.
  const auto before = sticker_ids(d = p.dump());
  ASSERT_EQ(xdo("key super+alt+shift+n"), 0);
  std::string fresh;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& s : sticker_ids(d = p.dump())) {
          if (std::find(before.begin(), before.end(), s) == before.end()) fresh = s;
        }
        return !fresh.empty();
      },
      20s))
      << d.dump();
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter " + fresh); }, 10s)) << read(p.err);
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-sticky-" + fresh; }, 5s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdo("type --delay 30 'Buy stamps'"), 0);
  const fs::path fresh_file = p.vault / (*note(d = p.dump(), fresh))["path"].get<std::string>();
  EXPECT_TRUE(eventually([&] { return read(fresh_file).find("Buy stamps") != std::string::npos; }, 10s))
      << read(fresh_file);
  EXPECT_EQ(other.keys(), (std::vector<std::string>{"l", "s"})) << joined(other.keys());

  // Ctrl+Q in one of our windows quits through the same flush as the status menu's Exit.
  ASSERT_EQ(xdo("key super+alt+n"), 0);
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-quick-add"; }, 20s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdo("key ctrl+q"), 0);
  auto status = p.wait_exit(30s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 0) << read(p.err);
  EXPECT_TRUE(p.said("bkl-app: exit (flush done, exit 0)")) << read(p.err);
  EXPECT_EQ(other.keys(), (std::vector<std::string>{"l", "s"})) << joined(other.keys());
}

// Without a status-area host the status menu's rows are on a right click of a sticker's title row:
// the menu takes the keyboard, Escape closes it, the arrow keys and Enter choose a row (Exit, the
// last one, quits with everything flushed), and the other program gets none of those keys.
TEST_F(Keyboard, TheStatusMenuOpensOnARightClickOfAStickerTitleRow) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_ids(d = p.dump()).size() == 1; }, 60s)) << d.dump();
  const std::string title = "bkl-sticky-" + sticker_ids(d)[0];
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), title)).has_value(); }, 10s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");

  auto open_menu = [&] {
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 3", w->x + 60, w->y + 19)), 0);
    ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-menu").has_value(); }, 10s)) << d.dump();
    ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-menu"; }, 5s))
        << KeyHolder::focused_title();
  };
  open_menu();
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  EXPECT_TRUE(shot(p, "-", base / "menu.png"));
  ASSERT_EQ(xdo("key Escape"), 0);
  EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-menu").has_value(); }, 10s)) << d.dump();

  open_menu();
  ASSERT_EQ(xdo("key Up Return"), 0);
  auto status = p.wait_exit(30s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 0) << read(p.err);
  EXPECT_TRUE(p.said("bkl-app: exit (flush done, exit 0)")) << read(p.err);
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
}

// A sticker saved at a place no screen shows (2900,1900 on the rig's 1280 x 800 screen) comes back
// onto the screen at the next start, whole; the other program keeps the keyboard meanwhile.
TEST_F(Keyboard, AStickerSavedOffEveryScreenComesBackOntoIt) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  json d;
  std::string title;
  {
    Brisklet first(base);
    first.start();
    ASSERT_TRUE(first.connect()) << read(first.err);
    ASSERT_TRUE(eventually([&] { return sticker_ids(d = first.dump()).size() == 1; }, 60s)) << d.dump();
    title = "bkl-sticky-" + sticker_ids(d)[0];
    first.quit();
  }
  fs::path layout;
  for (const auto& e : fs::directory_iterator(base / "vault" / ".brisklet")) {
    if (e.path().filename().string().ends_with(".layout.json")) layout = e.path();
  }
  ASSERT_FALSE(layout.empty());
  json saved = json::parse(read(layout));
  ASSERT_EQ(saved.size(), 1u) << saved.dump();
  saved[0]["x"] = 2900;
  saved[0]["y"] = 1900;
  std::ofstream(layout, std::ios::trunc) << saved.dump();

  Brisklet p(base);
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  std::optional<Win> w;
  ASSERT_TRUE(eventually(
      [&] {
        w = window(d = p.dump(), title);
        // Whole on the screen, in its bottom right corner (its height follows its text).
        return w && w->x + w->w == 1280 && w->y + w->h == 800;
      },
      30s))
      << d.dump();
  EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
  p.quit();
}

}  // namespace
