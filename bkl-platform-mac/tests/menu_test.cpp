// The main menus: built once per language, the five menus replaced in place of the old ones, and
// their key equivalents dispatched by the system layer with Ctrl acting as Command.
#include <gtest/gtest.h>

#include <thread>

#include "bkl_platform_mac/menu.hpp"
#include "bkl_sys/pasteboard.hpp"
#include "bkl_sys/text/fonts.hpp"
#include "bkl_sys/text/text_view.hpp"
#include "bkl_sys/view/event.hpp"
#include "bkl_sys/view/menu.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_platform_mac::menu {
namespace {

using namespace bkl_sys;

// Only the locale and the File title vary between calls, so a changed File title in the bar shows
// that a rebuild happened, while every other title stays the same for each locale.
MenuTitles titles(std::string locale, std::string file = "File") {
  return MenuTitles{std::move(locale), file, "New Note", "Edit", "Undo", "Redo", "Cut", "Copy", "Paste",
                    "Select All", "View", "Window", "Help"};
}

// Flattens the main menu bar to (tag, title) pairs in bar order; a missing main menu reads as an
// empty list, which is how the tests see that nothing was installed.
std::vector<std::pair<int64_t, std::string>> bar(Application& app) {
  std::vector<std::pair<int64_t, std::string>> out;
  if (!app.menu_bar().main) return out;
  for (const auto& it : app.menu_bar().main->items) out.emplace_back(it.tag, it.title);
  return out;
}

// The install calls act only on the thread marked here as main, which
// NothingHappensOffTheMainThread relies on.
struct Menus : ::testing::Test {
  Application app;
  void SetUp() override { app.set_main_thread(); }
};

TEST_F(Menus, RebuiltOnlyWhenTheLanguageChangesAndOtherItemsKeepTheirPlace) {
  // An empty language is never installed over the initial empty one.
  install_main_menus(app, titles(""));
  EXPECT_TRUE(bar(app).empty());

  // The Edit menu can be installed on its own before the full set; it takes tag 1000, and the
  // later full install keeps it rather than adding a second one.
  install_edit_menu(app, titles("en"));
  EXPECT_EQ(bar(app), (std::vector<std::pair<int64_t, std::string>>{{1000, "Edit"}}));
  install_edit_menu(app, titles("en"));  // once only
  EXPECT_EQ(bar(app).size(), 1u);

  // An item the installer does not own goes in front, to show that a rebuild touches only tags
  // 1000 to 1004 and leaves App at index 0.
  app.menu_bar().main->items.insert(app.menu_bar().main->items.begin(), MenuItem{.title = "App", .tag = 7});
  install_main_menus(app, titles("en"));
  const std::vector<std::pair<int64_t, std::string>> en{
      {7, "App"}, {1001, "File"}, {1000, "Edit"}, {1002, "View"}, {1003, "Window"}, {1004, "Help"}};
  EXPECT_EQ(bar(app), en);
  // The bar's help pointer must be the very submenu of the Help item, at index 5 here because App
  // sits at 0.
  EXPECT_EQ(app.menu_bar().help, app.menu_bar().main->items[5].submenu);
  const auto& file = *app.menu_bar().main->items[1].submenu;
  EXPECT_EQ(file.title, "File");
  ASSERT_EQ(file.items.size(), 1u);
  EXPECT_EQ(file.items[0].key_equivalent, "N");
  // New Note is the File menu's only item, on capital N with the mask that NewNoteIsCtrlAltShiftN
  // drives through Ctrl, Alt and Shift.
  EXPECT_EQ(file.items[0].modifier_mask, 0x1A0000u);

  // Same language, other titles: nothing changes.
  install_main_menus(app, titles("en", "Fichier"));
  EXPECT_EQ(bar(app), en);

  // Extra lands after Help; on the language change the five menus move behind it, so Extra ends up
  // ahead of File while App keeps index 0.
  app.menu_bar().main->items.push_back(MenuItem{.title = "Extra", .tag = 8});
  install_main_menus(app, titles("zh-Hans", "\u6587\u4EF6"));
  EXPECT_EQ(bar(app), (std::vector<std::pair<int64_t, std::string>>{{7, "App"},
                                                                    {8, "Extra"},
                                                                    {1001, "\u6587\u4EF6"},
                                                                    {1000, "Edit"},
                                                                    {1002, "View"},
                                                                    {1003, "Window"},
                                                                    {1004, "Help"}}));
}

TEST_F(Menus, NothingHappensOffTheMainThread) {
  // Both installs run on a second thread that is joined before the check, so they can only have
  // returned without touching the bar.
  std::thread([&] {
    install_edit_menu(app, titles("en"));
    install_main_menus(app, titles("en"));
  }).join();
  EXPECT_TRUE(bar(app).empty());
}

// A window with a text view as its first responder, driven through the application's dispatch.
struct Keys : Menus {
  // Each test gets its own pasteboard, so copied text does not carry over into another test.
  Pasteboard pb;
  WindowPtr win = make_window("bkl-sticky-k1", Rect{0, 0, 300, 200});
  TextView tv{fixed_font_provider(), Rect{0, 0, 300, 200}};

