// The update flow: checks and downloads through the shared state and the event queue, against a
// loopback server or scripted updater operations.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/update/update_flow.hpp"
#include "bkl_gui/harness.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/loopback_http.hpp"
#include "bkl_test/zip_fixture.hpp"
#include "bkl_ui/settings/settings_window.hpp"
#include "fake_world.hpp"

namespace bkl_app::testing {
namespace {

namespace fs = std::filesystem;
namespace up = bkl_platform_mac::updater;
using bkl_test::HttpReply;
using bkl_ui::ext::ExtEvent;
using bkl_ui::state::UiCmd;
using S = bkl_ui::update::UpdateState;

constexpr const char* ABC_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string manifest_json(const std::string& version, const std::string& url, const std::string& sha, size_t size) {
  return fmt::format(R"({{"version": "{}", "url": "{}", "sha256": "{}", "size": {}}})", version, url, sha, size);
}

bkl_core::updater::UpdateManifest offer(const std::string& version = "0.4.0") {
  return {version, "https://example.org/Brisklet.zip", ABC_SHA256, std::nullopt, 3};
}

class UpdateFlowTest : public AppTest {
 protected:
  std::unique_ptr<app::App> a;
  std::shared_ptr<update::UpdateOps> ops = std::make_shared<update::UpdateOps>();
  std::vector<std::pair<fs::path, std::vector<std::string>>> restarts{};
  std::vector<fs::path> opened{};

  void SetUp() override {
    AppTest::SetUp();
    a = make();
    a->update.ops = ops;
    a->update.argv = {"brisklet", vault.string()};
    ops->restart = [this](const fs::path& bin, const std::vector<std::string>& argv) -> bkl_core::Status {
      restarts.emplace_back(bin, argv);
      return bkl_core::fail("open new version failed: Exec format error (os error 8) (" + bin.string() + ")");
    };
    ops->open_installer = [this](const fs::path& p) { opened.push_back(p); };
  }

  S state() { return a->update.update_state->get(); }
  void set(S s) { update::set_state(*a->update.update_state, std::move(s)); }

