/*
 * Checks the global motion settings: the four duration counters, which set_durations writes in
 * argument order, and the set of spring ids marked as in flight.
 */
#include <gtest/gtest.h>

#include "bkl_ui/look/motion.hpp"

namespace m = bkl_ui::motion;

TEST(Motion, DurationsAreStoredInArgumentOrder) {
  EXPECT_EQ(m::FAST_MS.load(), 120u);
  EXPECT_EQ(m::COLLAPSE_MS.load(), 220u);
  EXPECT_EQ(m::CONTROL_FAST_MS.load(), 150u);
  EXPECT_EQ(m::CHROME_HOVER_MS.load(), 220u);
  m::set_durations(0, 0, 0, 0);  // reduced motion
  EXPECT_EQ(m::FAST_MS + m::COLLAPSE_MS + m::CONTROL_FAST_MS + m::CHROME_HOVER_MS, 0u);
  m::set_durations(1, 2, 3, 4);
  EXPECT_EQ(m::FAST_MS.load(), 1u);
  EXPECT_EQ(m::COLLAPSE_MS.load(), 2u);
  EXPECT_EQ(m::CONTROL_FAST_MS.load(), 3u);
  EXPECT_EQ(m::CHROME_HOVER_MS.load(), 4u);
  // Puts the defaults back, since the counters are global and other tests read them.
  m::set_durations(120, 220, 150, 220);
}

TEST(Motion, SpringFlightsMarkUnmarkAndClear) {
  m::spring_flight_clear();
  m::spring_flight_mark("a");
  m::spring_flight_mark("b");
  // Marking an id twice is allowed, and the single unmark below still clears it.
  m::spring_flight_mark("a");
  EXPECT_TRUE(m::spring_in_flight("a"));
  EXPECT_TRUE(m::spring_in_flight("b"));
  EXPECT_FALSE(m::spring_in_flight("c"));

  // Unmarking an id that was never marked changes nothing.
  m::spring_flight_unmark("never-marked");
  EXPECT_TRUE(m::spring_in_flight("a"));
  m::spring_flight_unmark("a");
  EXPECT_FALSE(m::spring_in_flight("a"));
  EXPECT_TRUE(m::spring_in_flight("b"));

  m::spring_flight_mark("c");
  m::spring_flight_clear();
  for (const char* id : {"a", "b", "c"}) EXPECT_FALSE(m::spring_in_flight(id)) << id;
}
