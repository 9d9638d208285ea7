// The writes of one pass made together: one read and one replace of the calendar file however
// many items change, nothing written when any file cannot be, the steps before a failing one
// kept, and other writers' items kept.
#include <gtest/gtest.h>
#include <fmt/core.h>
#include <sys/stat.h>

#include <map>
#include <thread>

#include "store_fixture.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/folder_watch.hpp"
#include "bkl_test/temp_dir.hpp"

namespace {

using namespace bkl_platform_mac::eventkit;
using namespace bkl_platform_mac::eventkit::store_test;
using bkl_core::datetime::LocalDateTime;

class Batched : public StoreTest {
 protected:
  EventKitSync sync = fresh();
  Calendar cal{};

  void SetUp() override {
    auto made = sync.find_or_create_calendar();
    ASSERT_TRUE(made) << made.error().display();
    cal = *made;
  }
  fs::path events() const { return store.folder / "events"; }
  static LocalDateTime at(std::int64_t minutes) { return LocalDateTime{NOW + minutes * 60, 0, 0}; }
  // The fetched events by note id, through a store object of its own.
  std::map<std::string, FetchedEvent> fetched() {
    auto got = fresh().fetch_bkl_events();
    EXPECT_TRUE(got) << got.error().display();
    std::map<std::string, FetchedEvent> out;
    for (auto& e : got.value_or(std::vector<FetchedEvent>{})) out.emplace(e.note_id, std::move(e));
    return out;
  }
  static ino_t inode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

TEST_F(Batched, APassIsOneReadAndOneReplaceOfTheFileHoweverManyItemsItTouches) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(sync.upsert_event(cal, std::nullopt, fmt::format("old{}", i), "old", at(i)));
  auto before = fetched();
  ASSERT_EQ(before.size(), 10u);
  const fs::path file = events() / "Brisklet.ics";
  const ino_t old_inode = inode(file);
  bkl_test::FolderWatch watch(events());

  auto pass = write_together(sync, [&]() -> SyncResult<void> {
    for (int i = 0; i < 100; ++i) {
      if (auto r = sync.upsert_event(cal, std::nullopt, fmt::format("new{}", i), "new", at(60 + i)); !r) return r;
    }
    for (int i = 0; i < 5; ++i) {
      if (auto r = sync.upsert_event(cal, before.at(fmt::format("old{}", i)), fmt::format("old{}", i), "moved", at(-i));
          !r) {
        return r;
      }
    }
    for (int i = 5; i < 8; ++i) {
      if (auto r = sync.remove_event(before.at(fmt::format("old{}", i))); !r) return r;
    }
    {
      // A batch opened inside the pass joins it: its commit writes nothing yet.
      WriteBatch inner(sync);
      EXPECT_TRUE(sync.upsert_event(cal, std::nullopt, "inner", "inner", at(0)));
      EXPECT_TRUE(inner.commit());
    }
    EXPECT_EQ(inode(file), old_inode) << "written before the pass ended";
    return {};
  });
  ASSERT_TRUE(pass) << pass.error().display();
  EXPECT_EQ(watch.opened("Brisklet.ics"), 1u);
  EXPECT_EQ(watch.renamed_over("Brisklet.ics"), 1u);
  EXPECT_FALSE(sync.open_batch);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto after = fetched();
  EXPECT_EQ(after.size(), 10u - 3u + 100u + 1u);
  for (int i = 0; i < 10; ++i) {
    std::string id = fmt::format("old{}", i);
    EXPECT_EQ(after.contains(id), i < 5 || i >= 8) << id;
    if (i < 5) {
      EXPECT_EQ(after.at(id).title, "moved");
      EXPECT_EQ(after.at(id).start.unix_secs, NOW - i * 60);
      EXPECT_EQ(after.at(id).event.uid, before.at(id).event.uid);  // updated in place
    }
  }
  EXPECT_EQ(after.at("new99").start.unix_secs, NOW + 159 * 60);

  // Outside a pass every operation writes at once again.
  watch.reset();
  ASSERT_TRUE(sync.upsert_event(cal, std::nullopt, "single", "single", at(0)));
  EXPECT_EQ(watch.renamed_over("Brisklet.ics"), 1u);
}

TEST_F(Batched, AFailedWriteKeepsEveryOldFileAndFailsThePass) {
  ASSERT_TRUE(sync.upsert_event(cal, std::nullopt, "keep", "keep", at(0)));
  auto other = ical::create_calendar(store, Entity::Event, "Other");
  ASSERT_TRUE(other);
  ASSERT_TRUE(sync.upsert_event(*other, std::nullopt, "mover", "mover", at(1)));
  auto before = fetched();
  const fs::path mine = events() / "Brisklet.ics", theirs = events() / "Other.ics";
  const std::string mine_text = bkl_test::read_file(mine), theirs_text = bkl_test::read_file(theirs);

  // Moving the event into our calendar changes both files; the second cannot be written.
  auto pass = [&] {
    return write_together(sync, [&]() -> SyncResult<void> {
      if (auto r = sync.upsert_event(cal, std::nullopt, "n1", "n1", at(2)); !r) return r;
      return sync.upsert_event(cal, before.at("mover"), "mover", "mover", at(3));
    });
  };
  fs::create_directories(events() / ".Other.ics.tmp");
  auto failed = pass();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().display().starts_with("EventKit: " + theirs.string() + ": ")) << failed.error().display();
  EXPECT_EQ(bkl_test::read_file(mine), mine_text);
  EXPECT_EQ(bkl_test::read_file(theirs), theirs_text);
  EXPECT_FALSE(fs::exists(events() / ".Brisklet.ics.tmp"));
  EXPECT_FALSE(sync.open_batch);

