#include <gtest/gtest.h>

#include "bkl_ui/state/lock_order.hpp"

namespace {

using namespace bkl_ui::state::lock_order;

TEST(LockOrder, NestedLocksMustFollowTheRanks) {
  // fresh, then ephemerals, then edit focus; the due toasts before the command queue.
  EXPECT_TRUE(note_acquire(Rank::Fresh));
  EXPECT_TRUE(note_acquire(Rank::Ephemerals));
  EXPECT_TRUE(note_acquire(Rank::EditFocus));
  note_release(Rank::EditFocus);
  note_release(Rank::Ephemerals);
  note_release(Rank::Fresh);
  EXPECT_TRUE(note_acquire(Rank::DueToasts));
  EXPECT_TRUE(note_acquire(Rank::Cmds));
  note_release(Rank::Cmds);
  note_release(Rank::DueToasts);
  // The editor host, then the board; a board lock taken and released leaves the order free.
  EXPECT_TRUE(note_acquire(Rank::EditorHost));
  EXPECT_TRUE(note_acquire(Rank::Board));
  note_release(Rank::Board);
  EXPECT_TRUE(note_acquire(Rank::Ephemerals));
  note_release(Rank::Ephemerals);
  note_release(Rank::EditorHost);

  // Out of order, or the same rank twice.
  EXPECT_TRUE(note_acquire(Rank::Cmds));
  EXPECT_FALSE(note_acquire(Rank::DueToasts));
  note_release(Rank::DueToasts);
  note_release(Rank::Cmds);
  EXPECT_TRUE(note_acquire(Rank::Board));
  EXPECT_FALSE(note_acquire(Rank::Board));
  note_release(Rank::Board);
  note_release(Rank::Board);
  EXPECT_TRUE(note_acquire(Rank::Pipeline));
  note_release(Rank::Pipeline);
}

#ifndef NDEBUG
TEST(LockOrderDeathTest, ADebugBuildStopsAtTheFirstLockOutOfOrder) {
  std::mutex a, b;
  EXPECT_DEATH(
      {
        OrderedLock later(a, Rank::Cmds);
        OrderedLock earlier(b, Rank::DueToasts);
      },
      "lock order violated");
}
#endif

}  // namespace
