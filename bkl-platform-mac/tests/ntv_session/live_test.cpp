#include "bkl_platform_mac/ntv/session/live.hpp"

#include <gtest/gtest.h>

namespace bkl_platform_mac::ntv::session::live {
namespace {

// The registries only hold and compare references, so any owner stands in for a session here.
std::shared_ptr<SessionCell> fake_cell() {
  auto owner = std::make_shared<int>(0);
  return std::shared_ptr<SessionCell>(owner, reinterpret_cast<SessionCell*>(owner.get()));
}

TEST(LiveRegistry, LooksUpTheFirstEntryAndNeverKeepsASessionAlive) {
  auto a = fake_cell();
  auto b = fake_cell();
  int tv1 = 0, tv2 = 0;
  live_register("x", a, &tv1);
  live_register("x", b, &tv2);
  live_register("y", b, &tv2);
  EXPECT_EQ(live_lookup("x"), a);
  EXPECT_EQ(live_ids(), (std::vector<std::string>{"x", "x", "y"}));
  EXPECT_EQ(live_ids_of_text_view(&tv2), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(live_ids_of_text_view(nullptr).empty());

  // The first entry's session is gone: later entries with the same id are not consulted.
  a.reset();
  EXPECT_EQ(live_lookup("x"), nullptr);
  EXPECT_EQ(live_lookup("X"), nullptr);

  live_unregister("x");
  EXPECT_EQ(live_ids(), std::vector<std::string>{"y"});
  live_unregister("y");
  EXPECT_EQ(live_count(), 0u);
}

TEST(DirtyQueue, TakeRemovesEveryOccurrenceAndKeepsTheRest) {
  dirty_push({"a", "b", "a", "c"});
  EXPECT_TRUE(dirty_take("a"));
  EXPECT_FALSE(dirty_take("a"));
  EXPECT_EQ(dirty_len(), 2u);
  EXPECT_TRUE(dirty_take("b"));
  EXPECT_TRUE(dirty_take("c"));
  EXPECT_EQ(dirty_len(), 0u);
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::session::live
