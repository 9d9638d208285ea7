// The status menu as data, its native items, the menu-id routing, the icon and the shell's
// bookkeeping after the item is made.
#include <gtest/gtest.h>

#include <algorithm>

#include "bkl_app/chrome/settings_wire.hpp"
#include "bkl_app/chrome/chrome_windows.hpp"
#include "bkl_app/tray/tray_setup.hpp"
#include "bkl_gui/harness.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using bkl_ui::ext::ExtEvent;
using testing::AppTest;
using tray::MenuRow;
using Kind = sni::NativeItem::Kind;

const tray::TrayLabels EN = tray::TrayLabels::for_locale("en");
const hotkeys::Flags ALL{true, true, true, true, true};
const hotkeys::Flags NONE{};

// Flattens the top-level rows: an item gives its id, a submenu its id plus "/" (e.g. "hotkeys/"),
// a separator "-". Submenu rows are not descended into.
std::vector<std::string> ids(const std::vector<MenuRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    if (const auto* it = std::get_if<MenuRow::Item>(&r.value)) out.push_back(it->id);
    if (const auto* s = std::get_if<MenuRow::Submenu>(&r.value)) out.push_back(s->id + "/");
    if (std::holds_alternative<MenuRow::Separator>(r.value)) out.push_back("-");
  }
  return out;
}

// Throws on a missing id, so gtest reports a failed test instead of returning a dangling
// reference.
const MenuRow::Item& item(const std::vector<MenuRow>& rows, std::string_view id) {
  for (const auto& r : rows) {
    if (const auto* it = std::get_if<MenuRow::Item>(&r.value); it && it->id == id) return *it;
  }
  throw std::runtime_error("no row " + std::string(id));
}

// The rows of the first submenu, which is the hotkey cheat sheet.
const std::vector<MenuRow>& cheat_sheet(const std::vector<MenuRow>& rows) {
  for (const auto& r : rows) {
    if (const auto* s = std::get_if<MenuRow::Submenu>(&r.value)) return s->rows;
  }
  throw std::runtime_error("no submenu");
}

TEST(TrayMenu, ListsFirstWithTheCurrentOneCheckedThenTheFixedRows) {
  // Lists {"", "Work", "Home"} with current index 2 check "Home"; the empty list name shows as
  // "Inbox" under the id "board:".
  auto rows = tray::build_menu_spec({"", "Work", "Home"}, 2, false, ALL, EN, false);
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"board:", "board:Work", "board:Home", "-", "today", "new-note",
                                                 "quick-add", "show-edge", "hide-stickers", "-", "pause-pins", "-",
                                                 "settings", "-", "hotkeys/", "-", "export", "import", "migrate", "-",
                                                 "exit"}));
  EXPECT_EQ(item(rows, "board:").label, "Inbox");
  EXPECT_EQ(item(rows, "board:").checked, std::optional<bool>(false));
  EXPECT_EQ(item(rows, "board:Work").checked, std::optional<bool>(false));
  EXPECT_EQ(item(rows, "board:Home").checked, std::optional<bool>(true));
  EXPECT_EQ(item(rows, "board:Home").accelerator, std::nullopt);
  EXPECT_EQ(item(rows, "pause-pins").checked, std::optional<bool>(false));
  // "today" is a plain item, so its checked is nullopt, while "pause-pins" is a check item that
  // reads false.
  EXPECT_EQ(item(rows, "today").checked, std::nullopt);
  EXPECT_EQ(item(rows, "settings").label, "Settings\u2026");
  EXPECT_EQ(item(rows, "new-note").accelerator, std::optional<std::string>("Super+Alt+Shift+N"));
  EXPECT_EQ(item(rows, "quick-add").accelerator, std::optional<std::string>("Super+Alt+N"));
  EXPECT_EQ(item(rows, "show-edge").accelerator, std::optional<std::string>("Super+Alt+B"));
  EXPECT_EQ(item(rows, "hide-stickers").accelerator, std::optional<std::string>("Super+Alt+H"));
  EXPECT_EQ(item(rows, "settings").accelerator, std::optional<std::string>("Super+Alt+,"));
  // Only top-level items are visited here; the cheat-sheet rows inside the submenu are disabled,
  // as the next test shows.
  for (const auto& r : rows) {
    if (const auto* it = std::get_if<MenuRow::Item>(&r.value)) {
      EXPECT_TRUE(it->enabled) << it->id;
    }
  }
  // Paused pins and blocked notifications.
  auto paused = tray::build_menu_spec({""}, 0, true, ALL, EN, true);
  EXPECT_EQ(item(paused, "pause-pins").checked, std::optional<bool>(true));
  // The row says what its click does: where the desktop has no notification settings to open, it
  // says where due reminders go instead of offering a click that opens nothing.
  EXPECT_EQ(item(paused, "open-notif-settings").label,
            settings_wire::notification_settings_available()
                ? "Notifications are off \u2014 click to open the desktop's notification settings"
                : "Notifications are off \u2014 due reminders show on the board");
  auto rows_ids = ids(paused);
  auto at = std::find(rows_ids.begin(), rows_ids.end(), "settings");
  ASSERT_NE(at, rows_ids.end());
  EXPECT_EQ(*(at + 1), "open-notif-settings");
}

