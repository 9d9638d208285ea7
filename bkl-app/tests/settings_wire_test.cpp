#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "bkl_app/chrome/chrome_windows.hpp"
#include "bkl_app/startup/launch_at_login.hpp"
#include "bkl_app/chrome/settings_wire.hpp"
#include "bkl_core/appconfig.hpp"
#include "bkl_core/settings.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using bkl_core::settings::Settings;
using bkl_ui::state::UiCmd;
using testing::AppTest;
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

class SettingsWire : public AppTest {
 protected:
  void apply(app::App& a, UiCmd cmd) { EXPECT_TRUE(settings_wire::drain_settings_cmd(a, cmd)); }
};

TEST_F(SettingsWire, EachCommandWritesOnlyItsKeyAndForeignChangesSurvive) {
  auto a = make();
  // Another program changes the theme after the start.
  Settings outside = Settings::load(vault);
  outside.theme = "ink";
  ASSERT_TRUE(outside.save(vault));
  apply(*a, UiCmd::SetNoShare{false});
  apply(*a, UiCmd::SetFilenameDatePrefix{true});
  Settings s = Settings::load(vault);
  EXPECT_FALSE(s.noshare);
  EXPECT_TRUE(s.filename_date_prefix);
  EXPECT_EQ(s.theme, "ink");
  EXPECT_FALSE(a->noshare_on);
  EXPECT_FALSE(a->chrome.settings_handles->switches->noshare.load());
  // The next new note follows the prefix at once.
  auto id = a->vault.board->with([](app::BoardState& b) { return b.create_note("x"); });
  ASSERT_TRUE(id);
  auto path = a->vault.board->with([&](app::BoardState& b) { return *b.path_of(*id); });
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(path.filename().string()[0]))) << path;
  EXPECT_FALSE(settings_wire::drain_settings_cmd(*a, UiCmd::NewNote{}));
}

TEST_F(SettingsWire, SwitchingAMirrorOnAsksForAccessAndTheWindowShowsTheAnswer) {
  auto a = make();
  fs::path store = dir.path / "calendars";
  a->mirrors.make_event_kit = [store] { return bkl_platform_mac::eventkit::EventKitSync::create_at({store}); };
  // Off asks nothing.
  apply(*a, UiCmd::SetCalendarSync{false});
  EXPECT_FALSE(a->mirrors.event_kit.has_value());
  apply(*a, UiCmd::SetCalendarSync{true});
  ASSERT_TRUE(a->mirrors.event_kit.has_value());
  // Asking made the local store, and the next mirror pass is due.
  EXPECT_TRUE(fs::is_directory(store / "events"));
  EXPECT_TRUE(a->mirrors.calendar_sync_on && a->mirrors.calendar_dirty);
  chrome::refresh_settings_record(*a->chrome.settings_handles, {a->vault.board, a->ports, a->mirrors});
  EXPECT_TRUE(a->chrome.settings_handles->calendar_access);

  // A store that cannot be made: the reminders switch is refused, and the window says so.
  auto b = make();
  fs::path blocked = dir.path / "blocked";
  std::ofstream(blocked) << "a file";
  b->mirrors.make_event_kit = [blocked] { return bkl_platform_mac::eventkit::EventKitSync::create_at({blocked}); };
  apply(*b, UiCmd::SetRemindersSync{true});
  EXPECT_TRUE(b->mirrors.reminders_dirty);
  chrome::refresh_settings_record(*b->chrome.settings_handles, {b->vault.board, b->ports, b->mirrors});
  EXPECT_FALSE(b->chrome.settings_handles->reminders_access);
  EXPECT_FALSE(b->chrome.settings_handles->calendar_access);
}

TEST_F(SettingsWire, OpacityIsClampedStoredAndSaved) {
  auto a = make();
  struct Case {
    float in, want;
  };
  for (auto c : {Case{0.05f, 0.1f}, Case{1.4f, 1.0f}, Case{0.5f, 0.5f}, Case{NAN, 0.97f}, Case{INFINITY, 0.97f}}) {
    apply(*a, UiCmd::SetOpacity{c.in});
    EXPECT_FLOAT_EQ(a->stickers.opacity->get(), c.want) << c.in;
    EXPECT_FLOAT_EQ(Settings::load(vault).sticky_unfocused_alpha, c.want) << c.in;
  }
}

TEST_F(SettingsWire, HeadingIsSavedAndShownTrimmed) {
  auto a = make();
  apply(*a, UiCmd::SetDailyAppendHeading{"  Quick Notes  "});
  auto config = bkl_core::appconfig::AppConfig::load(bkl_core::appconfig::AppConfig::default_path());
  EXPECT_EQ(config.daily_heading, "Quick Notes");
  EXPECT_EQ(a->chrome.settings_handles->daily_heading->get(), "Quick Notes");
}

