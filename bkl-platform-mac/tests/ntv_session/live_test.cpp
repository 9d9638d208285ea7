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
  const size_t before = dirty_len();  // the queue is shared by every editor on this thread
  dirty_push({"dq-a", "dq-b", "dq-a", "dq-c"});
  EXPECT_TRUE(dirty_take("dq-a"));
  EXPECT_FALSE(dirty_take("dq-a"));
  EXPECT_EQ(dirty_len(), before + 2);
  EXPECT_TRUE(dirty_take("dq-b"));
  EXPECT_TRUE(dirty_take("dq-c"));
  EXPECT_EQ(dirty_len(), before);
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::session::live
