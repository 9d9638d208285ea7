// The main thread's inbox: a hand-over stores and then wakes, so the woken loop finds what was
// handed over; the idle cap is raised only by a whole number of milliseconds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "bkl_core/main_inbox.hpp"
#include "bkl_test/in_child.hpp"
#include "bkl_test/loop_wakes.hpp"

namespace bkl_core {
namespace {

using namespace std::chrono_literals;

TEST(MainInbox, TheWokenLoopFindsWhatWasHandedOverAndAClosedInboxWakesNothing) {
  std::mutex mu;
  int stored = 0;
  std::vector<int> seen_at_wake;
  {
    bkl_test::LoopWakes loop([&] {
      std::lock_guard lock(mu);
      seen_at_wake.push_back(stored);
    });
    std::thread producer([&] {
      for (int i = 1; i <= 3; ++i) {
        main_inbox::hand_over([&] {
          std::lock_guard lock(mu);
          stored = i;
        });
      }
    });
    producer.join();
    EXPECT_EQ(loop.wakes(), 3);
  }
  EXPECT_EQ(seen_at_wake, (std::vector<int>{1, 2, 3}));
  // The loop has ended: what is handed over now is stored all the same, and wakes nothing.
  main_inbox::hand_over([&] { stored = 4; });
  EXPECT_EQ(stored, 4);
  EXPECT_EQ(seen_at_wake.size(), 3u);
}

TEST(MainInbox, TheIdleCapIsFiveSecondsUnlessAWholeNumberOfMillisecondsRaisesIt) {
  const struct {
    const char* value;
    long long ms;
  } cases[] = {{nullptr, 5000}, {"3600000", 3600000}, {"250", 250}, {"0", 5000},
               {"-5", 5000},    {"12x", 5000},       {"", 5000}};
  for (const auto& c : cases) {
    const auto got = bkl_test::run_in_child(
        [&] {
          if (c.value) return ::setenv("BKL_IDLE_CAP_MS", c.value, 1) == 0;
          return ::unsetenv("BKL_IDLE_CAP_MS") == 0;
        },
        [] { return std::to_string(main_inbox::idle_cap().count()); });
    ASSERT_TRUE(got.has_value()) << (c.value ? c.value : "unset");
    EXPECT_EQ(*got, std::to_string(c.ms)) << (c.value ? c.value : "unset");
  }
}

}  // namespace
}  // namespace bkl_core
