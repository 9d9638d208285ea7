/*
 * Checks the settings window, first through its pure helpers for colour blending, home
 * abbreviation, slider and percent arithmetic and download progress, then through whole frames of
 * pass run headless against shared handles. The fixture finds a widget by the centre of its
 * painted text and clicks it over three frames. Each test then reads back the commands pushed to
 * the shared queue and the cells the widgets set. The About tests swap the update state through
 * its with() accessor and compare the texts painted after the About heading.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cmath>
#include <limits>

#include "bkl_gui/harness.hpp"
#include "bkl_test/temp_dir.hpp"
#include "bkl_ui/settings/settings_about.hpp"
#include "bkl_ui/settings/settings_data.hpp"
#include "bkl_ui/settings/settings_widgets.hpp"
#include "bkl_ui/settings/settings_window.hpp"

namespace sw = bkl_ui::settings_window;
using namespace bkl_gui;
using bkl_ui::state::UiCmd;
using bkl_ui::update::UpdateState;

namespace {

TEST(SettingsWidgets, LerpColor) {
  Color32 black = Color32::from_hex(0x000000), white = Color32::from_hex(0xffffff);
  // t = 0.5 gives the midpoint of each channel, and a t outside 0 to 1 is clamped to the nearer
  // end.
  EXPECT_EQ(sw::lerp_color(black, white, 0.5f), Color32::from_hex(0x808080));
  EXPECT_EQ(sw::lerp_color(black, white, -1), black);
  EXPECT_EQ(sw::lerp_color(black, white, 2), white);
  // From transparent to opaque red: alpha 128, red halved and premultiplied once more.
  Color32 half = sw::lerp_color(Color32::TRANSPARENT, Color32::from_hex(0xff0000), 0.5f);
  EXPECT_EQ(half.a, 128);
  EXPECT_EQ(half.r, 64);  // 128 x 128 / 255, rounded
  EXPECT_EQ(half.g, 0);
  EXPECT_EQ(sw::lerp_color(Color32::TRANSPARENT, Color32::TRANSPARENT, 0.3f), Color32::TRANSPARENT);
  // The hover fill fades the hover colour's alpha.
  EXPECT_EQ(sw::hover_fill(Color32::from_hex(0xe4efe7), 0), Color32::TRANSPARENT);
  // hover_fill at 0 is fully transparent, and at 1 it is the hover colour itself.
  EXPECT_EQ(sw::hover_fill(Color32::from_hex(0xe4efe7), 1), Color32::from_hex(0xe4efe7));
}

TEST(SettingsWidgets, AbbreviateHome) {
  const char* home = "/Users/ann";
  // A path that starts with the home string gets that prefix replaced by a tilde.
  EXPECT_EQ(sw::abbreviate_home_with("/Users/ann/Notes", home), "~/Notes");
  EXPECT_EQ(sw::abbreviate_home_with("/Users/ann", home), "~");
  EXPECT_EQ(sw::abbreviate_home_with("/Users/anna", home), "~a");
  // Without the prefix, or with no home at all, the path comes back unchanged.
  EXPECT_EQ(sw::abbreviate_home_with("/srv/notes", home), "/srv/notes");
  EXPECT_EQ(sw::abbreviate_home_with("/Users/ann/x", nullptr), "/Users/ann/x");
  // A byte that is not valid UTF-8 is replaced in the returned text.
  EXPECT_EQ(sw::abbreviate_home_with("/tmp/\xff", home), "/tmp/\xef\xbf\xbd");
}

TEST(SettingsWindow, BuilderAndSliderArithmetic) {
  // The display's width centres the 380-wide window: (1280 − 380) / 2 = 450.
  auto o = sw::builder({0, 0, 1280, 800});
  EXPECT_EQ(o.title, "bkl-settings");
  EXPECT_EQ(o.position, (Pos2{450, 164}));
  EXPECT_EQ(o.inner_size, (Vec2{380, 472}));
  EXPECT_EQ(o.min_inner_size, (Vec2{380, 420}));
  EXPECT_EQ(o.decorations, false);
  EXPECT_EQ(o.transparent, true);
  // The slider maps 0..200 onto 0.1..1.0 and clamps. For example, 100 gives 0.1 + 0.9 × 100 / 200
  // = 0.55.
  EXPECT_FLOAT_EQ(sw::slider_value(-50, 0, 200), 0.1f);
  EXPECT_FLOAT_EQ(sw::slider_value(500, 0, 200), 1.0f);
  EXPECT_FLOAT_EQ(sw::slider_value(100, 0, 200), 0.55f);
  // The percent text is the fraction times 100, rounded.
  EXPECT_EQ(sw::percent_text(0.1f), "10%");
  EXPECT_EQ(sw::percent_text(0.97f), "97%");
  // A 100-wide path gets 16 added; a 300-wide one stops at 216.
  EXPECT_EQ(sw::path_chip_width(100), 116);
  EXPECT_EQ(sw::path_chip_width(300), 216);
  // The name is the last path component once a trailing slash is dropped; the root keeps its
  // slash.
  EXPECT_EQ(sw::recent_name("/home/ann/Notes/"), "Notes");
  EXPECT_EQ(sw::recent_name("/"), "/");
  // A line splits at its separator character into keys and label; a line without the separator
  // gives nothing.
  EXPECT_EQ(sw::split_hotkey_line("\u2318N\u2003New note"), (std::pair<std::string, std::string>{"\u2318N", "New note"}));
  EXPECT_EQ(sw::split_hotkey_line("plain line"), std::nullopt);
  constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
  // 150 of 1000 gives 15%. More than the total is held at 100, and an unknown or zero total gives
  // no percent.
  EXPECT_EQ(sw::download_percent(1000, 150), 15u);
  EXPECT_EQ(sw::download_percent(1000, 1500), 100u);
  EXPECT_EQ(sw::download_percent(0, 10), std::nullopt);
  EXPECT_EQ(sw::download_percent(std::nullopt, 10), std::nullopt);
  // Byte counts where received x 100 would not fit.
  EXPECT_EQ(sw::download_percent(MAX, MAX / 2), 49u);
  EXPECT_EQ(sw::download_percent(MAX, MAX - 1), 99u);
}

struct SettingsFixture : ::testing::Test {
  HeadlessHarness h;
  // The queue and the handles are shared pointers, so whatever the window pushes stays readable
  // from the test.
  bkl_ui::state::SharedCmdQueue cmds = bkl_ui::state::make_cmd_queue();
  // The handles start with the language cell at en and opacity 0.97, which the opacity test finds
  // painted as 97%.
  std::shared_ptr<sw::SettingsHandles> hs = sw::make_handles(
      cmds, bkl_ui::state::make_shared_cell<std::string>("en"), bkl_ui::state::make_shared_cell<float>(0.97f));
  // Shortcut lines handed to pass; they stay empty unless a test fills them.
  std::vector<std::string> lines{};

  HarnessFrame frame(std::vector<InputEvent> events = {}) {
    // A 2000-high window keeps every section on screen, so find can reach widgets near the bottom.
    return h.run("bkl-settings", std::move(events), [&](Ui& ui) { sw::pass(ui, *hs, lines); }, {380, 2000});
  }
  std::vector<UiCmd> drain() { return bkl_ui::state::drain_cmds(*cmds); }

  // The centre of the first painted text that reads exactly so.
  std::optional<Pos2> find(const HarnessFrame& f, std::string_view text) {
    for (const auto& t : f.shapes_of<TextShape>()) {
      // Only text that reads exactly the same matches, and text shapes without a galley are
      // skipped.
      if (t.galley && t.galley->shown_text() == text) return t.pos + t.galley->size / 2;
    }
    return std::nullopt;
  }
  // The move, the press and the release each take their own frame, so the hover is known before
  // the press.
  void click(Pos2 p) {
    frame({PointerMovedEvent{p}});
    frame({PointerButtonEvent{p, PointerButton::Primary, true, {}}});
    frame({PointerButtonEvent{p, PointerButton::Primary, false, {}}});
  }
};

// Where a frame moved the window to.
std::vector<Pos2> moves(const HarnessFrame& f) {
  std::vector<Pos2> v;
  // Only OuterPosition commands count; other viewport commands are ignored.
  for (const auto& [vp, c] : f.out.commands) {
    if (const auto* o = std::get_if<cmd::OuterPosition>(&c)) v.push_back(o->pos);
  }
  return v;
}

TEST_F(SettingsFixture, TheHeaderDragTakesHoldWhereThePressWasNotAtAnOldSample) {
  // The window sits at (450,164), its content 2 px lower; the sampler still holds where the
  // pointer was before it raced onto the header.
  h.ctx.set_viewport_info(viewport_id_for_title("bkl-settings"),
                          ViewportInfo{Rect::from_min_size({450, 164}, {380, 474}),
                                       Rect::from_min_size({450, 166}, {380, 472})});
  // The stale sample, far from where the press lands on the screen.
  std::optional<Pos2> screen = Pos2{900, 700};
  hs->cursor_point = [&] { return screen; };
  // The press point in window coordinates. On the screen it is the content min plus at: (450 +
  // 100, 166 + 20) = (550, 186).
  const Pos2 at{100, 20};
  frame({PointerMovedEvent{at}});
  frame({PointerButtonEvent{at, PointerButton::Primary, true, {}}});
  // The old sample does not throw the window toward where the pointer was.
  EXPECT_TRUE(moves(frame({PointerMovedEvent{{101, 20}}})).empty());
  // The first fresh sample moves the window by the pointer's travel since the press.
  screen = Pos2{560, 196};
  // The travel from (550, 186) to the sample (560, 196) is (10, 10), so the outer origin goes from
  // (450, 164) to (460, 174).
  EXPECT_EQ(moves(frame({PointerMovedEvent{{110, 30}}})), (std::vector<Pos2>{{460, 174}}));
  frame({PointerButtonEvent{{110, 30}, PointerButton::Primary, false, {}}});
}

// A header drag let go in the frame that also brings its last moves: the window ends where the
// release says the button came up on the screen, though the sampler has not seen it yet.
TEST_F(SettingsFixture, TheHeaderDragEndsWhereTheButtonCameUpOnTheScreen) {
  h.ctx.set_viewport_info(viewport_id_for_title("bkl-settings"),
                          ViewportInfo{Rect::from_min_size({450, 164}, {380, 474}),
                                       Rect::from_min_size({450, 166}, {380, 472})});
  // Here the sampler starts exactly at the press point on the screen, (550, 186).
  std::optional<Pos2> screen = Pos2{550, 186};
  hs->cursor_point = [&] { return screen; };
  const Pos2 at{100, 20};
  frame({PointerMovedEvent{at}});
  frame({PointerButtonEvent{at, PointerButton::Primary, true, {}}});
  screen = Pos2{560, 196};
  frame({PointerMovedEvent{{110, 30}}});
  PointerButtonEvent up{{160, 70}, PointerButton::Primary, false, {}};
  // The release carries its own screen position, which the sampler has not reported yet.
  up.screen = Pos2{610, 236};
  // The travel to (610, 236) is (60, 50), so the window ends at (450 + 60, 164 + 50) = (510, 214),
  // with one move in this frame.
  EXPECT_EQ(moves(frame({PointerMovedEvent{{160, 70}}, up})), (std::vector<Pos2>{{510, 214}}));
}

TEST_F(SettingsFixture, LanguageChipSetsTheCellThenPushesAlsoWhenSelected) {
  auto f = frame();
  // The chip is found by the exact label it paints.
  auto zh = find(f, "\u7b80\u4f53\u4e2d\u6587");
  ASSERT_TRUE(zh);
  click(*zh);
  EXPECT_EQ(hs->lang->get(), "zh-Hans");
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SetLanguage{"zh-Hans"}}));
  // Clicking the chip that is already selected pushes the same command again.
  click(*zh);
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SetLanguage{"zh-Hans"}}));
}

TEST_F(SettingsFixture, OpacityDragMovesTheCellLiveAndPushesOnceOnRelease) {
  auto f = frame();
  auto pct = find(f, "97%");
  ASSERT_TRUE(pct);
  // The slider ends 10 left of the 42-wide percentage box.
  float y = pct->y;
  // 60 left of the box's centre: 21 to the box's left edge, 10 of gap, then 29 into the slider.
  Pos2 start{pct->x - 60, y};
  frame({PointerMovedEvent{start}});
  frame({PointerButtonEvent{start, PointerButton::Primary, true, {}}});
  frame({PointerMovedEvent{{start.x - 40, y}}});
  // Far left of the window the value clamps to the 0.1 floor, and the cell is set during the drag.
  frame({PointerMovedEvent{{-500, y}}});
  EXPECT_FLOAT_EQ(hs->opacity->get(), 0.1f);
  EXPECT_TRUE(drain().empty());
  f = frame({PointerButtonEvent{{-500, y}, PointerButton::Primary, false, {}}});
  // A single command on release, carrying the final value.
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SetOpacity{0.1f}}));
  // The next frame shows the new value in the box.
  EXPECT_TRUE(find(frame(), "10%"));
}

TEST_F(SettingsFixture, EscapeInThisWindowCloses) {
  frame({KeyEvent{Key::Escape, true, false, {}}});
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::CloseSettings{}}));
}

TEST_F(SettingsFixture, RecentFoldersCurrentMissingAndClickable) {
  bkl_test::TempDir dir;
  std::filesystem::create_directories(dir.path / "Work");
  hs->vault_path = (dir.path / "Work").string();
  // The trailing slash on the first entry still matches the current vault path.
  hs->recent_vaults->set({(dir.path / "Work").string() + "/", (dir.path / "Gone").string()});
  auto f = frame();
  auto texts = f.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Current"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Missing"), 1);
  click(*find(f, "Work"));
  // Clicking the current folder switches nothing.
  EXPECT_TRUE(drain().empty());
  click(*find(f, "Gone"));
  // A missing folder is still clickable and pushes its stored path.
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SwitchVault{(dir.path / "Gone").string()}}));
}

// The notification row's button says what its click does, and is there only where the desktop
// has notification settings to open; without, the status alone says where due reminders go.
TEST_F(SettingsFixture, TheNotificationButtonIsThereOnlyWhereItOpensSomething) {
  // Notifications off, with notify_settings_available left as the handles set it, shows the
  // button.
  hs->notify_off = true;
  auto f = frame();
  const auto button = find(f, "Open notification settings\u2026");
  ASSERT_TRUE(button);
  click(*button);
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::OpenNotificationSettings{}}));

  for (const bool off : {true, false}) {
    hs->notify_off = off;
    // With no settings to open, neither button label appears, whether notifications are off or on.
    hs->notify_settings_available = false;
    f = frame();
    EXPECT_FALSE(find(f, "Open notification settings\u2026")) << off;
    EXPECT_FALSE(find(f, "Notification settings\u2026")) << off;
  }
  auto texts = f.texts();
  // f is the last frame, with notifications on, and its status line is still shown.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "System notifications are on"), texts.end());
}

TEST_F(SettingsFixture, HeadingFieldKeepsItsTextWhileFocused) {
  auto f = frame();
  auto hint = find(f, "e.g. Quick Notes (empty = end of file)");
  ASSERT_TRUE(hint);
  // The empty field is found and clicked through its hint text.
  click(*hint);
  frame({TextEvent{"Quick "}});
  // Each edit pushes the field's whole text.
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SetDailyAppendHeading{"Quick "}}));
  // The shell stores the trimmed text; the focused field keeps its trailing space.
  hs->daily_heading->set("Quick");
  frame({TextEvent{"Notes"}});
  // The field kept its own text with the trailing space rather than the cell's trimmed one, so the
  // typed word lands after the space.
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SetDailyAppendHeading{"Quick Notes"}}));
  frame();
  // A frame with no edit pushes nothing, even though the cell and the field differ.
  EXPECT_TRUE(drain().empty());
}

TEST_F(SettingsFixture, SwitchPushesTheNegatedValueAndNeverFlipsItself) {
  auto f = frame();
  auto label = find(f, "Automatic version history (Git)");
  ASSERT_TRUE(label);
  // The switch sits at the row's right edge.
  click({380 - 16 - 20, label->y});
  // The switch starts on, so the push carries the negated value, false.
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SetGitHistory{false}}));
  // The switch's own value stays as it was until something else writes it.
  EXPECT_TRUE(hs->switches->git_history.load());
}

// The screen-sharing switch shows the value settings.json holds, though on X11 it cannot take
// effect: the line under it says why, and a click changes nothing.
TEST_F(SettingsFixture, TheScreenSharingSwitchShowsTheStoredValueAndSaysWhyItHasNoEffect) {
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored on" : "stored off");
    hs->switches->noshare = stored;
    auto f = frame();
    auto label = find(f, "Keep stickers out of screen sharing & recordings");
    ASSERT_TRUE(label);
    EXPECT_TRUE(find(f, "Has no effect on this system: X11 lets every program capture every window"));
    // The knob of the switch at the row's right edge (16 in from the window's): at its right end
    // when on, at its left end when off.
    std::optional<float> knob;
    for (const auto& c : f.shapes_of<CircleShape>()) {
      // The knob is the radius-9 circle on the label's row.
      if (c.radius == 9 && std::abs(c.center.y - label->y) < 6) knob = c.center.x;
    }
    ASSERT_TRUE(knob);
    // On: 380 − 16 − 11 = 353. Off: 380 − 16 − 40 + 11 = 335. The 11 is the knob centre's inset
    // from the end of the switch.
    EXPECT_EQ(*knob, stored ? 380 - 16 - 11 : 380 - 16 - 40 + 11);
    click({380 - 16 - 20, label->y});
    // The click pushes nothing and leaves the stored value unchanged.
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(hs->switches->noshare.load(), stored);
  }
}

struct AboutFixture : SettingsFixture {
  // The base handles carry no update state, and the About section needs one.
  AboutFixture() { hs->update = bkl_ui::update::make_update_state(); }
  // Replaces the whole state inside with().
  void set(UpdateState s) { hs->update->with([&](UpdateState& cur) { cur = std::move(s); }); }
  // The texts the About section paints, from its heading to the footer line.
  std::vector<std::string> about(const HarnessFrame& f) {
    auto all = f.texts();
    auto from = std::find(all.begin(), all.end(), "About");
    EXPECT_NE(from, all.end());
    // The texts after the heading. With no heading the range is empty, and the EXPECT above has
    // already failed.
    return {from == all.end() ? all.end() : from + 1, all.end()};
  }
};

TEST_F(AboutFixture, EachUpdateStateShowsItsLinesAndGatesTheCheckButton) {
  bkl_test::TempDir dir;
  const auto dmg = dir.path / "Brisklet-0.4.0.dmg";
  std::ofstream(dmg) << "image";
  // A shared counter of received bytes for the Downloading states.
  auto counter = [](uint64_t n) { return std::make_shared<std::atomic<uint64_t>>(n); };
  bkl_ui::update::UpdateManifest manifest{"0.4.0", "https://x/y.dmg", std::string(64, 'a'), "Faster sync", 1000};
  const std::string check = "Check for Updates", footer = "brisklet v0.3.0 \u00b7 brisklet.app";
  struct Case {
    UpdateState state;
    std::vector<std::string> texts;  // between the heading and the footer
    bool check_enabled;
  };
  // The Checking, Available, Downloading, Verifying, Installing and Installed states keep the
  // button from pushing. The installer line appears only when the failed state's file exists.
  std::vector<Case> cases{
      {UpdateState::Idle{}, {"Version v0.3.0", check}, true},
      {UpdateState::Checking{}, {"Version v0.3.0", "Checking for updates\u2026", "Checking for updates\u2026"}, false},
      {UpdateState::UpToDate{"0.3.0"}, {"Version v0.3.0", check, "Up to date \u2014 v0.3.0"}, true},
      {UpdateState::Available{manifest},
       {"Version v0.3.0", check, "New version 0.4.0 available", "Download", "What's new: Faster sync"},
       false},
      {UpdateState::Downloading{1000, counter(150)}, {"Version v0.3.0", check, "Downloading\u2026 15%"}, false},
      {UpdateState::Downloading{1000, counter(4000)}, {"Version v0.3.0", check, "Downloading\u2026 100%"}, false},
      {UpdateState::Downloading{std::nullopt, counter(10)}, {"Version v0.3.0", check, "Downloading\u2026"}, false},
      {UpdateState::Downloading{0, counter(10)}, {"Version v0.3.0", check, "Downloading\u2026"}, false},
      {UpdateState::Verifying{}, {"Version v0.3.0", check, "Verifying sha256\u2026"}, false},
      {UpdateState::Installing{},
       {"Version v0.3.0", check, "Installing\u2026 notes and layout flush automatically before restart"},
       false},
      {UpdateState::Installed{},
       {"Version v0.3.0", check, "Installing\u2026 notes and layout flush automatically before restart"},
       false},
      {UpdateState::Failed{"digest mismatch", dmg},
       {"Version v0.3.0", check, "Update failed: digest mismatch", "Open the installer instead"},
       true},
      {UpdateState::Failed{"digest mismatch", dir.path / "gone.dmg"},
       {"Version v0.3.0", check, "Update failed: digest mismatch"},
       true},
      {UpdateState::RestartFailed{},
       {"Version v0.3.0", check,
        "Restart after install failed \u2014 the old version keeps working; the next cycle re-checks for updates"},
       true},
  };
  for (const auto& c : cases) {
    set(c.state);
    auto f = frame();
    auto texts = about(f);
    // The footer comes last; it is checked, then removed before the remaining texts are compared.
    ASSERT_FALSE(texts.empty()) << c.state.name();
    EXPECT_EQ(texts.back(), footer) << c.state.name();
    texts.pop_back();
    EXPECT_EQ(texts, c.texts) << c.state.name();
    // The check button is the version row's button, whatever its label.
    auto button = find(f, texts[1]);
    ASSERT_TRUE(button) << c.state.name();
    click(*button);
    auto pushed = drain();
    EXPECT_EQ(pushed, c.check_enabled ? std::vector<UiCmd>{UiCmd::CheckUpdate{}} : std::vector<UiCmd>{})
        << c.state.name();
  }
}

TEST_F(AboutFixture, IdleWithAutomaticChecksOffSaysSo) {
  // Idle with automatic checks off adds its own line.
  hs->switches->check_updates = false;
  auto texts = about(frame());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Automatic update checks are off"), texts.end());
}

TEST_F(AboutFixture, DownloadAndInstallerButtonsPushTheirCommands) {
  bkl_ui::update::UpdateManifest manifest{"0.4.0", "https://x/y.dmg", std::string(64, 'a'), std::nullopt, 1000};
  set(UpdateState::Available{manifest});
  auto f = frame();
  auto texts = about(f);
  // No notes, no notes line.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const auto& t) { return t.starts_with("What's new"); }), 0);
  click(*find(f, "Download"));
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::DownloadUpdate{}}));

  bkl_test::TempDir dir;
  const auto dmg = dir.path / "Brisklet-0.4.0.dmg";
  std::ofstream(dmg) << "image";
  set(UpdateState::Failed{"install failed", dmg});
  // The file exists, so the installer button appears and pushes the file's path.
  click(*find(frame(), "Open the installer instead"));
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::OpenDmg{dmg.string()}}));
}

}  // namespace

namespace {

// The Shortcuts section shows its keys in their groups, each under a heading, whatever order the
// lines come in; the quick add window's keys have whole labels, not the hint's short words.
TEST_F(SettingsFixture, ShortcutsShowTheirGroupsUnderHeadingsWithWholeLabels) {
  // The lines mix their groups out of order; key and label are split at the separator character.
  lines = {"Super+Alt+N\u2003Quick add", "Enter\u2003new", "Esc\u2003closes", "Ctrl+B\u2003Bold",
           "Super+Alt+B\u2003Show edge board", "Tab\u2003Insert two spaces"};
  auto f = frame();
  std::vector<std::string> texts;
  for (const auto& t : f.shapes_of<TextShape>()) {
    if (t.galley) texts.push_back(t.galley->shown_text());
  }
  // at gives texts.size() for a text that was not painted.
  auto at = [&](std::string_view s) { return std::find(texts.begin(), texts.end(), s) - texts.begin(); };
  const std::vector<std::string> order = {"Global hotkeys \u2014 they work while any program has the keyboard",
                                          "Quick add",
                                          "Show edge board",
                                          "In the quick add window",
                                          "Save the typed text as a new note",
                                          "Close the window without saving",
                                          "Inside a note",
                                          "Bold",
                                          "Insert two spaces"};
  // Each expected text is painted, and it comes after the one before it.
  for (size_t i = 0; i < order.size(); ++i) {
    ASSERT_LT(size_t(at(order[i])), texts.size()) << "not shown: " << order[i];
    if (i > 0) {
      EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i - 1] << " / " << order[i];
    }
  }
  // The short words from the input lines are not painted; the window shows its own whole labels
  // instead.
  EXPECT_EQ(size_t(at("new")), texts.size());
  EXPECT_EQ(size_t(at("closes")), texts.size());
}

}  // namespace
