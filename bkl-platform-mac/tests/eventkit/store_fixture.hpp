#pragma once
// A local calendar and reminders store in a fresh folder, at a fixed clock and in UTC, with
// bridge objects of their own over it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "bkl_platform_mac/eventkit.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/temp_dir.hpp"

namespace bkl_platform_mac::eventkit::store_test {

namespace fs = std::filesystem;
namespace ical = bkl_platform_mac::ical_store;

constexpr std::int64_t NOW = 1'797'156'000;  // 2026-12-13 10:00:00 UTC

class StoreTest : public ::testing::Test {
 protected:
  bkl_test::TempDir dir;
  bkl_test::TzGuard tz{"UTC0"};
  ical::LocalStore store{dir.path / "calendars"};

  // A bridge object of its own over the store, as another pass or program would have.
  EventKitSync fresh() {
    auto s = EventKitSync::create_at(store);
    s.now_unix = [] { return NOW; };
    return s;
  }
};

}  // namespace bkl_platform_mac::eventkit::store_test
