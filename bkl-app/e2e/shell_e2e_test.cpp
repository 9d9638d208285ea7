// End-to-end tests of the shell's ways in from the desktop: the global hotkeys sent with xdotool,
// a combination another X client holds, and a held hotkey.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <sys/wait.h>

#include <cstdlib>

#include "private_bus.hpp"
#include "program.hpp"

namespace {

using namespace bkl_e2e;
using nlohmann::json;

struct Program : bkl_e2e::Program {
  explicit Program(fs::path base) : bkl_e2e::Program(BKL_BRISKLET, std::move(base)) {}
  void connect() { ASSERT_TRUE(bkl_e2e::Program::connect()) << read(err); }
};

// The search restarts one character past each match, so overlapping matches count too:
// count("aaa", "aa") is 2.
size_t count(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Another X client that holds Super+Alt+B (with every lock variant) for as long as it lives.
struct Holder {
  // held is true only when a keycode for 'b' was found and every one of the four grabs below
  // succeeded.
  xcb_connection_t* c{nullptr};
  bool held{false};
  Holder() {
    // A null display name makes xcb use the DISPLAY environment variable, which is the same
    // display the program under test uses.
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    // The request covers the whole keycode range, max - min + 1 codes. For min 8 and max 255, that
    // is 248 codes.
    auto mc = xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1));
    auto* map = xcb_get_keyboard_mapping_reply(c, mc, nullptr);
    if (!map) return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    int n = xcb_get_keyboard_mapping_keysyms_length(map);
    xcb_keycode_t code = 0;
    // The keysyms come keysyms_per_keycode to a keycode, so i / per gives the keycode's offset.
    // With 4 per keycode, i = 9 gives min_keycode + 2. Lowercase Latin keysyms equal their ASCII
    // codes, so 'b' matches directly.
    for (int i = 0; i < n && !code; ++i) {
      if (syms[i] == 'b') code = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
    }
    std::free(map);
    held = code != 0;
    // Mod1 and Mod4 are the modifiers Alt and Super usually map to. The combination is grabbed
    // with every mix of Lock and Mod2 (commonly Num Lock), so the holder keeps it whatever lock is
    // on.
    for (int locks : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)}) {
      auto ck = xcb_grab_key_checked(c, 0, root, uint16_t(XCB_MOD_MASK_1 | XCB_MOD_MASK_4 | locks), code, XCB_GRAB_MODE_ASYNC,
                                     XCB_GRAB_MODE_ASYNC);
      // The checked grab reports an error when the grab fails, for example when another client
      // already holds the combination. That clears held.
      if (auto* e = xcb_request_check(c, ck)) {
        held = false;
        std::free(e);
      }
    }
  }
  // Disconnecting releases this client's grabs.
  ~Holder() { xcb_disconnect(c); }
};

using Shell = BaseFolder;

TEST_F(Shell, HotkeysDoTheirActionsAndATakenOneStepsAside) {
  Holder holder;
  ASSERT_TRUE(holder.held) << "the test could not grab Super+Alt+B first";
  Program p(base / "one");
  fs::create_directories(p.dir);
  // The wrapper starts the BKL_BRISKLET binary. On a failed connect it records a fatal failure,
  // with the program's stderr, inside this helper.
  p.start();
  p.connect();
  ASSERT_EQ(p.ask("wait-frames 2"), "ok");
  json d = p.dump();
  // With Super+Alt+B taken, only the third of the five registrations fails. Exactly one failure
  // line is logged for it.
  EXPECT_EQ(d["hotkey_flags"], json::array({true, true, false, true, true})) << d.dump();
  EXPECT_EQ(count(read(p.err), "bkl: hotkey registration failed (possibly taken by another app): "), 1u) << read(p.err);
  ASSERT_EQ(d["notes"].size(), 1u);
  // The one note on first start mentions the hotkeys. The lines listing them must leave out the
  // combination the program could not get.
  EXPECT_NE(d["notes"][0]["body"].get<std::string>().find("Super+Alt+N"), std::string::npos) << d.dump();
  for (const auto& line : d["hotkey_lines"]) {
    EXPECT_EQ(line.get<std::string>().find("Super+Alt+B"), std::string::npos) << line;
  }

  xdotool("key super+alt+n");
  EXPECT_TRUE(eventually([&] { return p.dump()["quick_open"] == true; }, 5s));
  xdotool("key super+alt+shift+n");
  // Shift adds a new note, taking the folder from one .md file to two.
  EXPECT_TRUE(eventually([&] { return md_files(p.vault) == 2; }, 5s));
  xdotool("key super+alt+comma");
  EXPECT_TRUE(eventually([&] { return p.dump()["settings_open"] == true; }, 5s));
  // The holder's combination reaches the holder, not the program.
  xdotool("key super+alt+b");
  // The frames give the program time to react. If the edge board is still closed afterwards, the
  // keypress went to the holder.
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  EXPECT_EQ(p.dump()["edge_open"], false);

  // Held for a second, long enough for the key to repeat: one toggle.
  xdotool("keydown super+alt+h");
  std::this_thread::sleep_for(1200ms);
  xdotool("keyup h keyup alt keyup super");
  EXPECT_TRUE(eventually([&] { return p.dump()["stickers_hidden"] == true; }, 5s));
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  EXPECT_EQ(p.dump()["stickers_hidden"], true);
  // A single "hidden" log line shows the repeats did not toggle the stickers again.
  EXPECT_EQ(count(read(p.err), "bkl-app: stickers hidden = "), 1u) << read(p.err);
  xdotool("key super+alt+h");
  EXPECT_TRUE(eventually([&] { return p.dump()["stickers_hidden"] == false; }, 5s));
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
}