TEST(TrayMenu, CheatSheetListsOnlyRegisteredHotkeysInItsOwnOrder) {
  auto all = tray::hotkey_cheatsheet_spec(ALL, EN);
  // With every flag set: five global rows, a separator, the two quick-add window rows, a separator
  // and three editor rows, each id prefixed by its group (g, q, e).
  EXPECT_EQ(ids(all), (std::vector<std::string>{"hk:g:quick-add-title", "hk:g:new-note", "hk:g:tray-show-edge",
                                                "hk:g:tray-hide-stickers", "hk:g:settings", "-",
                                                "hk:q:quick-hint-save", "hk:q:quick-hint-close", "-", "hk:e:bold",
                                                "hk:e:italic", "hk:e:tab"}));
  // A label is the keys, an em space (U+2003), then the description.
  EXPECT_EQ(item(all, "hk:g:tray-hide-stickers").label, "Super+Alt+H\u2003Hide stickers");
  EXPECT_EQ(item(all, "hk:q:quick-hint-close").label, "Esc\u2003closes");
  EXPECT_EQ(item(all, "hk:e:bold").label, "Ctrl+B\u2003Bold");
  // Cheat-sheet rows are text only: disabled, no accelerator, no check state.
  for (const auto& r : all) {
    if (const auto* it = std::get_if<MenuRow::Item>(&r.value)) {
      EXPECT_FALSE(it->enabled);
      EXPECT_EQ(it->accelerator, std::nullopt);
      EXPECT_EQ(it->checked, std::nullopt);
    }
  }
  auto none = tray::hotkey_cheatsheet_spec(NONE, EN);
  // With no global hotkey, that group disappears but the separator after it stays, so the sheet
  // starts with "-".
  EXPECT_EQ(ids(none), (std::vector<std::string>{"-", "hk:q:quick-hint-save", "hk:q:quick-hint-close", "-",
                                                 "hk:e:bold", "hk:e:italic", "hk:e:tab"}));
  // Edge board taken by another program: no accelerator, no cheat-sheet row, the others stay.
  auto no_edge = tray::build_menu_spec({""}, 0, false, {true, true, false, true, true}, EN, false);
  EXPECT_EQ(item(no_edge, "show-edge").accelerator, std::nullopt);
  EXPECT_EQ(item(no_edge, "quick-add").accelerator, std::optional<std::string>("Super+Alt+N"));
  auto sheet = ids(cheat_sheet(no_edge));
  EXPECT_EQ(std::count(sheet.begin(), sheet.end(), "hk:g:tray-show-edge"), 0);
  EXPECT_EQ(std::count(sheet.begin(), sheet.end(), "hk:g:quick-add-title"), 1);
}