TEST_F(SettingsWire, AFailedSaveShowsOneToastAndKeepsTheLiveValue) {
  auto a = make();
  // A file where the hidden folder belongs: the settings cannot be written.
  fs::remove_all(vault / ".brisklet");
  std::ofstream(vault / ".brisklet") << "x";
  apply(*a, UiCmd::SetGitHistory{false});
  EXPECT_TRUE(world.said("bkl-app: settings persist failed:"));
  auto toast = a->handles.toast->get();
  ASSERT_TRUE(toast);
  EXPECT_TRUE(toast->first.starts_with("Save failed:")) << toast->first;
  EXPECT_FALSE(a->git_history);
}

TEST_F(SettingsWire, FolderPickerOpensOnceAndReportsTheChoice) {
  auto a = make();
  apply(*a, UiCmd::PickVault{});
  apply(*a, UiCmd::PickVault{});
  EXPECT_EQ(world.spawned_names(), std::vector<std::string>{"bkl-vaultpick"});
  EXPECT_TRUE(world.said("bkl-app: vault pick dialog already in flight, click dropped"));

  // The stand-in dialog prints a folder and succeeds.
  fs::path fake = dir.path / "dialog.sh";
  std::ofstream(fake) << "#!/bin/sh\necho /tmp/picked\n";
  fs::permissions(fake, fs::perms::owner_all);
  ::setenv("BKL_DIALOG_CMD", fake.c_str(), 1);
  world.spawned[0].second();
  ::unsetenv("BKL_DIALOG_CMD");
  EXPECT_FALSE(a->chrome.vault_pick_busy->load());
  auto events = a->ext->drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], bkl_ui::ext::ExtEvent{bkl_ui::ext::ExtEvent::VaultPicked{"/tmp/picked"}});
}

TEST_F(SettingsWire, LaunchAtLoginIsTheAutostartEntry) {
  ::setenv("XDG_CONFIG_HOME", (dir.path / "xdg").c_str(), 1);
  auto a = make();
  EXPECT_FALSE(a->chrome.settings_handles->launch_at_login);
  apply(*a, UiCmd::SetLaunchAtLogin{true});
  fs::path entry = dir.path / "xdg" / "autostart" / "brisklet.desktop";
  EXPECT_TRUE(fs::is_regular_file(entry));
  EXPECT_NE(slurp(entry).find("Exec="), std::string::npos);
  EXPECT_TRUE(a->chrome.settings_handles->launch_at_login);
  apply(*a, UiCmd::SetLaunchAtLogin{false});
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(a->chrome.settings_handles->launch_at_login);
  ::unsetenv("XDG_CONFIG_HOME");
  // A program path with spaces and quotes is quoted, never split.
  EXPECT_NE(launch_at_login::entry_text("/opt/my apps/bk\"l").find("Exec=\"/opt/my apps/bk\\\\\"l\""),
            std::string::npos);
}

TEST_F(SettingsWire, NotificationSettingsStartTheFirstProgramFoundWithoutWaiting) {
  auto a = make();
  fs::path bin = dir.path / "bin";
  fs::create_directories(bin);
  fs::path marker = dir.path / "started";
  // The second candidate only: the first is absent from this PATH.
  // The program stays open until the test lets it go (or a minute passed): a call that waited
  // for it would return only after it wrote "ended".
  fs::path release = dir.path / "release", ended = dir.path / "ended";
  std::ofstream(bin / "systemsettings") << "#!/bin/sh\necho \"$1\" > " << marker.string() << "\ni=0\n"
                                        << "while [ ! -e " << release.string() << " ] && [ $i -lt 600 ]; do "
                                        << "/bin/sleep 0.1; i=$((i+1)); done\n/bin/touch " << ended.string() << "\n";
  fs::permissions(bin / "systemsettings", fs::perms::owner_all);
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.c_str(), 1);
  apply(*a, UiCmd::OpenNotificationSettings{});
  EXPECT_FALSE(fs::exists(ended)) << "the settings program was waited for";
  for (int i = 0; i < 3000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(release) << "";
  EXPECT_EQ(slurp(marker), "kcm_notifications\n");
  // The program ends before its folder goes.
  for (int i = 0; i < 3000 && !fs::exists(ended); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  // With none of them the user is told so on the board, and where due reminders show: as
  // notifications while a notification service runs, else on the board.
  ::setenv("PATH", (dir.path / "empty").c_str(), 1);
  for (const bool service : {true, false}) {
    world.blocked = !service;
    apply(*a, UiCmd::OpenNotificationSettings{});
    auto toast = a->handles.toast->get();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->first,
              service ? "This desktop has no notification settings to open; notifications are on, so due reminders "
                        "show as desktop notifications."
                      : "This desktop has no notification settings to open; due reminders show on the board instead.");
  }
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_FALSE(world.said("open notification settings failed"));
}

}  // namespace
}  // namespace bkl_app