  // The window is registered and made key, then the view is added and made first responder, and
  // only then are the menus installed, so every key the tests send finds a key window with a
  // focused text view.
  void SetUp() override {
    Menus::SetUp();
    app.add_window(win);
    app.make_key_and_order_front(*win);
    add_subview(*win->content_view, tv.view());
    tv.set_pasteboard(pb);
    ASSERT_TRUE(make_first_responder(*win, tv.view().get()));
    install_main_menus(app, titles("en"));
  }
  // A key as the toolkit reports it: Linux modifiers, a key position.
  void key(uint16_t code, LinuxModifiers m, std::string chars = "") {
    // The characters go into both character fields of the KeyDown, and the Linux modifiers are
    // turned into event flags first, as the toolkit's events arrive.
    app.send_event(Event::key_event(EventType::KeyDown, {}, modifier_flags_from(m), 0, win.get(), chars, chars, false,
                                    code));
  }
  // Each UTF-16 unit becomes one char, which is enough for the ASCII text these tests type.
  std::string text() const {
    std::u16string s = tv.storage().string();
    return std::string(s.begin(), s.end());
  }
};

TEST_F(Keys, CtrlKeysReachTheFocusedTextViewThroughTheEditMenu) {
  tv.insert_text(u"hello");
  key(keycode::A, {.ctrl = true}, "a");
  EXPECT_EQ(tv.selected_range().length, 5u);
  // Ctrl+A selected all five characters. Copy then fills the pasteboard, and Cut empties the view
  // while leaving the pasteboard holding hello.
  key(keycode::C, {.ctrl = true}, "c");
  key(keycode::X, {.ctrl = true}, "x");
  EXPECT_EQ(text(), "");
  // Each paste inserts the pasteboard text at the caret, so two pastes give hellohello.
  key(keycode::V, {.ctrl = true}, "v");
  key(keycode::V, {.ctrl = true}, "v");
  EXPECT_EQ(text(), "hellohello");
  // Super is Control, not Command: no menu item answers Super+A.
  key(keycode::A, {.super = true}, "a");
  EXPECT_EQ(tv.selected_range().length, 0u);
}

TEST_F(Keys, WithoutAResponderTheKeyGoesOnToTheWindow) {
  std::vector<uint16_t> seen;
  // Records the key codes the window's toolkit side receives; only KeyDown events are kept.
  win->toolkit_sink = [&](const Event& e) {
    if (e.type == EventType::KeyDown) seen.push_back(e.key_code);
  };
  // With no first responder the Copy item has no target, so the event passes on unchanged to the
  // window.
  ASSERT_TRUE(make_first_responder(*win, nullptr));
  key(keycode::C, {.ctrl = true}, "c");
  EXPECT_EQ(seen, std::vector<uint16_t>{keycode::C});
}

TEST_F(Keys, NewNoteIsCtrlAltShiftNAndTheFirstHookWins) {
  int first = 0, second = 0;
  set_new_note_hook([&] { ++first; });
  set_new_note_hook([&] { ++second; });
  key(keycode::N, {.ctrl = true, .alt = true});  // not New Note: Shift missing
  EXPECT_EQ(first, 0);
  // With Shift, Ctrl and Alt all held, N runs the first hook exactly once, and the second hook set
  // never runs.
  key(keycode::N, {.shift = true, .ctrl = true, .alt = true});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

TEST(KeyEquivalent, ModifiersMustMatchExactly) {
  // Redo gives a capital Z and an explicit mask. Undo gives no mask, and the checks below show
  // that this default means Command alone.
  MenuItem redo{.title = "Redo", .key_equivalent = "Z", .modifier_mask = 0x120000};
  MenuItem undo{.title = "Undo", .key_equivalent = "z"};
  auto ev = [](uint64_t flags) {
    return Event::key_event(EventType::KeyDown, {}, flags, 0, nullptr, "z", "z", false, keycode::Z);
  };
  EXPECT_TRUE(key_equivalent_matches(undo, ev(MOD_COMMAND)));
  EXPECT_FALSE(key_equivalent_matches(undo, ev(MOD_COMMAND | MOD_SHIFT)));
  EXPECT_TRUE(key_equivalent_matches(redo, ev(MOD_COMMAND | MOD_SHIFT)));
  EXPECT_FALSE(key_equivalent_matches(redo, ev(MOD_COMMAND)));
  // Caps Lock is ignored in the comparison, but any other extra modifier, such as Option, breaks
  // the match.
  EXPECT_FALSE(key_equivalent_matches(undo, ev(MOD_COMMAND | MOD_CAPS_LOCK | MOD_OPTION)));
  EXPECT_TRUE(key_equivalent_matches(undo, ev(MOD_COMMAND | MOD_CAPS_LOCK)));
}

}  // namespace
}  // namespace bkl_platform_mac::menu
