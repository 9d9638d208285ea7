// Reminder notifications leave the program in batches: a start with thousands of overdue
// reminders must not start a process (and a thread) for each one.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bkl_app/ports.hpp"
#include "bkl_sys/system/fake.hpp"
#include "bkl_sys/system/notification_script.hpp"
#include "bkl_ui/state/ext.hpp"

namespace bkl_app {
namespace {

using namespace std::chrono_literals;
using bkl_sys::system::FakePlatform;
using bkl_sys::system::ToolResult;

TEST(NotifyBatch, TwoThousandNotificationsTakeTwentyOneRunsAndKeepTheirOrder) {
  FakePlatform sys;
  std::mutex mu;
  std::condition_variable cv;
  bool all_asked = false;
  size_t runs = 0;
  std::vector<std::string> titles;
  sys.tools["osascript"] = [&](const std::vector<std::string>& args) {
    std::unique_lock lock(mu);
    // The first run waits until every notification was asked for, so the batches are known.
    cv.wait(lock, [&] { return all_asked; });
    ++runs;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
      EXPECT_EQ(args[i], "-e");
      auto text = bkl_sys::system::parse_notification_script(args[i + 1]);
      EXPECT_TRUE(text);
      if (text) titles.push_back(text->title);
    }
    cv.notify_all();
    return ToolResult{.launched = true, .success = true, .exit_code = 0};
  };
  Ports ports;
  use_system_notifications(ports, sys, bkl_ui::ext::make_ext_queue());
  constexpr size_t N = 2000;
  for (size_t i = 0; i < N; ++i) ports.notify("Reminder " + std::to_string(i), "due");
  {
    std::unique_lock lock(mu);
    all_asked = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return titles.size() == N; }));
  }
  // The first run took the one notification asked for before the others; the rest go 100 a run.
  EXPECT_LE(runs, 21u);
  for (size_t i = 0; i < N; ++i) ASSERT_EQ(titles[i], "Reminder " + std::to_string(i));
}

// A failed run tells the board about every notification it carried.
TEST(NotifyBatch, AFailedRunReportsEachOfItsNotifications) {
  FakePlatform sys;
  sys.tools["osascript"] = [&](const std::vector<std::string>&) {
    std::this_thread::sleep_for(50ms);
    return ToolResult{.launched = true, .success = false, .exit_code = 1, .err = "no service"};
  };
  auto ext = bkl_ui::ext::make_ext_queue();
  Ports ports;
  use_system_notifications(ports, sys, ext);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) ports.notify("R" + std::to_string(i), "due");
  std::vector<std::string> failed;
  for (int k = 0; k < 200 && failed.size() < 3; ++k) {
    for (auto& ev : ext->drain()) {
      if (auto* f = std::get_if<bkl_ui::ext::ExtEvent::NotificationFailed>(&ev.value)) failed.push_back(f->title);
    }
    std::this_thread::sleep_for(20ms);
  }
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(failed, (std::vector<std::string>{"R0", "R1", "R2"}));
}

}  // namespace
}  // namespace bkl_app
