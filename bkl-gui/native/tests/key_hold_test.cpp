// The keys held after a click or a key, through the states of their hold: held for an event, kept
// on by the click's moves and by a later click or key, let go by the word for an event held for,
// or at the deadline when no word comes.
#include <gtest/gtest.h>

#include "bkl_gui_native/key_hold.hpp"

namespace bkl_gui::native {
namespace {

using Clock = KeyHold::Clock;
using Event = KeyHold::Held::Event;
using std::chrono::milliseconds;

constexpr std::uint32_t STICKER = 0x800005, OTHER_STICKER = 0x900005;

// What the word for `time` would do to the hold, which stays as it was.
Word word(KeyHold h, std::uint32_t time, std::uint32_t kept_in = STICKER) { return take_word(h, time, kept_in); }

TEST(KeyHold, HeldForAnEventUntilItsWordOrTheDeadline) {
  const Clock::time_point t0{};
  KeyHold h;
  EXPECT_EQ(word(h, 0), Word::Nothing) << "nothing is held";
  EXPECT_FALSE(timed_out(h, t0 + milliseconds(10'000)));
  // The first press asks: the caller grabs the keyboard.
  ASSERT_FALSE(extend_hold(h, 1000, STICKER, t0 + milliseconds(3000)));
  start_hold(h, 1000, STICKER, t0 + milliseconds(3000));
  EXPECT_EQ(word(h, 990), Word::Nothing) << "a word for an earlier click";
  EXPECT_EQ(word(h, 1000), Word::LetGo);
  EXPECT_EQ(word(h, 1040), Word::LetGo) << "the click's release, after its press";
  EXPECT_EQ(word(h, 1040, 0), Word::LetGo) << "the keyboard given back";
  EXPECT_EQ(word(h, 0), Word::LetGo) << "a word that knows no time lets whatever is held go";
  // The click's moves keep it on past the first deadline.
  EXPECT_FALSE(timed_out(h, t0 + milliseconds(2999)));
  keep_hold(h, t0 + milliseconds(4000));
  EXPECT_FALSE(timed_out(h, t0 + milliseconds(3500)));
  EXPECT_TRUE(timed_out(h, t0 + milliseconds(4000)));
  // Started by an event that knew no time: any word answers it.
  KeyHold u;
  start_hold(u, 0, STICKER, t0);
  EXPECT_EQ(word(u, 5), Word::LetGo);
}

// A second click (or Escape) while the keys are still held for the first, read before the loop
// has said what the first did. When the first left the keyboard in the window the second is in,
// its word lets the keys typed up to then go there (the window's loop puts those typed after the
// second click behind it), and the hold goes on for the second until its own word. When the first
// sent the keyboard anywhere else, the keys wait for the second's word.
TEST(KeyHold, TheFirstClicksWordLetsItsKeysGoIntoTheWindowItKeptTheKeyboardIn) {
  const Clock::time_point t0{};
  KeyHold h;
  start_hold(h, 1000, STICKER, t0 + milliseconds(3000));
  ASSERT_TRUE(extend_hold(h, 1200, STICKER, t0 + milliseconds(3200)));
  EXPECT_EQ(word(h, 1230), Word::LetGo) << "the second click's word answers the first too";
  EXPECT_EQ(word(h, 1040, 0), Word::Nothing) << "the first click gave the keyboard back";
  EXPECT_EQ(word(h, 1040, OTHER_STICKER), Word::Nothing) << "the first click left it in another window";
  EXPECT_EQ(take_word(h, 1040, STICKER), Word::LetGoAndHoldOn) << "the first click's release";
  ASSERT_TRUE(h.held);
  EXPECT_EQ(h.held->waiting, (std::vector<Event>{Event{1200, STICKER}}));
  EXPECT_EQ(take_word(h, 1040, STICKER), Word::Nothing) << "the first click's word again";
  EXPECT_EQ(take_word(h, 1230, 0), Word::LetGo) << "the second click's release";
  // Given back by the first, the keys wait for the second, whose word lets them go.
  KeyHold g;
  start_hold(g, 1000, STICKER, t0);
  ASSERT_TRUE(extend_hold(g, 1200, OTHER_STICKER, t0));
  EXPECT_EQ(take_word(g, 1040, STICKER), Word::Nothing);
  EXPECT_EQ(g.held->waiting, (std::vector<Event>{Event{1200, OTHER_STICKER}}));
  EXPECT_EQ(take_word(g, 1230, OTHER_STICKER), Word::LetGo);
  // A key that knows no time, or an older one arriving late, extends the deadline only.
  KeyHold k;
  start_hold(k, 1000, STICKER, t0);
  ASSERT_TRUE(extend_hold(k, 1200, STICKER, t0 + milliseconds(3200)));
  ASSERT_TRUE(extend_hold(k, 0, STICKER, t0 + milliseconds(3300)));
  ASSERT_TRUE(extend_hold(k, 1100, STICKER, t0 + milliseconds(3400)));
  EXPECT_FALSE(timed_out(k, t0 + milliseconds(3350)));
  EXPECT_EQ(k.held->waiting, (std::vector<Event>{{1000, STICKER}, {1200, STICKER}}));
  // Three clicks: each word answers its own and those before it.
  ASSERT_TRUE(extend_hold(k, 1400, STICKER, t0));
  EXPECT_EQ(take_word(k, 1250, STICKER), Word::LetGoAndHoldOn);
  EXPECT_EQ(k.held->waiting, (std::vector<Event>{Event{1400, STICKER}}));
  // Across the wrap of the server's 32-bit milliseconds.
  KeyHold w;
  start_hold(w, 0xFFFF'FF00u, STICKER, t0);
  ASSERT_TRUE(extend_hold(w, 0x10u, STICKER, t0));
  EXPECT_EQ(word(w, 0xFFFF'FE80u), Word::Nothing);
  EXPECT_EQ(word(w, 0xFFFF'FF80u), Word::LetGoAndHoldOn);
  EXPECT_EQ(word(w, 0x20u), Word::LetGo);
}

// A click made within the millisecond of the release before it (a busy server hands on the pointer
// events it held in one go): by time alone, the first click's word would answer the second too and
// let the keys typed after the second go before the loop knew where that one sends them. Counted,
// each word answers its own click and those before it only.
TEST(KeyHold, AClickInTheMillisecondOfTheReleaseBeforeItWaitsForItsOwnWord) {
  const Clock::time_point t0{};
  KeyHold h;
  start_hold(h, 1000, STICKER, t0, 1);
  ASSERT_TRUE(extend_hold(h, 1080, STICKER, t0, 2));
  EXPECT_EQ(take_word(h, 1080, 0, 1), Word::Nothing) << "the first click's release, at 1080, gave the keyboard back";
  EXPECT_EQ(h.held->waiting, (std::vector<Event>{Event{1080, STICKER, 2}}));
  EXPECT_EQ(take_word(h, 1080, 0, 2), Word::LetGo) << "the second click's own release, also at 1080";
  // Kept in the window, the first's word lets the keys typed so far go there and holds on.
  KeyHold k;
  start_hold(k, 1000, STICKER, t0, 1);
  ASSERT_TRUE(extend_hold(k, 1080, STICKER, t0, 2));
  EXPECT_EQ(take_word(k, 1080, STICKER, 1), Word::LetGoAndHoldOn);
  // Two events of one millisecond both wait, each for its word.
  KeyHold t;
  start_hold(t, 1000, STICKER, t0, 3);
  ASSERT_TRUE(extend_hold(t, 1000, STICKER, t0, 4));
  EXPECT_EQ(t.held->waiting.size(), 2u);
  EXPECT_EQ(take_word(t, 1000, 0, 3), Word::Nothing);
  EXPECT_EQ(take_word(t, 1000, 0, 4), Word::LetGo);
}

}  // namespace
}  // namespace bkl_gui::native
