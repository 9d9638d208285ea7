#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "bkl_core/model.hpp"

using namespace bkl_core::model;
using bkl_core::datetime::LocalDateTime;

// The title rule: trailing carriage returns of the first line, leading Unicode white space,
// heading markers of one to six '#' followed by a space or tab, and the body kept verbatim.
TEST(NoteModel, TitleRuleTable) {
  struct Row { const char* text; const char* title; const char* body; };
  const Row rows[] = {
      {"# Title\nbody", "Title", "body"},
      {"###### six\n", "six", ""},
      {"####### seven", "####### seven", ""},
      {"#tag rest", "#tag rest", ""},
      {"  ##\t Heading  \r\r\nx", "Heading  ", "x"},
      {"###", "", ""},
      {"", "", ""},
      {"a\r\nb\r\nc", "a", "b\r\nc"},
      {"\u3000# wide space\n\n\n", "wide space", "\n\n"},
      {"## \u3000spaced", "spaced", ""},
      {"- [ ] task", "- [ ] task", ""},
      {"#\tTab\rmid", "Tab\rmid", ""},
  };
  for (const auto& r : rows) {
    Note n = Note::create("abc123", r.text, LocalDateTime{100, 0, 0});
    EXPECT_EQ(n.title, r.title) << r.text;
    EXPECT_EQ(n.body, r.body) << r.text;
  }
}

TEST(NoteModel, SplitStripsTaskPrefixOnlyAtFirstByte) {
  EXPECT_EQ(split_title_body("- [x] # Done\nb", StripTask::Yes).title, "Done");
  EXPECT_EQ(split_title_body("- [X] Done\r\n", StripTask::Yes).title, "Done");
  EXPECT_EQ(split_title_body("- [ ] Open", StripTask::Yes).title, "Open");
  EXPECT_EQ(split_title_body("  - [x] indented", StripTask::Yes).title, "- [x] indented");
  EXPECT_EQ(split_title_body("- [y] other", StripTask::Yes).title, "- [y] other");
  EXPECT_EQ(split_title_body("- [x]", StripTask::Yes).title, "- [x]");
  EXPECT_EQ(split_title_body("- [x] kept", StripTask::No).title, "- [x] kept");
}

TEST(NoteModel, CreateSetsEveryStampAndNothingElse) {
  Note n = Note::create("a1b2c3", "Milk", LocalDateTime{1777600000, 5, 28800});
  EXPECT_EQ(n.id, "a1b2c3");
  EXPECT_EQ(n.stamps, (Stamps{1777600000, 1777600000, 1777600000, 1777600000}));
  EXPECT_FALSE(n.pinned);
  EXPECT_FALSE(n.follow_spaces);
  EXPECT_FALSE(n.color || n.repeat || n.done || n.due);
}

TEST(NoteModel, TouchSetsOnlyItsStampToNow) {
  Note n = Note::create("x", "t", LocalDateTime{5, 0, 0});
  auto clock = bkl_core::clock::ManualClock::at_unix(1000, 999'999'999);
  n.touch_body(clock.as_clock());
  EXPECT_EQ(n.stamps, (Stamps{5, 1000, 5, 5}));
  clock.advance_secs(1);
  n.touch_title(clock.as_clock());
  clock.advance_secs(1);
  n.touch_done(clock.as_clock());
  clock.advance_secs(1);
  n.touch_due(clock.as_clock());
  EXPECT_EQ(n.stamps, (Stamps{1001, 1000, 1002, 1003}));
  // The default reads the wall clock. Compared on the clock the stamp is taken from: time()
  // reads a coarser clock that may still show the previous second.
  const auto unix_now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const int64_t before = unix_now();
  n.touch_due();
  EXPECT_GE(n.stamps.due, before);
  EXPECT_LE(n.stamps.due, unix_now());
}

// Only the low 24 bits of the clock and the low 4 bits of the counter reach the identifier.
TEST(NoteModel, IdFromMixesClockAndCounter) {
  EXPECT_EQ(id_from(0x12345678, 0), "345678");
  EXPECT_EQ(id_from(0x12345678, 16), "345678");  // bit 24 of the shifted counter is masked
  EXPECT_EQ(id_from(0x12345678, 1), "245678");
  EXPECT_EQ(id_from(0x5, 0), "000005");
  EXPECT_EQ(id_from(0, 15), "f00000");
}

TEST(NoteModel, NewIdIsSixLowercaseHexDigitsAndRedrawsClashes) {
  for (int i = 0; i < 50; ++i) {
    std::string id = new_id();
    ASSERT_EQ(id.size(), 6u);
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
  }
  // Pretend the first draw is taken: a second one is drawn and returned.
  std::string first;
  auto got = new_id_unused([&](std::string_view id) {
    if (first.empty()) {
      first = id;
      return true;
    }
    return false;
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 6u);
  EXPECT_FALSE(first.empty());
  // A source that only gives used ids gives up after its draws.
  int draws = 0;
  EXPECT_EQ(new_id_unused([](std::string_view) { return true; }, [&] { ++draws; return std::string("abcdef"); }, 5),
            std::nullopt);
  EXPECT_EQ(draws, 5);
}
