// The keyboard for the quick-capture and settings windows: focus attempts by title in every frame
// after the window opens, until one succeeds or 1.5 s have passed.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>

#include "bkl_app/chrome/window_focus.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_sys/system/fake.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using namespace std::chrono_literals;
using bkl_sys::system::FakePlatform;
using bkl_ui::ext::ExtEvent;
using bkl_ui::state::UiCmd;

class WindowFocus : public testing::AppTest {
 protected:
  FakePlatform sys;
  std::unique_ptr<app::App> a;
  Instant t0 = Instant{} + 1000s;

  void SetUp() override {
    AppTest::SetUp();
    a = make();
    a->sys = &sys;
  }
  size_t attempts(bkl_sys::system::WinId w) const {
    return size_t(std::count(sys.log.begin(), sys.log.end(), fmt::format("make_key #{}", w)));
  }
};

TEST_F(WindowFocus, QuickCaptureIsAskedUntilItHasTheKeyboardOrTheRetryTimeIsOver) {
  struct Case {
    bool becomes_key;
    std::vector<std::chrono::milliseconds> frames;  // after the first one
    size_t attempts;
  };
  for (const Case& c : std::vector<Case>{
           {true, {100ms, 200ms}, 1},               // focused at once: no more attempts
           {false, {100ms, 1499ms, 1500ms, 2s}, 3},  // refused: tried up to 1.5 s, then given up
       }) {
    sys.windows().clear();
    sys.clear_log();
    auto& w = sys.add_window("bkl-quick-add");
    w.becomes_key = c.becomes_key;
    dispatch::apply_ext(*a, ExtEvent{ExtEvent::OpenQuickAdd{}});
    chrome::step_quick_focus(a->windows, a->sys, t0);
    for (auto d : c.frames) chrome::step_quick_focus(a->windows, a->sys, t0 + d);
    EXPECT_EQ(attempts(w.id), c.attempts) << c.becomes_key;
    EXPECT_TRUE(a->windows.quick_focus_done);
    EXPECT_TRUE(a->windows.quick_promoted);
    dispatch::apply_cmd(*a, UiCmd{UiCmd::CloseQuick{}});
    EXPECT_FALSE(a->windows.quick_focus_since.has_value());
    EXPECT_FALSE(a->windows.quick_promoted);
  }
}

TEST_F(WindowFocus, SettingsAreAskedFromTheMomentTheyOpen) {
  auto& w = sys.add_window("bkl-settings");
  w.becomes_key = false;
  // The window appears a frame late: the first attempt finds nothing to focus.
  sys.windows().front().title = "not yet";
  dispatch::apply_ext(*a, ExtEvent{ExtEvent::OpenSettings{}});
  const Instant opened = *a->windows.settings_focus_since;
  chrome::step_settings_focus(a->windows, a->sys, opened);
  sys.windows().front().title = "bkl-settings";
  chrome::step_settings_focus(a->windows, a->sys, opened + 100ms);
  EXPECT_EQ(attempts(w.id), 1u);
  w.becomes_key = true;
  chrome::step_settings_focus(a->windows, a->sys, opened + 200ms);
  EXPECT_EQ(attempts(w.id), 2u);
  EXPECT_FALSE(a->windows.settings_focus_since.has_value());
  chrome::step_settings_focus(a->windows, a->sys, opened + 300ms);
  EXPECT_EQ(attempts(w.id), 2u);
}

}  // namespace
}  // namespace bkl_app
