// Note writes on the vault's writer thread: what the frame hands over reaches the file and the
// board learns it, text typed while a write runs is written after it, a note deleted while its
// write runs stays deleted, and quit writes the newest text last. A write is held at its start by
// holding the note file's lock, as the scan worker's conflict merge does.
#include <gtest/gtest.h>

#include <algorithm>

#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/frame.hpp"
#include "bkl_core/vault.hpp"
#include "bkl_test/temp_dir.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using testing::AppTest;

class NoteWritesThread : public AppTest {
 protected:
  std::string file_text(const char* name) { return bkl_test::read_file(vault / name); }
  // The frame hands the writes over; once they ran, the next frame takes their outcomes.
  static void frame_and_land(app::App& a) {
    frame::frame_steps(a);
    a.vault.writes->wait_idle();
    frame::frame_steps(a);
  }
};

TEST_F(NoteWritesThread, AChangeReachesTheFileAndTheBoardLearnsIt) {
  write("a.md", note_md("aaa", "A"));
  auto a = make_threaded();
  ASSERT_TRUE(a->vault.writes);
  frame_and_land(*a);
  a->vault.board->with([](auto& b) { (void)b.set_body("aaa", "first line\nsecond line"); });
  frame_and_land(*a);
  EXPECT_NE(file_text("a.md").find("first line\nsecond line"), std::string::npos) << file_text("a.md");
  EXPECT_TRUE(a->vault.pipeline->with([](app::Pipeline& p) { return p.pending.empty(); }));
  a->vault.board->with([](auto& b) {
    EXPECT_TRUE(b.dirty.empty());
    EXPECT_TRUE(b.unsaved.empty());
  });
  // Our own write is known as ours: the next save finds no other program's version to keep.
  a->vault.board->with([](auto& b) { (void)b.set_body("aaa", "third"); });
  frame_and_land(*a);
  EXPECT_NE(file_text("a.md").find("third"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(vault / ".brisklet" / "conflicts"));
}

TEST_F(NoteWritesThread, TextTypedWhileAWriteRunsIsWrittenAfterIt) {
  write("a.md", note_md("aaa", "A"));
  auto a = make_threaded();
  frame_and_land(*a);
  {
    auto hold = bkl_core::vault::lock_file(vault / "a.md");
    a->vault.board->with([](auto& b) { (void)b.set_body("aaa", "older text"); });
    frame::frame_steps(*a);
    ASSERT_TRUE(a->vault.writes->busy_with("aaa"));
    a->vault.board->with([](auto& b) { (void)b.set_body("aaa", "newer text"); });
    // A note has one write at a time: the newer text waits for the running one.
    frame::frame_steps(*a);
  }
  frame_and_land(*a);
  a->vault.writes->wait_idle();
  frame::frame_steps(*a);
  EXPECT_NE(file_text("a.md").find("newer text"), std::string::npos) << file_text("a.md");
  a->vault.board->with([](auto& b) {
    EXPECT_TRUE(b.dirty.empty());
    EXPECT_TRUE(b.unsaved.empty());
  });
}

TEST_F(NoteWritesThread, ANoteDeletedWhileItsWriteRunsStaysDeleted) {
  write("a.md", note_md("aaa", "A"));
  write("b.md", note_md("bbb", "B"));
  auto a = make_threaded();
  frame_and_land(*a);
  {
    auto hold = bkl_core::vault::lock_file(vault / "a.md");
    a->vault.board->with([](auto& b) { (void)b.set_body("aaa", "text being written"); });
    frame::frame_steps(*a);
    ASSERT_TRUE(a->vault.writes->busy_with("aaa"));
    a->vault.board->with([](auto& b) { ASSERT_TRUE(b.delete_note("aaa")); });
    EXPECT_FALSE(std::filesystem::exists(vault / "a.md"));
  }
  frame_and_land(*a);
  EXPECT_FALSE(std::filesystem::exists(vault / "a.md"));
  EXPECT_TRUE(std::filesystem::exists(vault / "b.md"));
}

TEST_F(NoteWritesThread, QuitWaitsForARunningWriteAndWritesTheNewestTextLast) {
  write("a.md", note_md("aaa", "A"));
  auto a = make_threaded();
  frame_and_land(*a);
  std::optional<std::unique_lock<std::mutex>> hold{bkl_core::vault::lock_file(vault / "a.md")};
  a->vault.board->with([](auto& b) { (void)b.set_body("aaa", "older text"); });
  frame::frame_steps(*a);
  ASSERT_TRUE(a->vault.writes->busy_with("aaa"));
  a->vault.board->with([](auto& b) { (void)b.set_body("aaa", "newest text"); });
  hold.reset();
  dispatch::flush_everything(*a, "exit");
  EXPECT_NE(file_text("a.md").find("newest text"), std::string::npos) << file_text("a.md");
  EXPECT_FALSE(a->vault.writes->busy());
}

// The vault's small state files take the layout thread's way too: the version marker at start
// and the reminders announced when one fires are written there (each with an fsync that a slow
// disk makes long), not by the frame that asked; the frame only learns how it went.
TEST_F(NoteWritesThread, TheVersionMarkAndAFiredReminderAreWrittenOnTheLayoutThread) {
  // Due one hour before the fake now.
  write("a.md", "---\nid: aaa\ndue: 2026-12-13T09:00:00Z\n---\nStand-up\n");
  auto a = make_threaded();
  ASSERT_TRUE(a->vault.layout_writer);
  a->vault.layout_writer->wait_idle();
  auto landed = a->vault.layout_writer->take_outcomes();
  EXPECT_TRUE(std::ranges::any_of(landed, [](const auto& o) { return o.version && o.version->has_value(); }))
      << "the start wrote the version marker itself";
  EXPECT_TRUE(std::filesystem::exists(vault / ".brisklet" / "last-version"));

  frame::step_reminders(a->vault, a->handles, a->ports, a->i18n());
  ASSERT_EQ(world.notified.size(), 1u);
  a->vault.layout_writer->wait_idle();
  landed = a->vault.layout_writer->take_outcomes();
  EXPECT_TRUE(std::ranges::any_of(landed, [](const auto& o) { return o.reminders && o.reminders->has_value(); }))
      << "the frame wrote the reminders file itself";
  EXPECT_NE(file_text(".brisklet/reminders.json").find("aaa"), std::string::npos);
  EXPECT_FALSE(a->vault.reminders_state_dirty);
}

// A reminders file the layout thread could not write is said and saved again at the next poll.
TEST_F(NoteWritesThread, ARemindersFileThatCannotBeWrittenIsSaidAndTriedAgain) {
  write("a.md", "---\nid: aaa\ndue: 2026-12-13T09:00:00Z\n---\nStand-up\n");
  std::filesystem::create_directories(vault / ".brisklet" / "reminders.json" / "in-the-way");
  auto a = make_threaded();
  frame::step_reminders(a->vault, a->handles, a->ports, a->i18n());
  ASSERT_EQ(world.notified.size(), 1u);
  a->vault.layout_writer->wait_idle();
  frame::frame_steps(*a);
  EXPECT_TRUE(world.said("reminders.json persist failed (will retry next poll)"));
  EXPECT_TRUE(a->vault.reminders_state_dirty);
}

}  // namespace
}  // namespace bkl_app
