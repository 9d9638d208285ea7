// Whether a click read late has been left behind by the user's own later click elsewhere: only a
// press after it that is none of the loop's own says so, across the wrap of the server's clock.
#include <gtest/gtest.h>

#include "bkl_gui_native/x11_press_watch.hpp"

namespace bkl_gui::native {
namespace {

TEST(PressRecord, OnlyALaterPressThatIsNotOursLeavesAClickBehind) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> heard, ours;
    std::uint32_t click;
    std::optional<std::uint32_t> elsewhere;
  };
  const Case cases[] = {
      {"nothing heard", {}, {}, 1000, std::nullopt},
      {"the click itself", {1000}, {1000}, 1000, std::nullopt},
      {"earlier presses only", {400, 700, 1000}, {1000}, 1000, std::nullopt},
      {"a click in another program after it", {1000, 1350}, {1000}, 1000, 1350},
      {"the second press of a double click on it", {1000, 1180}, {1000, 1180}, 1000, std::nullopt},
      {"ours, then another program's", {1000, 1180, 1500}, {1000, 1180}, 1000, 1500},
      {"after the clock wrapped", {0xfffffff0u, 0x20u}, {0xfffffff0u}, 0xfffffff0u, 0x20u},
  };
  for (const Case& c : cases) {
    PressRecord r;
    for (std::uint32_t t : c.heard) note_press(r, t);
    EXPECT_EQ(press_elsewhere_after(r, c.click, c.ours), c.elsewhere) << c.what;
  }
}

TEST(PressRecord, KeepsTheNewestPresses) {
  PressRecord r;
  for (std::uint32_t t = 1; t <= 100; ++t) note_press(r, t);
  ASSERT_EQ(r.times.size(), PressRecord::KEPT);
  EXPECT_EQ(r.times.back(), 100u);
  EXPECT_EQ(press_elsewhere_after(r, 50, {}), 100u);
  EXPECT_EQ(press_elsewhere_after(r, 100, {}), std::nullopt);
}

}  // namespace
}  // namespace bkl_gui::native