TEST_F(Shell, TheEdgeBoardHotkeyWorksWhenNobodyElseHoldsIt) {
  Program p(base);
  p.start();
  p.connect();
  ASSERT_EQ(p.ask("wait-frames 2"), "ok");
  // With no other client holding anything, all five registrations succeed, including the one for
  // Super+Alt+B.
  EXPECT_EQ(p.dump()["hotkey_flags"], json::array({true, true, true, true, true}));
  xdotool("key super+alt+b");
  EXPECT_TRUE(eventually([&] { return p.dump()["edge_open"] == true; }, 5s));
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
}

TEST_F(Shell, TheStatusItemOnAPrivateBusOpensQuickCaptureFollowsListsAndQuits) {
  // The test is skipped rather than failed on machines without a dbus-daemon binary.
  if (!fs::exists(bkl_test_bus::DBUS_DAEMON)) GTEST_SKIP() << "no dbus-daemon";
  bkl_test_bus::PrivateBus bus(base / "bus");
  ASSERT_TRUE(bus.up());
  bkl_test_bus::Watcher watcher;
  ASSERT_TRUE(watcher.start());
  Program p(base / "app");
  fs::create_directories(p.dir);
  p.start();
  p.connect();
  // The watcher stands in for the desktop's status-item host and waits for the program's item to
  // register.
  auto name = watcher.wait_item(30s);
  ASSERT_TRUE(name) << read(p.err);
  bkl_test_bus::ItemClient item(*name);
  EXPECT_EQ(item.text_property("Id"), "bkl-main");
  EXPECT_EQ(item.text_property("Title"), "Brisklet");
  EXPECT_EQ(item.bool_property("ItemIsMenu"), std::optional<bool>(false));
  std::optional<std::pair<uint32_t, bkl_test_bus::LayoutNode>> layout;
  ASSERT_TRUE(eventually([&] { return (layout = item.layout()) && bkl_test_bus::find_label(layout->second, "Inbox"); },
                         10s));

  // A list made outside the program shows in the menu after its reload: the menu is rebuilt at
  // most every 2 s, so a loaded machine may take a few seconds more.
  const uint32_t seen = item.layout_updates.load();
  fs::create_directories(p.vault / "Work");
  ASSERT_TRUE(eventually([&] { return p.dump()["lists"].dump().find("Work") != std::string::npos; }, 10s));
  EXPECT_TRUE(item.wait_layout_update(seen, 3s));
  ASSERT_TRUE(eventually([&] { return (layout = item.layout()) && bkl_test_bus::find_label(layout->second, "Work"); },
                         10s));

  ASSERT_TRUE(item.click(*bkl_test_bus::find_label(layout->second, "Quick add")));
  EXPECT_TRUE(eventually([&] { return p.dump()["quick_open"] == true; }, 5s));
  ASSERT_TRUE(item.click(*bkl_test_bus::find_label(layout->second, "Work")));
  EXPECT_TRUE(eventually([&] { return p.dump()["current_board"] == "Work"; }, 5s));

  // The first frame is moved to 310,210 before exit. A layout file containing "310" then shows the
  // position was saved during the exit's flush.
  ASSERT_EQ(p.ask("cmd SetPos " + p.dump()["frames"][0]["id"].get<std::string>() + " 310 210"), "ok");
  ASSERT_TRUE(item.click(*bkl_test_bus::find_label(layout->second, "Exit")));
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
  EXPECT_NE(read(p.err).find("bkl-app: exit (flush done, exit 0)"), std::string::npos) << read(p.err);
  std::string saved;
  for (const auto& e : fs::directory_iterator(p.vault / ".brisklet")) {
    if (e.path().string().ends_with(".layout.json")) saved = read(e.path());
  }
  EXPECT_NE(saved.find("310"), std::string::npos) << saved;
}

