/*
 * Drives the board window's focus record through focus_step and the probe helpers. Each step takes
 * one frame's facts (whether a text field has focus, the window's focus, the time in seconds, a
 * recent demotion) and returns whether to ask for the panel's activation. Each case builds a fresh
 * BoardFocus, so no state carries over between them.
 */
#include <gtest/gtest.h>

#include "bkl_ui/board/board_focus.hpp"

namespace {

using namespace bkl_ui::board_window;

TEST(BoardFocusStep, AsksOnceWhenAFieldTakesFocusAndNotWhileTyping) {
  BoardFocus f;
  // 1.0 s is stored as 1000 ms. Keeping focus at 1.1 and losing it at 1.2 ask nothing; focus
  // returning at 1.3 is a new rising edge and asks again.
  EXPECT_TRUE(focus_step(f, {.text_focused = true, .time_secs = 1.0}));
  EXPECT_EQ(f.last_request_ms, 1000u);
  EXPECT_FALSE(focus_step(f, {.text_focused = true, .time_secs = 1.1}));
  EXPECT_FALSE(focus_step(f, {.text_focused = false, .time_secs = 1.2}));
  EXPECT_TRUE(focus_step(f, {.text_focused = true, .time_secs = 1.3}));
}

TEST(BoardFocusStep, AGrantedPendingFieldAsksEvenWithoutARisingEdge) {
  BoardFocus f{.input_focused = true, .focus_granted = true};
  EXPECT_TRUE(focus_step(f, {.text_focused = true, .time_secs = 2.0}));
  EXPECT_FALSE(f.focus_granted);
  EXPECT_FALSE(focus_step(f, {.text_focused = true, .time_secs = 2.0}));
}

TEST(BoardFocusStep, RetriesALostActivationOnlyAfterARecentDemotionAndNotCloserThan250ms) {
  struct Case {
    bool demoted;
    double t;
    bool asks;
  };
  // Only a recent demotion retries, and only from 250 ms after the last request: 1.249 s is 1249
  // ms and stays quiet, while 1.25 s is exactly 1250 and asks.
  for (auto c : {Case{false, 5.0, false}, Case{true, 1.249, false}, Case{true, 1.25, true}}) {
    BoardFocus f{.last_request_ms = 1000, .input_focused = true, .activation_ok = true};
    EXPECT_EQ(focus_step(f, {.text_focused = true, .window_focused = false, .time_secs = c.t,
                             .demoted_recently = c.demoted}),
              c.asks)
        << c.demoted << " " << c.t;
    // A retry leaves the record confirmed; it stays so until the window reports focus.
    EXPECT_TRUE(f.activation_ok);
  }
  BoardFocus f{.last_request_ms = 1000, .input_focused = true, .activation_ok = true};
  // Once the window reports focus, nothing is asked and activation_ok is cleared.
  EXPECT_FALSE(focus_step(f, {.text_focused = true, .window_focused = true, .time_secs = 9, .demoted_recently = true}));
  EXPECT_FALSE(f.activation_ok);
}

TEST(BoardFocusProbes, RenameWinsOverNewListAndEdgeAtParsesXCommaY) {
  BoardHandles h = BoardHandles::create(bkl_ui::state::make_cmd_queue(), bkl_ui::state::make_shared_cell<std::string>("en"));
  mark_probe_input_opened(h, true, true);
  EXPECT_EQ(h.focus->get().pending, rename_id());
  mark_probe_input_opened(h, true, false);
  EXPECT_EQ(h.focus->get().pending, new_board_id());

  EXPECT_EQ(parse_at("100, 200"), (std::pair{100.0f, 200.0f}));
  EXPECT_EQ(parse_at("100,200"), (std::pair{100.0f, 200.0f}));
  EXPECT_EQ(parse_at(" -5.5 ,7"), (std::pair{-5.5f, 7.0f}));
  // A comma is required and the whole text must be read: a space alone, a missing number, a unit
  // suffix, NaN and infinity are all refused.
  for (auto bad : {"100 200", "x,200", "100,", ",", "100,200px", "nan,1", "1,inf"}) {
    EXPECT_FALSE(parse_at(bad)) << bad;
  }
}

}  // namespace