  // Runs the threads the flow started, in order, and then applies their events as the frame does.
  size_t run_threads() {
    size_t ran = 0;
    while (!world.spawned.empty()) {
      auto body = std::move(world.spawned.front().second);
      world.spawned.erase(world.spawned.begin());
      body();
      ++ran;
    }
    return ran;
  }
  std::vector<ExtEvent> events() { return a->ext->drain(); }
  void apply(const std::vector<ExtEvent>& evs) {
    for (const auto& e : evs) dispatch::apply_ext(*a, e);
  }
  size_t count_changed(const std::vector<ExtEvent>& evs) {
    return std::count_if(evs.begin(), evs.end(), [](const ExtEvent& e) { return e.is<ExtEvent::UpdateStateChanged>(); });
  }
  // The settings window's line for the failed update, drawn in this language.
  std::string drawn_failure_line(const char* lang) {
    auto hs = bkl_ui::settings_window::make_handles(bkl_ui::state::make_cmd_queue(),
                                                    bkl_ui::state::make_shared_cell<std::string>(lang),
                                                    bkl_ui::state::make_shared_cell<float>(0.97f));
    hs->update = a->update.update_state;
    bkl_gui::HeadlessHarness h;
    std::vector<std::string> lines;
    auto f = h.run("bkl-settings", {}, [&](bkl_gui::Ui& ui) { bkl_ui::settings_window::pass(ui, *hs, lines); },
                   {380, 2000});
    std::string line;
    for (const auto& t : f.texts()) {
      if (t.find("Update failed") != std::string::npos || t.find("更新失") != std::string::npos) line = t;
    }
    return line;
  }
};

// [SECTION] Checks against a loopback server

TEST_F(UpdateFlowTest, CheckOffersANewerVersionAndAnnouncesItOnce) {
  bkl_test::LoopbackHttp server;
  server.route("/latest.json", HttpReply{.body = manifest_json("0.4.0", "https://e.org/a.zip", ABC_SHA256, 3)});
  bkl_test::EnvGuard env("BKL_UPDATE_URL", server.url("/latest.json"));
  a->update.ops = update::real_ops();

  dispatch::apply_cmd(*a, UiCmd::CheckUpdate{});
  EXPECT_TRUE(state().is<S::Checking>());
  EXPECT_EQ(world.spawned_names(), std::vector<std::string>{"bkl-update-check"});
  EXPECT_EQ(run_threads(), 1u);
  ASSERT_TRUE(state().is<S::Available>()) << state().name();
  EXPECT_EQ(state().get_if<S::Available>()->manifest.version, "0.4.0");

  auto evs = events();
  EXPECT_EQ(count_changed(evs), 1u);
  apply(evs);
  apply(evs);
  ASSERT_EQ(world.notified.size(), 1u);
  EXPECT_EQ(world.notified[0].first, "New version available");
  EXPECT_NE(world.notified[0].second.find("0.4.0"), std::string::npos);
  EXPECT_EQ(a->update.notified_version, "0.4.0");
  // Available allows no new check.
  dispatch::apply_cmd(*a, UiCmd::CheckUpdate{});
  EXPECT_TRUE(world.spawned.empty());
}

TEST_F(UpdateFlowTest, CheckOutcomesAgainstTheServer) {
  bkl_test::LoopbackHttp server;
  server.route("/same.json", HttpReply{.body = manifest_json("0.3.0", "https://e.org/a.zip", ABC_SHA256, 3)});
  a->update.ops = update::real_ops();
  struct Row {
    std::string url;
    bool manual;
    std::string expect;  // state name, then the start of a failure text
    std::string message;
  } rows[] = {
      {server.url("/same.json"), true, "up-to-date", ""},
      {server.url("/same.json"), false, "up-to-date", ""},
      // Nothing listens on port 9 of this machine.
      {"http://127.0.0.1:9/latest.json", false, "idle", ""},
      // The system's words for the refused connection, which the window says in the user's
      // language; the log keeps the client's fuller words.
      {"http://127.0.0.1:9/latest.json", true, "failed", "Connection refused (os error 111)"},
      {server.url("/missing.json"), true, "failed", "The requested URL returned error: 404"},
  };
  for (const auto& r : rows) {
    bkl_test::EnvGuard env("BKL_UPDATE_URL", r.url);
    set(S::Idle{});
    update::spawn_update_check(*a, r.manual);
    run_threads();
    EXPECT_STREQ(state().name(), r.expect.c_str()) << r.url << " manual " << r.manual;
    S st = state();
    if (const auto* up = st.get_if<S::UpToDate>()) {
      EXPECT_EQ(up->version, "0.3.0");
    }
    if (const auto* f = st.get_if<S::Failed>()) {
      EXPECT_EQ(f->message.rfind(r.message, 0), 0u) << r.url << ": " << f->message;
      // The transport's words only: the window says the rest, with what the user can do, in the
      // user's language.
      EXPECT_EQ(f->kind, S::Failed::Kind::NothingFromServer) << r.url;
      EXPECT_EQ(f->message.find("manifest"), std::string::npos) << f->message;
      EXPECT_EQ(f->installer, std::nullopt);
    }
    EXPECT_EQ(count_changed(events()), 1u);
  }
  EXPECT_TRUE(world.said("bkl-app: update check failed: manifest request failed: "));
  EXPECT_TRUE(world.said("bkl-app: update check failed: manifest request failed: Failed to connect to 127.0.0.1 port 9"));
  EXPECT_TRUE(world.notified.empty());
}


// A check that gets nothing from the update server is told in the user's language, what to do
// about it included, and the refused connection too: in Chinese, no English word reaches the
// settings window's line.
TEST_F(UpdateFlowTest, ACheckThatGetsNothingFromTheServerIsToldInTheUsersLanguage) {
  a->update.ops = update::real_ops();
  // Nothing listens on port 9 of this machine.
  bkl_test::EnvGuard env("BKL_UPDATE_URL", "http://127.0.0.1:9/latest.json");
  update::spawn_update_check(*a, true);
  run_threads();
  ASSERT_TRUE(state().is<S::Failed>()) << state().name();
  struct Row {
    const char* lang;
    std::string starts;
    std::string refused;
    std::string ends;
  } rows[] = {
      {"en", "Update failed: could not get the update information from the update server (",
       "Connection refused (os error 111)", "); check the network connection and try again later"},
      {"zh-Hans", "更新失败：无法从更新服务器获取更新信息（", "连接被拒绝（系统错误 111）",
       "），请检查网络连接，稍后再试"},
      {"zh-Hant", "更新失敗：無法從更新伺服器取得更新資訊（", "連線被拒絕（系統錯誤 111）",
       "），請檢查網路連線，稍後再試"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.lang);
    const std::string line = drawn_failure_line(r.lang);
    EXPECT_EQ(line, r.starts + r.refused + r.ends);
  }
}

// A check answered with a page that is no update information (a network's sign-in page, a
// server's error page sent with a good status, an empty body): the line says so in the user's
// language with what can be done, and none of the reader's English words reach it.
TEST_F(UpdateFlowTest, APageThatIsNoUpdateInformationIsToldInTheUsersLanguage) {
  bkl_test::LoopbackHttp server;
  server.route("/portal.json", HttpReply{.body = "<!DOCTYPE html><html><head><title>Sign in to Cafe Wi-Fi</title>"
                                                 "</head><body><form action=\"/login\"></form></body></html>"});
  server.route("/empty.json", HttpReply{.body = ""});
  server.route("/other.json", HttpReply{.body = R"({"status": "ok", "items": []})"});
  a->update.ops = update::real_ops();
  const std::pair<const char*, std::string> rows[] = {
      {"en", "Update failed: what came back is not update information (a network sign-in page looks like this). "
             "Sign in to the network or try again later."},
      {"zh-Hans", "更新失败：收到的不是更新信息（网络登录页面就会这样）。请先登录网络，或稍后再试。"},
  };
  for (const char* path : {"/portal.json", "/empty.json", "/other.json"}) {
    SCOPED_TRACE(path);
    bkl_test::EnvGuard env("BKL_UPDATE_URL", server.url(path));
    set(S::Idle{});
    update::spawn_update_check(*a, true);
    run_threads();
    ASSERT_TRUE(state().is<S::Failed>()) << state().name();
    for (const auto& [lang, line] : rows) EXPECT_EQ(drawn_failure_line(lang), line) << lang;
  }
  // The reader's words are for the log.
  EXPECT_TRUE(world.said("bkl-app: update check failed: latest.json parse failed: "));
}

// A check starts only from a resting state; a download only from Available.
TEST_F(UpdateFlowTest, StartsOnlyFromTheStatesThatAllowThem) {
  auto counter = std::make_shared<std::atomic<uint64_t>>(0);
  for (S busy : {S(S::Checking{}), S(S::Downloading{3, counter}), S(S::Verifying{}), S(S::Installing{}),
                 S(S::Installed{}), S(S::Available{offer()})}) {
    set(busy);
    dispatch::apply_cmd(*a, UiCmd::CheckUpdate{});
    EXPECT_TRUE(world.spawned.empty()) << busy.name();
    EXPECT_EQ(state(), busy);
  }
  for (S rest : {S(S::Idle{}), S(S::UpToDate{"0.3.0"}), S(S::Failed{"x", std::nullopt}), S(S::Checking{})}) {
    set(rest);
    dispatch::apply_cmd(*a, UiCmd::DownloadUpdate{});
    EXPECT_TRUE(world.spawned.empty()) << rest.name();
  }
  set(S::Available{offer()});
  dispatch::apply_cmd(*a, UiCmd::DownloadUpdate{});
  EXPECT_EQ(world.spawned_names(), std::vector<std::string>{"bkl-update-run"});
  ASSERT_TRUE(state().is<S::Downloading>());
  EXPECT_EQ(state().get_if<S::Downloading>()->total, 3u);
}

TEST_F(UpdateFlowTest, ThreadsThatCannotStartEndTheirState) {
  world.spawn_fails = true;
  update::spawn_update_check(*a, false);
  EXPECT_TRUE(state().is<S::Idle>());
  update::spawn_update_check(*a, true);
  ASSERT_TRUE(state().is<S::Failed>());
  EXPECT_EQ(state().get_if<S::Failed>()->message.rfind("thread spawn failed: ", 0), 0u);
  set(S::Available{offer()});
  update::spawn_update_download(*a);
  ASSERT_TRUE(state().is<S::Failed>());
  EXPECT_TRUE(world.said("bkl-app: update check thread spawn failed: "));
  EXPECT_TRUE(world.said("bkl-app: update worker thread spawn failed: "));
}

// [SECTION] Downloads with scripted updater operations

// The operations of a download that succeeds, writing "abc" to the archive path.
void script_success(update::UpdateOps& ops, const fs::path& installed_bin) {
  ops.download = [](const std::string&, const fs::path& dest, uint64_t, const up::Progress& p) -> bkl_core::Result<std::string> {
    bkl_test::write_file(dest, "abc");
    p(3);
    return std::string(ABC_SHA256);
  };
  ops.file_sha256 = [](const fs::path& p) { return up::file_sha256(p); };
  ops.install_target = [installed_bin]() -> bkl_core::Result<up::InstallTarget> {
    return up::InstallTarget{installed_bin.parent_path().parent_path(), installed_bin};
  };
  ops.install = [installed_bin](const fs::path&, std::string_view, const up::InstallTarget&) -> bkl_core::Result<fs::path> {
    return installed_bin;
  };
}

TEST_F(UpdateFlowTest, ProgressWakesTheWindowAtMostEveryQuarterSecond) {
  script_success(*ops, dir / "opt/Brisklet/bin/brisklet");
  std::vector<uint64_t> counter_seen;
  ops->download = [&](const std::string&, const fs::path& dest, uint64_t, const up::Progress& p) -> bkl_core::Result<std::string> {
    // 40 chunks 10 ms apart: 400 ms in all.
    for (uint64_t i = 1; i <= 40; ++i) {
      world.advance(std::chrono::milliseconds(10));
      p(i * 1000);
      counter_seen.push_back(state().get_if<S::Downloading>()->received->load());
    }
    bkl_test::write_file(dest, "abc");
    return std::string(ABC_SHA256);
  };
  set(S::Available{offer()});
  update::spawn_update_download(*a);
  run_threads();
  auto evs = events();
  // One progress event at 250 ms; then Verifying, Installing and the install itself.
  ASSERT_EQ(evs.size(), 4u);
  EXPECT_EQ(count_changed(evs), 3u);
  EXPECT_TRUE(evs.back().is<ExtEvent::UpdateInstalled>());
  EXPECT_EQ(counter_seen.front(), 1000u);
  EXPECT_EQ(counter_seen.back(), 40'000u);

  // A quick download reports no progress at all, only its state changes.
  script_success(*ops, dir / "opt/Brisklet/bin/brisklet");
  set(S::Available{offer()});
  update::spawn_update_download(*a);
  run_threads();
  evs = events();
  EXPECT_EQ(evs.size(), 3u);
  EXPECT_TRUE(state().is<S::Installed>());
}

// Each way a download can end, the state it leaves and whether the archive is offered by hand.
TEST_F(UpdateFlowTest, DownloadOutcomes) {
  fs::path bin = dir / "opt/Brisklet/bin/brisklet";
  std::string upper = ABC_SHA256;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Row {
    const char* what;
    std::function<void(update::UpdateOps&)> script;
    std::string manifest_sha;
    std::string state;
    std::string message;  // start of the failure text
    bool offers_archive;
    bool archive_left;
  } rows[] = {
      {"success", [](update::UpdateOps&) {}, ABC_SHA256, "installed", "", false, true},
      {"upper-case manifest digest", [](update::UpdateOps&) {}, upper, "installed", "", false, true},
      {"download error",
       [](update::UpdateOps& o) {
         o.download = [](auto&&...) -> bkl_core::Result<std::string> {
           return bkl_core::fail("download interrupted: reset (5 bytes received)");
         };
       },
       ABC_SHA256, "failed", "download interrupted: reset (5 bytes received)", false, false},
      {"stream digest differs", [](update::UpdateOps&) {}, std::string(64, 'f'), "failed",
       "sha256 mismatch (manifest ffff", false, false},
      {"file digest differs",
       [](update::UpdateOps& o) { o.file_sha256 = [](const fs::path&) -> bkl_core::Result<std::string> { return std::string(64, 'e'); }; },
       ABC_SHA256, "failed", "sha256 mismatch (manifest " + std::string(ABC_SHA256) + " != actual eeee", false, false},
      {"file unreadable",
       [](update::UpdateOps& o) {
         o.file_sha256 = [](const fs::path&) -> bkl_core::Result<std::string> { return bkl_core::fail("read failed: EIO"); };
       },
       ABC_SHA256, "failed", "verify read failed: read failed: EIO", false, false},
      {"unsupported installation",
       [](update::UpdateOps& o) {
         o.install_target = []() -> bkl_core::Result<up::InstallTarget> { return bkl_core::fail(std::string(up::UNSUPPORTED_INSTALL)); };
       },
       ABC_SHA256, "failed", "self-update not supported for this installation", true, true},
      {"install error",
       [](update::UpdateOps& o) {
         o.install = [](auto&&...) -> bkl_core::Result<fs::path> { return bkl_core::fail("swap-in failed: x"); };
       },
       ABC_SHA256, "failed", "swap-in failed: x", true, true},
  };
  for (const auto& r : rows) {
    script_success(*ops, bin);
    r.script(*ops);
    auto m = offer();
    m.sha256 = r.manifest_sha;
    set(S::Available{m});
    update::spawn_update_download(*a);
    run_threads();
    fs::path archive = *update::update_dmg_path("0.4.0");
    EXPECT_STREQ(state().name(), r.state.c_str()) << r.what;
    S st = state();
    if (const auto* f = st.get_if<S::Failed>()) {
      EXPECT_EQ(f->message.rfind(r.message, 0), 0u) << r.what << ": " << f->message;
      EXPECT_EQ(f->installer.has_value(), r.offers_archive) << r.what;
      if (f->installer) {
        EXPECT_EQ(*f->installer, archive);
      }
    }
    EXPECT_EQ(fs::exists(archive), r.archive_left) << r.what;
    fs::remove(archive);
  }
}

TEST_F(UpdateFlowTest, InstalledFlushesAndRestartsWithTheSameArguments) {
  fs::path bin = dir / "opt/Brisklet/bin/brisklet";
  script_success(*ops, bin);
  set(S::Available{offer()});
  update::spawn_update_download(*a);
  run_threads();
  auto evs = events();
  ASSERT_TRUE(evs.back().is<ExtEvent::UpdateInstalled>());
  apply(evs);
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].first, bin);
  EXPECT_EQ(restarts[0].second, (std::vector<std::string>{"brisklet", vault.string()}));
  // The scripted restart fails: the old version runs on and says why.
  EXPECT_TRUE(state().is<S::RestartFailed>());
  EXPECT_TRUE(world.said("bkl-app: restart into new version failed: open new version failed: "));
  // RestartFailed allows a new check.
  dispatch::apply_cmd(*a, UiCmd::CheckUpdate{});
  EXPECT_TRUE(state().is<S::Checking>());
}

TEST_F(UpdateFlowTest, OpenInstallerAndAutomaticDownload) {
  dispatch::apply_cmd(*a, UiCmd::OpenDmg{"/x/Brisklet-0.4.0.zip"});
  EXPECT_EQ(opened, std::vector<fs::path>{"/x/Brisklet-0.4.0.zip"});

  a->update.auto_download = true;
  set(S::UpToDate{"0.3.0"});
  dispatch::apply_ext(*a, ExtEvent::UpdateStateChanged{});
  EXPECT_TRUE(world.spawned.empty());
  set(S::Available{offer()});
  dispatch::apply_ext(*a, ExtEvent::UpdateStateChanged{});
  EXPECT_EQ(world.spawned_names(), std::vector<std::string>{"bkl-update-run"});
  EXPECT_EQ(world.notified.size(), 1u);
}

// A version used in a file name is digits and dots; anything else never reaches the path.
TEST_F(UpdateFlowTest, VersionsInFileNames) {
  struct Row {
    const char* version;
    bool ok;
  } rows[] = {{"0.4.0", true}, {"1", true}, {"1.2.3.4", true}, {"1.2.3.4.5", false}, {"+1.0", false},
              {"9/../../x", false}, {"1..2", false}, {".1", false}, {"1.", false}, {"", false}, {"1.0-beta", false}};
  for (const auto& r : rows) {
    EXPECT_EQ(update::version_fits_file_name(r.version), r.ok) << r.version;
    EXPECT_EQ(update::update_dmg_path(r.version).has_value(), r.ok) << r.version;
  }
  EXPECT_EQ(*update::update_dmg_path("0.4.0"), dir / "config" / "update-cache" / "Brisklet-0.4.0.zip");

  // "+1.0" is newer than the running version yet has no safe file name.
  set(S::Available{offer("+1.0")});
  update::spawn_update_download(*a);
  EXPECT_TRUE(world.spawned.empty());
  ASSERT_TRUE(state().is<S::Failed>());
  EXPECT_EQ(state().get_if<S::Failed>()->message, "update version not usable in a file name: +1.0");
}

// [SECTION] Downloads from a loopback server

// The real download and digest checks against a server that misbehaves in each way; none
// leaves a file that could be installed.
TEST_F(UpdateFlowTest, MisbehavingServersLeaveNothingInstallable) {
  bkl_test::LoopbackHttp server;
  std::string body(40'000, 'z');
  std::string sha = [&] {
    bkl_test::write_file(dir / "ref", body);
    return *up::file_sha256(dir / "ref");
  }();
  server.route("/ok.zip", HttpReply{.body = body});
  server.route("/drop.zip", HttpReply{.body = body, .chunk = 4'000, .drop_after = 8'000});
  server.route("/stall.zip", HttpReply{.body = body, .stall_after = 300});
  server.route("/long.zip", HttpReply{.body = body + "more", .content_length = false});
  up::Agent agent;
  agent.allow_loopback_http = true;
  agent.low_speed_time = std::chrono::seconds(1);
  fs::path bin = dir / "opt/Brisklet/bin/brisklet";
  struct Row {
    std::string path;
    std::string sha;
    std::string message;
  } rows[] = {
      {"/ok.zip", std::string(64, '0'), "sha256 mismatch (manifest 0000"},
      {"/drop.zip", sha, "download interrupted: "},
      {"/stall.zip", sha, "download interrupted: "},
      {"/long.zip", sha, "download larger than the manifest size (40000 bytes)"},
  };
  for (const auto& r : rows) {
    script_success(*ops, bin);
    ops->download = [agent](const std::string& url, const fs::path& dest, uint64_t size, const up::Progress& p) {
      return up::download(url, dest, size, p, agent);
    };
    set(S::Available{{"0.4.0", server.url(r.path), r.sha, std::nullopt, body.size()}});
    update::spawn_update_download(*a);
    run_threads();
    ASSERT_TRUE(state().is<S::Failed>()) << r.path << " " << state().name();
    S st = state();
    const auto& f = *st.get_if<S::Failed>();
    EXPECT_EQ(f.message.rfind(r.message, 0), 0u) << r.path << ": " << f.message;
    EXPECT_EQ(f.installer, std::nullopt) << r.path;
    EXPECT_FALSE(fs::exists(*update::update_dmg_path("0.4.0"))) << r.path;
  }
  // The same server, honest: installed.
  set(S::Available{{"0.4.0", server.url("/ok.zip"), sha, std::nullopt, body.size()}});
  update::spawn_update_download(*a);
  run_threads();
  EXPECT_TRUE(state().is<S::Installed>()) << state().name();
}

}  // namespace
}  // namespace bkl_app::testing