  // Retried once the way is clear, the whole pass lands.
  fs::remove(events() / ".Other.ics.tmp");
  ASSERT_TRUE(pass());
  auto after = fetched();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after.at("mover").event.calendar, "Brisklet");
  EXPECT_EQ(after.at("n1").event.calendar, "Brisklet");

  // Another calendar file that does not parse is passed over by a pass that looks through every
  // file for its items: the pass lands in our calendar, and that file is never written.
  bkl_test::write_file(theirs, "garbage");
  auto garbled = write_together(sync, [&]() -> SyncResult<void> {
    if (auto r = sync.upsert_event(cal, std::nullopt, "n2", "n2", at(4)); !r) return r;
    return sync.upsert_event(cal, after.at("n1"), "n1", "n1 later", at(5));
  });
  ASSERT_TRUE(garbled) << garbled.error().display();
  auto landed = fetched();
  EXPECT_EQ(landed.at("n1").title, "n1 later");
  EXPECT_EQ(landed.at("n2").event.calendar, "Brisklet");
  EXPECT_EQ(bkl_test::read_file(theirs), "garbage");
}

TEST_F(Batched, AStepThatFailsEndsThePassAndTheStepsBeforeItLand) {
  int ran = 0;
  auto pass = write_together(sync, [&]() -> SyncResult<void> {
    ++ran;
    if (auto r = sync.upsert_event(cal, std::nullopt, "first", "first", at(0)); !r) return r;
    ++ran;
    if (auto r = sync.upsert_event(Calendar{"../x", "x", Entity::Event}, std::nullopt, "bad", "bad", at(0)); !r) {
      return r;
    }
    ++ran;
    return sync.upsert_event(cal, std::nullopt, "never", "never", at(0));
  });
  ASSERT_FALSE(pass);
  EXPECT_EQ(pass.error().display(), "EventKit: invalid calendar id: ../x");
  EXPECT_EQ(ran, 2);
  auto after = fetched();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after.contains("first"));

  // A batch closed without its commit drops what it gathered.
  {
    WriteBatch dropped(sync);
    ASSERT_TRUE(sync.upsert_event(cal, std::nullopt, "dropped", "dropped", at(0)));
  }
  EXPECT_FALSE(sync.open_batch);
  EXPECT_FALSE(fetched().contains("dropped"));
}

TEST_F(Batched, WhatOthersWroteSinceTheFetchIsKept) {
  ASSERT_TRUE(sync.upsert_event(cal, std::nullopt, "a", "a", at(0)));
  ASSERT_TRUE(sync.upsert_event(cal, std::nullopt, "b", "b", at(1)));
  auto before = fetched();
  auto pass = write_together(sync, [&]() -> SyncResult<void> {
    if (auto r = sync.upsert_event(cal, before.at("a"), "a", "a2", at(2)); !r) return r;
    if (auto r = sync.remove_event(before.at("b")); !r) return r;
    // Another writer of the store between the fetch and the write.
    ical::Event theirs{"", "Brisklet", "theirs", NOW, NOW + 60, std::string("bkl://note/c")};
    EXPECT_TRUE(ical::save_event(ical::LocalStore{store.folder}, theirs));
    return sync.upsert_event(cal, std::nullopt, "d", "d", at(3));
  });
  ASSERT_TRUE(pass) << pass.error().display();
  auto after = fetched();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after.at("a").title, "a2");
  EXPECT_FALSE(after.contains("b"));
  EXPECT_EQ(after.at("c").title, "theirs");
  EXPECT_TRUE(after.contains("d"));
}

TEST_F(Batched, PassesOfTwoWritersAtOnceLoseNothing) {
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 2; ++t) {
    writers.emplace_back([&, t] {
      for (int pass = 0; pass < 10; ++pass) {
        ical::Batch batch{ical::LocalStore{store.folder}, {}};
        for (int i = 0; i < 10; ++i) {
          ical::Event e{"", "Brisklet", "x", NOW + i, NOW + i + 60, fmt::format("bkl://note/t{}-{}-{}", t, pass, i)};
          if (!ical::save_event(batch, e)) ++failures;
        }
        if (!ical::write_batch(batch)) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(fetched().size(), 200u);
}

}  // namespace
