// The window loop on the rig's X server, sleeping with nothing due: what another thread hands the
// main thread wakes it. The loop's idle cap is raised to an hour, far above the hang guard, so a
// hand-over that did not wake the loop hangs here instead of arriving a few seconds late.
#include <gtest/gtest.h>

#include <fmt/core.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bkl_core/main_inbox.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_gui_native/native_app.hpp"
#include "bkl_test/in_child.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far above what a woken loop takes, even under sanitizers on a loaded machine; far below the cap.
constexpr unsigned HANG_GUARD_S = 60;

using Produce = std::function<void(std::atomic<bool>& handed, const bkl_gui::RepaintHandle& root)>;

// Runs the loop in a child whose idle cap is an hour and which the hang guard kills: `produce`
// runs on a thread of its own, started in the loop's first pass, and the loop ends once its root
// frame sees `handed` (or a quit). The text: how long after the start the loop ended, in how many
// passes; none when the child was killed, the loop asleep.
std::optional<std::string> loop_sees(const Produce& produce) {
  return bkl_test::run_in_child(
      [] {
        ::setenv("BKL_IDLE_CAP_MS", "3600000", 1);
        ::alarm(HANG_GUARD_S);
        return true;
      },
      [&] {
        if (bkl_core::main_inbox::idle_cap() != 1h) return std::string("the idle cap was not raised");
        bkl_gui::GuiContext ctx(bkl_gui::steady_clock(), bkl_gui::fixed_fonts());
        std::atomic<bool> handed{false};
        std::thread producer;
        Clock::time_point started{};
        int passes = 0;
        bool seen = false;
        auto root = [&](bkl_gui::Ui& ui) {
          ++passes;
          if (!producer.joinable()) {
            started = Clock::now();
            producer = std::thread([&, handle = ui.ctx().repaint_handle(bkl_gui::GuiContext::root())] {
              // Long enough that the loop is asleep when the news comes.
              std::this_thread::sleep_for(300ms);
              produce(handed, handle);
            });
          }
          seen = handed.load();
        };
        bkl_gui::native::RunOptions opts;
        opts.keep_running = [&] { return !seen; };
        auto st = bkl_gui::native::run(ctx, root, opts);
        if (producer.joinable()) producer.join();
        if (!st) return fmt::format("the loop did not run: {}", st.error().text);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        return fmt::format("ended after {} ms in {} passes", ms, passes);
      });
}

TEST(LoopWake, WhatAnotherThreadHandsTheMainThreadWakesTheSleepingLoop) {
  const struct {
    const char* news;
    Produce produce;
  } cases[] = {
      {"something handed over", [](auto& handed, auto&) { bkl_core::main_inbox::hand_over([&] { handed = true; }); }},
      {"a repaint asked for",
       [](auto& handed, auto& root) {
         handed = true;
         root.request();
       }},
      {"a quit asked for", [](auto&, auto&) { bkl_gui::native::request_quit(); }},
  };
  for (const auto& c : cases) {
    const auto got = loop_sees(c.produce);
    ASSERT_TRUE(got.has_value()) << c.news << ": the loop slept through it (killed after " << HANG_GUARD_S << " s)";
    EXPECT_TRUE(got->starts_with("ended after")) << c.news << ": " << *got;
    std::printf("%s: %s\n", c.news, got->c_str());
    // Flushed before the next child is forked, which would print it again.
    std::fflush(stdout);
  }
}

}  // namespace
