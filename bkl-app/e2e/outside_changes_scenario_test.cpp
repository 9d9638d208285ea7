// Other programs change the vault while the stickers are open: an editor rewrites a note, a
// file manager deletes one, a file-syncing service drops a conflict copy beside one. The
// stickers follow, the copy merges into its note field by field and is archived.
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;
using OutsideChanges = BaseFolder;

std::string note_text(std::string_view id, long title_stamp, long body_stamp, std::string_view title,
                      std::string_view body) {
  return fmt::format("---\nid: {}\npinned: false\nstamps:\n  title: {}\n  body: {}\n  done: 0\n  due: 0\n---\n{}\n{}\n",
                     id, title_stamp, body_stamp, title, body);
}

TEST_F(OutsideChanges, StickersFollowAndAConflictCopyMergesAndIsArchived) {
  Brisklet p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "groceries.md") << note_text("groc01", 100, 100, "Groceries", "milk");
  std::ofstream(p.vault / "old.md") << note_text("old001", 100, 100, "Old plan", "to be deleted");
  std::ofstream(p.vault / "trip.md") << note_text("trip01", 300, 100, "Trip to Lyon", "book the train");
  p.start({"BKL_SHEET=float"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  const std::vector<std::string> all{"groc01", "old001", "trip01"};
  ASSERT_TRUE(eventually([&] { return sticker_ids(d = p.dump()) == all; }, 60s)) << d.dump();
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach groc01"); }, 20s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  const fs::path before = base / "before.png", after = base / "after.png";
  ASSERT_TRUE(shot(p, "bkl-sticky-groc01", before));

  // An editor rewrites a note: the sticker shows the new text (within a second or two on a quiet
  // machine, which the figures tool measures; here the wait is a hang guard).
  std::ofstream(p.vault / "groceries.md") << note_text("groc01", 100, 200, "Groceries", "milk\neggs and bread");
  auto body_has = [&](std::string_view id, std::string_view part) {
    auto n = note(d = p.dump(), id);
    return n && (*n)["body"].get<std::string>().find(part) != std::string::npos;
  };
  ASSERT_TRUE(eventually([&] { return body_has("groc01", "eggs"); }, 2s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  ASSERT_TRUE(shot(p, "bkl-sticky-groc01", after));
  EXPECT_NE(read(before), read(after));

  // A note deleted outside: its sticker closes, the others stay.
  fs::remove(p.vault / "old.md");
  ASSERT_TRUE(eventually([&] { return sticker_ids(d = p.dump()) == std::vector<std::string>{"groc01", "trip01"}; }, 5s))
      << d.dump();
  EXPECT_FALSE(note(d, "old001"));

  // The losing side of a sync conflict: an older title and a newer body. The merge keeps the
  // note's title and takes the copy's body; the copy leaves the vault for the conflicts folder.
  const std::string copy_name = "trip.sync-conflict-20261201-101500-ABCDEFG.md";
  std::ofstream(p.vault / copy_name) << note_text("trip01", 200, 400, "Trip", "book the train\ntake the 8:04");
  ASSERT_TRUE(eventually([&] { return body_has("trip01", "8:04"); }, 5s)) << d.dump();
  EXPECT_EQ((*note(d, "trip01"))["title"], "Trip to Lyon");
  EXPECT_FALSE(fs::exists(p.vault / copy_name));
  const std::string merged = read(p.vault / "trip.md");
  EXPECT_NE(merged.find("Trip to Lyon\nbook the train\ntake the 8:04"), std::string::npos) << merged;
  EXPECT_NE(merged.find("  title: 300\n  body: 400\n"), std::string::npos) << merged;
  std::vector<std::string> archived;
  for (const auto& e : fs::directory_iterator(p.vault / ".brisklet" / "conflicts")) {
    archived.push_back(e.path().filename().string());
  }
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_TRUE(archived[0].ends_with("_" + copy_name)) << archived[0];
  EXPECT_EQ(md_files(p.vault), 2u);
  // Still two stickers: the copy never gets one of its own.
  EXPECT_EQ(sticker_ids(p.dump()), (std::vector<std::string>{"groc01", "trip01"}));
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  EXPECT_TRUE(shot(p, "bkl-sticky-trip01", base / "merged.png"));
  p.quit();
}

}  // namespace
