#pragma once
// A temporary vault and configuration root, and fake ports that record what the shell asks of
// the world: lines, notifications, threads (run when the test says), the exit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bkl_app/app.hpp"
#include "bkl_app/ports.hpp"
#include "bkl_test/temp_dir.hpp"

namespace bkl_app::testing {

struct Exited {
  int status{0};
};

using TempDir = bkl_test::TempDir;

struct World {
  Instant t{std::chrono::steady_clock::time_point{} + std::chrono::hours(1000)};
  // 2026-12-13 10:00:00 UTC.
  bkl_core::clock::ManualClock local{bkl_core::clock::ManualClock::at_unix(1'797'156'000)};
  std::vector<std::pair<std::string, std::string>> lines{};
  std::vector<std::pair<std::string, std::string>> notified{};
  std::vector<std::pair<std::string, std::function<void()>>> spawned{};
  bool spawn_fails{false};
  // What notifications_disabled answers.
  bool blocked{false};
  std::vector<std::chrono::milliseconds> slept{};
  // Run while the shell sleeps, so a test can finish a worker mid-wait.
  std::function<void()> on_sleep{};

  void advance(std::chrono::milliseconds d) {
    t += d;
    local.advance_ms(d.count());
  }
  bool said(std::string_view part) const {
    for (const auto& [l, lvl] : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  size_t count_said(std::string_view part) const {
    size_t n = 0;
    for (const auto& [l, lvl] : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  std::vector<std::string> spawned_names() const {
    std::vector<std::string> out;
    for (const auto& [n, f] : spawned) out.push_back(n);
    return out;
  }

  Ports ports() {
    Ports p;
    p.now = [this] { return t; };
    p.local_now = local.as_clock();
    p.report = [this](std::string_view line, std::string_view level) { lines.emplace_back(line, level); };
    p.notify = [this](std::string title, std::string body) { notified.emplace_back(title, body); };
    p.notifications_disabled = [this] { return blocked; };
    p.spawn = [this](std::string name, std::function<void()> body) {
      if (spawn_fails) return false;
      spawned.emplace_back(std::move(name), std::move(body));
      return true;
    };
    p.exit = [](int status) { throw Exited{status}; };
    p.sleep = [this](std::chrono::milliseconds d) {
      slept.push_back(d);
      advance(d);
      if (on_sleep) on_sleep();
    };
    p.set_always_on_top = [](const std::string&, bool) {};
    p.duration_ms = [](std::string_view) -> uint32_t { return 0; };
    return p;
  }
};

// Each test gets its own vault and configuration root.
class AppTest : public ::testing::Test {
 protected:
  TempDir dir;
  World world;
  std::filesystem::path vault = dir.path / "vault";

  void SetUp() override {
    ::setenv("BKL_CONFIG_DIR", (dir.path / "config").c_str(), 1);
    // An update check run by a test never reaches the network: nothing listens on port 9.
    ::setenv("BKL_UPDATE_URL", "http://127.0.0.1:9/latest.json", 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::filesystem::create_directories(vault);
  }

  std::unique_ptr<app::App> make(std::optional<std::string> unreachable = std::nullopt) {
    app::AppInit init;
    init.vault = vault;
    init.unreachable = std::move(unreachable);
    return app::create(std::move(init), world.ports(), bkl_ui::ext::make_ext_queue());
  }

  // The notes written on the vault's writer thread, as the running program writes them.
  std::unique_ptr<app::App> make_threaded() {
    app::AppInit init;
    init.vault = vault;
    Ports ports = world.ports();
    ports.write_thread = true;
    auto a = app::create(std::move(init), ports, bkl_ui::ext::make_ext_queue());
    a->check_updates = false;
    a->git_history = false;
    return a;
  }

  void write(const std::filesystem::path& rel, const std::string& text) {
    std::filesystem::create_directories((vault / rel).parent_path());
    std::ofstream(vault / rel) << text;
  }

  static std::string note_md(std::string_view id, std::string_view title, std::string_view extra = "") {
    return "---\nid: " + std::string(id) + "\npinned: false\n" + std::string(extra) + "---\n# " + std::string(title) + "\nbody\n";
  }

  static std::vector<std::string> frame_ids(const app::App& a) {
    std::vector<std::string> out;
    for (const auto& f : a.stickers.frames) out.push_back(f.id);
    return out;
  }
};

}  // namespace bkl_app::testing
