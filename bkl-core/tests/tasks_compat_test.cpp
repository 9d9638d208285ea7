#include <gtest/gtest.h>

#include "bkl_core/tasks_compat.hpp"
#include "test_util.hpp"

using namespace bkl_core;
using datetime::LocalDateTime;
using tasks_compat::apply_tasks_markers;
using tasks_compat::strip_tasks_markers;

namespace {
using bkl_state_test::at;
}  // namespace

TEST(TasksCompat, ApplyAddsDateThenRepeatAndIsIdempotent) {
  auto due = at(2024, 3, 5, 9, 0, 8 * 3600);
  std::string once = apply_tasks_markers("Buy milk", due, std::string("weekly"));
  EXPECT_EQ(once, "Buy milk 📅 2024-03-05 🔁 every week");
  EXPECT_EQ(apply_tasks_markers(once, due, std::string("weekly")), once);
  // Changing the values replaces the old markers.
  EXPECT_EQ(apply_tasks_markers(once, std::nullopt, std::string("daily")), "Buy milk 🔁 every day");
  EXPECT_EQ(apply_tasks_markers(once, std::nullopt, std::nullopt), "Buy milk");

  // Each repeat rule, and rules without a marker.
  struct Row { const char* repeat; const char* title; };
  const Row rows[] = {{"daily", "T 🔁 every day"},       {"weekly", "T 🔁 every week"},
                      {"monthly", "T 🔁 every month"},   {"workdays", "T 🔁 every weekday"},
                      {"yearly", "T"},                   {"", "T"}};
  for (const auto& r : rows) EXPECT_EQ(apply_tasks_markers("T", std::nullopt, std::string(r.repeat)), r.title) << r.repeat;

  // The date is the local day of the due time's own offset, not the UTC day.
  EXPECT_EQ(apply_tasks_markers("Late", at(2024, 3, 5, 23, 30, 8 * 3600), std::nullopt), "Late 📅 2024-03-05");
  EXPECT_EQ(apply_tasks_markers("Early", at(2024, 3, 5, 0, 30, 8 * 3600), std::nullopt), "Early 📅 2024-03-05");
}

// Only markers that end the title are removed, in any order and number; anything that is not
// a well-formed marker stays.
TEST(TasksCompat, StripTable) {
  struct Row { const char* in; const char* out; };
  const Row rows[] = {
      {"Buy milk 🔁 every day 📅 2024-03-05", "Buy milk"},
      {"Buy milk 📅 2024-03-05 🔁 every day", "Buy milk"},
      {"Buy milk 📅 2024-03-05 📅 2024-03-06", "Buy milk"},
      {"Call 📅2024-03-05", "Call"},
      {"Call 📅 2024-3-5", "Call 📅 2024-3-5"},
      {"Call 📅 tomorrow", "Call 📅 tomorrow"},
      {"Call 📅 2024-02-30", "Call 📅 2024-02-30"},
      {"Call 📅 2024-02-29", "Call"},
      {"Call 📅 2023-02-29", "Call 📅 2023-02-29"},
      {"📅 2024-03-05", ""},
      {"Call 📅 2024-03-05   ", "Call"},
      {"Call 📅 2024-03-05 later", "Call 📅 2024-03-05 later"},
      {"📅 2024-03-05 in the middle", "📅 2024-03-05 in the middle"},
      {"Call 🔁 every year", "Call 🔁 every year"},
      {"Call 🔁  every day", "Call 🔁  every day"},
      {"Plain title", "Plain title"},
      {"Trailing  ", "Trailing"},
  };
  for (const auto& r : rows) EXPECT_EQ(strip_tasks_markers(r.in), r.out) << r.in;
}

TEST(TasksCompat, StripReturnsAPartOfTheInput) {
  std::string title = "Buy milk 📅 2024-03-05";
  std::string_view out = strip_tasks_markers(title);
  EXPECT_EQ(out.data(), title.data());
}