TEST(TrayMenu, NativeItemsTakeKeyEquivalentsFromTheIdAndTheFlagsOnly) {
  // A list named "quick-add" becomes the check item "board:quick-add", which shows that key
  // equivalents go by the exact id, not by a suffix. The second flag off leaves new-note
  // unregistered.
  auto rows = tray::build_menu_spec({"", "quick-add"}, 1, true, {true, false, true, true, true}, EN, false);
  sni::NativeMenu menu;
  tray::append_into(menu, rows, {true, false, true, true, true});
  auto find = [&](std::string_view id) -> const sni::NativeItem& {
    for (const auto& n : menu) {
      if (n.id == id) return n;
    }
    throw std::runtime_error("no item");
  };
  EXPECT_EQ(find("quick-add").shortcut, (std::vector<std::string>{"Super", "Alt", "N"}));
  EXPECT_TRUE(find("new-note").shortcut.empty());  // not registered
  EXPECT_EQ(find("show-edge").shortcut, (std::vector<std::string>{"Super", "Alt", "B"}));
  // The native key name is "comma", while the accelerator text shows ",".
  EXPECT_EQ(find("settings").shortcut, (std::vector<std::string>{"Super", "Alt", "comma"}));
  EXPECT_EQ(find("hide-stickers").shortcut, (std::vector<std::string>{"Super", "Alt", "H"}));
  EXPECT_TRUE(find("today").shortcut.empty());
  // Check items carry their state and never a key equivalent, whatever their id.
  EXPECT_EQ(find("board:quick-add").kind, Kind::Check);
  EXPECT_TRUE(find("board:quick-add").checked);
  EXPECT_TRUE(find("board:quick-add").shortcut.empty());
  EXPECT_TRUE(find("pause-pins").checked);
  const auto& sub = find("hotkeys");
  EXPECT_EQ(sub.kind, Kind::Submenu);
  EXPECT_EQ(sub.label, "Shortcuts");
  ASSERT_FALSE(sub.children.empty());
  EXPECT_FALSE(sub.children[0].enabled);
  // Six separators: after the lists, after hide-stickers, after pause-pins, after settings, after
  // the submenu and after migrate. There is no notification row here, since the last build
  // argument is false.
  EXPECT_EQ(std::count_if(menu.begin(), menu.end(), [](const auto& n) { return n.kind == Kind::Separator; }), 6);
}

