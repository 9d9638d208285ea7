#include <gtest/gtest.h>

#include <filesystem>

#include "bkl_gui/harness.hpp"
#include "bkl_test/temp_dir.hpp"
#include "bkl_ui/settings/settings_about.hpp"
#include "bkl_ui/settings/settings_data.hpp"
#include "bkl_ui/settings/settings_widgets.hpp"
#include "bkl_ui/settings/settings_window.hpp"

namespace sw = bkl_ui::settings_window;
using namespace bkl_gui;
using bkl_ui::state::UiCmd;

namespace {

TEST(SettingsWidgets, LerpColor) {
  Color32 black = Color32::from_hex(0x000000), white = Color32::from_hex(0xffffff);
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
  EXPECT_EQ(sw::hover_fill(Color32::from_hex(0xe4efe7), 1), Color32::from_hex(0xe4efe7));
}

TEST(SettingsWidgets, AbbreviateHome) {
  const char* home = "/Users/ann";
  EXPECT_EQ(sw::abbreviate_home_with("/Users/ann/Notes", home), "~/Notes");
  EXPECT_EQ(sw::abbreviate_home_with("/Users/ann", home), "~");
  EXPECT_EQ(sw::abbreviate_home_with("/Users/anna", home), "~a");
  EXPECT_EQ(sw::abbreviate_home_with("/srv/notes", home), "/srv/notes");
  EXPECT_EQ(sw::abbreviate_home_with("/Users/ann/x", nullptr), "/Users/ann/x");
  EXPECT_EQ(sw::abbreviate_home_with("/tmp/\xff", home), "/tmp/\xef\xbf\xbd");
}

TEST(SettingsWindow, BuilderAndSliderArithmetic) {
  auto o = sw::builder({0, 0, 1280, 800});
  EXPECT_EQ(o.title, "bkl-settings");
  EXPECT_EQ(o.position, (Pos2{450, 164}));
  EXPECT_EQ(o.inner_size, (Vec2{380, 472}));
  EXPECT_EQ(o.min_inner_size, (Vec2{380, 420}));
  EXPECT_EQ(o.decorations, false);
  EXPECT_EQ(o.transparent, true);
  EXPECT_FLOAT_EQ(sw::slider_value(-50, 0, 200), 0.1f);
  EXPECT_FLOAT_EQ(sw::slider_value(500, 0, 200), 1.0f);
  EXPECT_FLOAT_EQ(sw::slider_value(100, 0, 200), 0.55f);
  EXPECT_EQ(sw::percent_text(0.1f), "10%");
  EXPECT_EQ(sw::percent_text(0.97f), "97%");
  EXPECT_EQ(sw::path_chip_width(100), 116);
  EXPECT_EQ(sw::path_chip_width(300), 216);
  EXPECT_EQ(sw::recent_name("/home/ann/Notes/"), "Notes");
  EXPECT_EQ(sw::recent_name("/"), "/");
  EXPECT_EQ(sw::split_hotkey_line("\u2318N\u2003New note"), (std::pair<std::string, std::string>{"\u2318N", "New note"}));
  EXPECT_EQ(sw::split_hotkey_line("plain line"), std::nullopt);
}

struct SettingsFixture : ::testing::Test {
  HeadlessHarness h;
  bkl_ui::state::SharedCmdQueue cmds = bkl_ui::state::make_cmd_queue();
  std::shared_ptr<sw::SettingsHandles> hs = sw::make_handles(
      cmds, bkl_ui::state::make_shared_cell<std::string>("en"), bkl_ui::state::make_shared_cell<float>(0.97f));
  std::vector<std::string> lines{};

  HarnessFrame frame(std::vector<InputEvent> events = {}) {
    return h.run("bkl-settings", std::move(events), [&](Ui& ui) { sw::pass(ui, *hs, lines); }, {380, 2000});
  }
  std::vector<UiCmd> drain() { return bkl_ui::state::drain_cmds(*cmds); }

  // The centre of the first painted text that reads exactly so.
  std::optional<Pos2> find(const HarnessFrame& f, std::string_view text) {
    for (const auto& t : f.shapes_of<TextShape>()) {
      if (t.galley && t.galley->shown_text() == text) return t.pos + t.galley->size / 2;
    }
    return std::nullopt;
  }
  void click(Pos2 p) {
    frame({PointerMovedEvent{p}});
    frame({PointerButtonEvent{p, PointerButton::Primary, true, {}}});
    frame({PointerButtonEvent{p, PointerButton::Primary, false, {}}});
  }
};

TEST_F(SettingsFixture, LanguageChipSetsTheCellThenPushesAlsoWhenSelected) {
  auto f = frame();
  auto zh = find(f, "\u7b80\u4f53\u4e2d\u6587");
  ASSERT_TRUE(zh);
  click(*zh);
  EXPECT_EQ(hs->lang->get(), "zh-Hans");
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SetLanguage{"zh-Hans"}}));
  click(*zh);
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SetLanguage{"zh-Hans"}}));
}

TEST_F(SettingsFixture, OpacityDragMovesTheCellLiveAndPushesOnceOnRelease) {
  auto f = frame();
  auto pct = find(f, "97%");
  ASSERT_TRUE(pct);
  // The slider ends 10 left of the 42-wide percentage box.
  float y = pct->y;
  Pos2 start{pct->x - 60, y};
  frame({PointerMovedEvent{start}});
  frame({PointerButtonEvent{start, PointerButton::Primary, true, {}}});
  frame({PointerMovedEvent{{start.x - 40, y}}});
  frame({PointerMovedEvent{{-500, y}}});
  EXPECT_FLOAT_EQ(hs->opacity->get(), 0.1f);
  EXPECT_TRUE(drain().empty());
  f = frame({PointerButtonEvent{{-500, y}, PointerButton::Primary, false, {}}});
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SetOpacity{0.1f}}));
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
  hs->recent_vaults->set({(dir.path / "Work").string() + "/", (dir.path / "Gone").string()});
  auto f = frame();
  auto texts = f.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Current"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Missing"), 1);
  click(*find(f, "Work"));
  EXPECT_TRUE(drain().empty());
  click(*find(f, "Gone"));
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SwitchVault{(dir.path / "Gone").string()}}));
}

TEST_F(SettingsFixture, HeadingFieldKeepsItsTextWhileFocused) {
  auto f = frame();
  auto hint = find(f, "e.g. Quick Notes (empty = end of file)");
  ASSERT_TRUE(hint);
  click(*hint);
  frame({TextEvent{"Quick "}});
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SetDailyAppendHeading{"Quick "}}));
  // The shell stores the trimmed text; the focused field keeps its trailing space.
  hs->daily_heading->set("Quick");
  frame({TextEvent{"Notes"}});
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SetDailyAppendHeading{"Quick Notes"}}));
  frame();
  EXPECT_TRUE(drain().empty());
}

TEST_F(SettingsFixture, SwitchPushesTheNegatedValueAndNeverFlipsItself) {
  auto f = frame();
  auto label = find(f, "Automatic version history (Git)");
  ASSERT_TRUE(label);
  // The switch sits at the row's right edge.
  click({380 - 16 - 20, label->y});
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::SetGitHistory{false}}));
  EXPECT_TRUE(hs->switches->git_history.load());
}

}  // namespace
