#include "bkl_core_x11/user_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace bkl_core_x11 {
namespace {

// Server times around the 32-bit wrap (49.7 days after the server started) and far apart: the
// time just past the wrap reads smaller and is still the later one.
TEST(UserTime, LaterIsAPositiveDifferenceAcrossTheWrap) {
  struct Case {
    std::uint32_t a, b;
    bool later;
  };
  const Case cases[] = {
      {2, 1, true},
      {1, 2, false},
      {5, 5, false},
      {0x00000010u, 0xFFFFFFF0u, true},   // 32 ms after the wrap, against 16 ms before it
      {0xFFFFFFF0u, 0x00000010u, false},
      {0x00000000u, 0xFFFFFFFFu, true},
      {0x7FFFFFFFu, 0x00000000u, true},   // the farthest a later time can be
      {0x80000000u, 0x00000000u, false},  // half the circle away: neither is later
      {0x00000000u, 0x80000000u, false},
      {0x80000001u, 0x00000001u, false},
      {0x80000010u, 0x7FFFFFF0u, true},   // across the sign bit, not the wrap
  };
  for (const auto& c : cases) {
    EXPECT_EQ(later_time(c.a, c.b), c.later) << std::hex << c.a << " against " << c.b;
  }
}

TEST(UserTime, TheNewerOfTwoTakesZeroForNone) {
  struct Case {
    std::uint32_t a, b, want;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, 7, 7},
      {7, 0, 7},
      {0, 0xFFFFFFF0u, 0xFFFFFFF0u},
      {0xFFFFFFF0u, 0x00000010u, 0x00000010u},
      {0x00000010u, 0xFFFFFFF0u, 0x00000010u},
      {0x80000001u, 0x00000001u, 0x80000001u},  // half the circle apart: the first is kept
      {0x00000001u, 0x80000001u, 0x00000001u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(newer_time(c.a, c.b), c.want) << std::hex << c.a << " and " << c.b;
  }
}

// The one cell keeps the newest action told, whichever thread tells it and in whatever order:
// an older time (a key press read late) never replaces a newer one, across the wrap too.
TEST(UserTime, TheCellKeepsTheNewestActionFromAnyThread) {
  const std::uint32_t base = 0xFFFFF000u;  // the times below run across the wrap
  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([=] {
      for (std::uint32_t i = 0; i < 2000; ++i) note_user_time(base + (i * 4 + t) % 8000);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(last_user_time(), base + 7999);
  note_user_time(base + 10);
  note_user_time(0);
  EXPECT_EQ(last_user_time(), base + 7999);
}

}  // namespace
}  // namespace bkl_core_x11