TEST(TrayMenu, MenuIdsRouteToTheirEvents) {
  // Routing is case-sensitive and prefix-based: "board:exit" selects a list named exit instead of
  // quitting, "Board:Work" routes nowhere, and neither the submenu, the cheat-sheet rows nor an
  // empty id give an event.
  const std::vector<std::pair<std::string, std::optional<ExtEvent>>> cases{
      {"board:", ExtEvent::SetCurrentBoard{""}},
      {"board:Work", ExtEvent::SetCurrentBoard{"Work"}},
      {"board:exit", ExtEvent::SetCurrentBoard{"exit"}},
      {"new-note", ExtEvent::NewNote{}},
      {"quick-add", ExtEvent::OpenQuickAdd{}},
      {"exit", ExtEvent::Quit{}},
      {"export", ExtEvent::Export{}},
      {"import", ExtEvent::Import{}},
      {"migrate", ExtEvent::Migrate{}},
      {"show-edge", ExtEvent::ShowEdge{}},
      {"today", ExtEvent::ShowToday{}},
      {"pause-pins", ExtEvent::PausePins{}},
      {"hide-stickers", ExtEvent::HideStickers{}},
      {"settings", ExtEvent::OpenSettings{}},
      {"open-notif-settings", ExtEvent::OpenNotificationSettings{}},
      {"hotkeys", std::nullopt},
      {"hk:g:settings", std::nullopt},
      {"Board:Work", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(tray::route_menu_id(id), want) << id;
}

TEST(TrayIcon, RoundedSquareWithTheCheckMarkCutOut) {
  auto px = tray::icon_pixels();
  ASSERT_EQ(px.size(), 32u * 32u * 4u);
  // Pixels are RGBA, row-major, with k the column and j the row: alpha(7, 16) reads byte
  // (16*32+7)*4+3 = 2079.
  auto alpha = [&](int k, int j) { return px[(size_t(j) * 32 + size_t(k)) * 4 + 3]; };
  size_t opaque = 0;
  for (size_t i = 0; i < px.size(); i += 4) {
    const bool on = px[i + 3] == 255;
    opaque += on;
    // Opaque black or fully transparent, nothing between.
    EXPECT_TRUE((px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 0) && (px[i + 3] == 0 || on)) << i;
  }
  // The exact count of opaque pixels pins the whole shape, not just the probed points below.
  EXPECT_EQ(opaque, 321u);
  EXPECT_EQ(alpha(7, 16), 255);   // inside the square, left of the mark
  EXPECT_EQ(alpha(16, 16), 0);    // on the mark's long stroke
  EXPECT_EQ(alpha(15, 20), 0);    // at the mark's corner
  EXPECT_EQ(alpha(16, 11), 255);  // above the mark
  EXPECT_EQ(alpha(6, 6), 0);      // the rounded corner
  EXPECT_EQ(alpha(5, 16), 0);     // outside the square
  // The protocol's byte order: alpha first.
  auto argb = sni::argb_network_order({1, 2, 3, 4});
  EXPECT_EQ(argb, (std::vector<uint8_t>{4, 1, 2, 3}));
}

TEST_F(AppTest, AttachingPublishesTheHotkeyTextsAndCheatSheetLines) {
  auto a = make();
  // Attached without a tray item, the hotkey texts and cheat-sheet lines are still published.
  tray::attach_tray(*a, std::nullopt, {true, true, false, true, true});
  EXPECT_EQ(a->hotkey_flags, (hotkeys::Flags{true, true, false, true, true}));
  EXPECT_EQ(a->quick_hotkey_text, std::optional<std::string>("Super+Alt+N"));
  EXPECT_EQ(a->hide_hotkey_text, std::optional<std::string>("Super+Alt+H"));
  // The order follows the cheat sheet without separators; with the third flag off there is no
  // edge-board line.
  EXPECT_EQ(a->hotkey_lines->get(),
            (std::vector<std::string>{"Super+Alt+N\u2003Quick add", "Super+Alt+Shift+N\u2003New note",
                                      "Super+Alt+H\u2003Hide stickers", "Super+Alt+,\u2003Settings\u2026",
                                      "Enter\u2003new", "Esc\u2003closes", "Ctrl+B\u2003Bold", "Ctrl+I\u2003Italic",
                                      "Tab\u2003Insert two spaces"}));

  auto b = make();
  tray::attach_tray(*b, std::nullopt, NONE);
  EXPECT_EQ(b->quick_hotkey_text, std::nullopt);
  EXPECT_EQ(b->hide_hotkey_text, std::nullopt);
  // No global hotkeys leaves five lines: the two quick-add window rows and the three editor rows.
  EXPECT_EQ(b->hotkey_lines->get().size(), 5u);
}

TEST_F(AppTest, TheSettingsShortcutsFollowALanguageSwitch) {
  auto a = make();
  a->lang->set("en");
  tray::attach_tray(*a, std::nullopt, {true, false, false, false, false});
  a->windows.settings_open = true;
  // The language chip changes the tag in place; the window shows on the next frame.
  a->lang->set("zh-Hans");
  bkl_gui::HeadlessHarness h;
  h.run_root([&](bkl_gui::Ui& ui) { chrome::register_windows(*a, ui.ctx()); });
  const std::vector<std::string> zh = tray::cheat_sheet_lines(a->hotkey_flags, "zh-Hans");
  EXPECT_EQ(a->hotkey_lines->get(), zh);
  EXPECT_NE(zh, tray::cheat_sheet_lines(a->hotkey_flags, "en"));
  EXPECT_EQ(zh.back(), "Tab\u2003\u63D2\u5165\u4E24\u4E2A\u7A7A\u683C");

  // The window itself draws the descriptions in the new language.
  auto vp = h.ctx.window_by_title("bkl-settings");
  ASSERT_TRUE(vp);
  const auto* paint = h.ctx.paint_of(*vp);
  ASSERT_TRUE(paint);
  // Renders the settings viewport at 560 by 2400 and collects every text it drew.
  auto texts = h.run("bkl-settings", {}, *paint, {560, 2400}).texts();
  auto shows = [&](std::string_view t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  EXPECT_TRUE(shows("\u63D2\u5165\u4E24\u4E2A\u7A7A\u683C"));
  EXPECT_FALSE(shows("Insert two spaces"));
}

TEST_F(AppTest, TheWelcomeNoteNamesTheQuickCaptureHotkeyOnlyWhenItIsRegistered) {
  for (bool registered : {true, false}) {
    testing::TempDir other;
    // Each pass starts from its own empty vault, so create writes exactly one note, the welcome
    // note.
    vault = other.path / "vault";
    std::filesystem::create_directories(vault);
    app::AppInit init;
    init.vault = vault;
    // The first flag is the quick-capture hotkey; only it differs between the two passes.
    init.hotkey_flags = {registered, true, true, true, true};
    auto a = app::create(std::move(init), world.ports(), bkl_ui::ext::make_ext_queue());
    auto notes = a->vault.board->with([](app::BoardState& b) { return std::vector(b.notes().begin(), b.notes().end()); });
    ASSERT_EQ(notes.size(), 1u);
    const bool names_it = notes[0].body.find("Super+Alt+N") != std::string::npos;
    EXPECT_EQ(names_it, registered) << notes[0].body;
    // When the hotkey is not registered, the body says "none" where the keys would be.
    EXPECT_EQ(notes[0].body.find("none") == std::string::npos, registered) << notes[0].body;
    EXPECT_EQ(a->handles.quick_hotkey->get(),
              registered ? std::optional<std::string>("Super+Alt+N") : std::optional<std::string>());
  }
}

}  // namespace
}  // namespace bkl_app
