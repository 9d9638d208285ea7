// The keys held after a click or a key, through the states of their hold: held for an event, kept
// on by the click's moves and by a later click or key, let go by the word for the latest event held
// for, or at the deadline when no word comes.
#include <gtest/gtest.h>

#include "bkl_gui_native/key_hold.hpp"

namespace bkl_gui::native {
namespace {

using Clock = KeyHold::Clock;
using std::chrono::milliseconds;

TEST(KeyHold, HeldForAnEventUntilItsWordOrTheDeadline) {
  const Clock::time_point t0{};
  KeyHold h;
  EXPECT_FALSE(word_lets_go(h, 0)) << "nothing is held";
  EXPECT_FALSE(timed_out(h, t0 + milliseconds(10'000)));
  // The first press asks: the caller grabs the keyboard.
  ASSERT_FALSE(extend_hold(h, 1000, t0 + milliseconds(3000)));
  start_hold(h, 1000, t0 + milliseconds(3000));
  EXPECT_FALSE(word_lets_go(h, 990)) << "a word for an earlier click";
  EXPECT_TRUE(word_lets_go(h, 1000));
  EXPECT_TRUE(word_lets_go(h, 1040)) << "the click's release, after its press";
  EXPECT_TRUE(word_lets_go(h, 0)) << "a word that knows no time lets whatever is held go";
  // The click's moves keep it on past the first deadline.
  EXPECT_FALSE(timed_out(h, t0 + milliseconds(2999)));
  keep_hold(h, t0 + milliseconds(4000));
  EXPECT_FALSE(timed_out(h, t0 + milliseconds(3500)));
  EXPECT_TRUE(timed_out(h, t0 + milliseconds(4000)));
}

// A second click (or Escape) while the keys are still held for the first: the hold goes on for
// it, and the first one's word, which knows nothing of what the second did, lets nothing go.
TEST(KeyHold, ALaterClickKeepsItForItsOwnWord) {
  const Clock::time_point t0{};
  KeyHold h;
  start_hold(h, 1000, t0 + milliseconds(3000));
  ASSERT_TRUE(extend_hold(h, 1200, t0 + milliseconds(3200)));
  EXPECT_FALSE(word_lets_go(h, 1040)) << "the first click's release";
  EXPECT_TRUE(word_lets_go(h, 1230)) << "the second click's release";
  EXPECT_FALSE(timed_out(h, t0 + milliseconds(3100)));
  // A key that knows no time, or an older one arriving late, extends the deadline only.
  ASSERT_TRUE(extend_hold(h, 0, t0 + milliseconds(3300)));
  ASSERT_TRUE(extend_hold(h, 1100, t0 + milliseconds(3400)));
  EXPECT_TRUE(word_lets_go(h, 1200));
  // Across the wrap of the server's 32-bit milliseconds.
  KeyHold w;
  start_hold(w, 0xFFFF'FF00u, t0);
  ASSERT_TRUE(extend_hold(w, 0x10u, t0));
  EXPECT_FALSE(word_lets_go(w, 0xFFFF'FF80u));
  EXPECT_TRUE(word_lets_go(w, 0x20u));
}

}  // namespace
}  // namespace bkl_gui::native
