// What the pointer grabs hand the loop: moves folded between presses and releases, and which
// buttons are still down after each event (the last release outside a window ends its hover).
#include <gtest/gtest.h>

#include "bkl_gui_native/x11_pointer_grab.hpp"

namespace bkl_gui::native {
namespace {

using Kind = HeldPointerEvent::Kind;
constexpr unsigned B1 = 1u << 8, B3 = 1u << 10, SHIFT = 1u;

HeldPointerEvent ev(Kind k, int x, unsigned button = 0, unsigned state = 0, uint32_t window = 7) {
  return HeldPointerEvent{k, window, x, 0, button, state, 0};
}

TEST(PointerGrab, MovesFoldIntoTheLastBetweenPressesAndReleasesOfOneWindow) {
  std::vector<HeldPointerEvent> in{ev(Kind::Motion, 1),          ev(Kind::Press, 2, 1),    ev(Kind::Motion, 3, 0, B1),
                                   ev(Kind::Motion, 4, 0, B1),   ev(Kind::Motion, 5, 0, B1), ev(Kind::Release, 6, 1, B1),
                                   ev(Kind::Motion, 8, 0, 0, 9), ev(Kind::Motion, 9, 0, 0, 7)};
  fold_moves(in);
  std::vector<int> xs;
  for (const auto& e : in) xs.push_back(e.x);
  EXPECT_EQ(xs, (std::vector<int>{1, 2, 5, 6, 8, 9}));
}

TEST(PointerGrab, ButtonsStillDownAfterEachEvent) {
  struct Row {
    HeldPointerEvent e;
    unsigned down;
  };
  const Row rows[] = {
      {ev(Kind::Press, 0, 1, SHIFT), 0b001},       // the first press, a modifier held
      {ev(Kind::Press, 0, 3, B1), 0b101},          // another while the first is down
      {ev(Kind::Release, 0, 1, B1 | B3), 0b100},   // one of two comes up: still held
      {ev(Kind::Release, 0, 3, B3), 0b000},        // the last comes up
      {ev(Kind::Release, 0, 1, B1 | SHIFT), 0b000},
      {ev(Kind::Motion, 0, 0, B1), 0b001},
      {ev(Kind::Press, 0, 4, B1), 0b1001},         // a wheel notch while the button is down
  };
  for (const Row& r : rows) EXPECT_EQ(buttons_after(r.e), r.down) << int(r.e.kind) << " " << r.e.button;
}

}  // namespace
}  // namespace bkl_gui::native