TEST_F(Shell, NoteLinksSentByTheSenderReachTheRunningProgramInOrder) {
  Program p(base);
  p.start();
  p.connect();
  ASSERT_EQ(p.ask("wait-frames 2"), "ok");
  const std::string sender = std::string(BKL_OPEN_URL) + " ";
  // The config dir set here lets the sender find the same running program as the one started
  // above.
  const std::string env = "BKL_CONFIG_DIR='" + (p.dir / "config").string() + "' ";
  ASSERT_EQ(std::system((env + sender + "bkl://note/first").c_str()), 0);
  ASSERT_EQ(std::system((env + sender + "bkl://note/second").c_str()), 0);
  // An empty link is refused with a nonzero status, and nothing reaches the program.
  EXPECT_NE(std::system((env + sender + "''" + " 2>/dev/null").c_str()), 0);
  EXPECT_TRUE(eventually([&] { return p.dump()["urls"].size() == 2; }, 5s));
  // Both links arrive, in the order they were sent.
  EXPECT_EQ(p.dump()["urls"], json::array({"bkl://note/first", "bkl://note/second"}));
  // The vault is the program's argument, never a URL: nothing was created beside it.
  EXPECT_FALSE(fs::exists(p.dir / "bkl:"));
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
}

// Each of our commands answers --help and -h with how to use it and refuses an option it does not
// know, and neither starts anything: no notes folder, no PNG, no link sent under the option's name.
TEST_F(Shell, CommandsAnswerHelpAndRefuseUnknownOptionsWithoutStartingAnything) {
  struct Case {
    const char* program;
    const char* name;
  };
  const Case commands[] = {{BKL_BRISKLET, "brisklet"}, {BKL_SCREENSHOT, "brisklet-screenshot"}, {BKL_OPEN_URL, "bkl-open-url"}};
  const fs::path cwd = base / "cwd";
  const fs::path home = base / "home";
  for (const Case& c : commands) {
    for (const char* arg : {"--help", "-h", "--bogus"}) {
      // The folders are recreated empty for each run, so the emptiness checks below see only what
      // that run left.
      fs::remove_all(cwd);
      fs::remove_all(home);
      fs::create_directories(cwd);
      fs::create_directories(home);
      const fs::path out = base / "out";
      const fs::path err = base / "err";
      // The hang guard: a command that takes the option for a folder runs until it is ended.
      const std::string cmd = "cd '" + cwd.string() + "' && HOME='" + home.string() + "' BKL_CONFIG_DIR='" +
                              (home / "config").string() + "' timeout 60 '" + c.program + "' " + arg + " >'" +
                              out.string() + "' 2>'" + err.string() + "'";
      // timeout ends a command that hangs and exits with 124, which fails the exit-code checks
      // below.
      const int status = std::system(cmd.c_str());
      ASSERT_TRUE(WIFEXITED(status)) << c.name << " " << arg;
      const std::string said = read(out);
      const std::string refused = read(err);
      if (std::string_view(arg) == "--bogus") {
        // An unknown option gives status 2 and a message on stderr, and prints nothing to stdout.
        EXPECT_EQ(WEXITSTATUS(status), 2) << c.name << " " << arg << ": " << refused;
        EXPECT_NE(refused.find(std::string(c.name) + ": unknown option '--bogus'"), std::string::npos) << refused;
        EXPECT_EQ(said, "");
      } else {
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.name << " " << arg << ": " << refused;
        // Help goes to stdout, starts with "Usage: " and the command's name, and lists -h and
        // --help.
        EXPECT_TRUE(said.starts_with(std::string("Usage: ") + c.name + " ")) << said;
        EXPECT_NE(said.find("-h, --help"), std::string::npos) << said;
      }
      // The streamed message runs only when the expectation fails. The iterator is therefore
      // dereferenced only when the folder holds an entry.
      EXPECT_TRUE(fs::is_empty(cwd)) << c.name << " " << arg << " left " << fs::directory_iterator(cwd)->path();
      EXPECT_TRUE(fs::is_empty(home)) << c.name << " " << arg << " left " << fs::directory_iterator(home)->path();
    }
  }
}

}  // namespace
