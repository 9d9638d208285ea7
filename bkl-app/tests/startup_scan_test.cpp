// The start-up road: the stickers' own notes first, the whole vault on a worker, and nothing
// that concludes from a note's absence before the scan lands.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bkl_app/frame.hpp"
#include "bkl_app/vault/startup_scan.hpp"
#include "bkl_core/layout.hpp"
#include "bkl_core/probes.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;
namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

class StartupScanTest : public AppTest {
 protected:
  std::unique_ptr<app::App> start() {
    app::AppInit init;
    init.vault = vault;
    init.scan_on_worker = true;
    return app::create(std::move(init), world.ports(), bkl_ui::ext::make_ext_queue());
  }
  // Runs the scan the worker was handed, as the worker thread would.
  void run_scan() {
    for (auto& [name, body] : world.spawned) {
      if (name == "bkl-vault-scan" && body) std::exchange(body, nullptr)();
    }
  }
  void open_stickers(const std::vector<std::string>& ids, const std::map<std::string, std::string>& paths) {
    std::vector<bkl_core::layout::StickyLayout> items;
    for (const auto& id : ids) items.push_back({id, 10, 10, 240, 180, {}, {}, uint32_t(items.size()), {}});
    auto layout = bkl_core::layout::LayoutStore::create(vault);
    ASSERT_TRUE(layout.save(items));
    ASSERT_TRUE(startup_scan::write_paths(startup_scan::paths_file(bkl_core::probes::config::root(), vault), paths));
  }
  bool partial(app::App& a) { return a.vault.board->with([](app::BoardState& b) { return b.partial; }); }
};

TEST_F(StartupScanTest, TheStickersNotesComeFirstAndAnEditSurvivesTheScansLanding) {
  write("a.md", note_md("aaa", "Sticker"));
  // Overdue by an hour: its reminder must not be taken for a deleted note's before the scan.
  write("b.md", note_md("bbb", "Call Lin", "due: 2026-12-13T09:30:00Z\n"));
  write("Work/c.md", note_md("ccc", "In a list"));
  open_stickers({"aaa", "zzz"}, {{"aaa", "a.md"}, {"zzz", "gone.md"}});
  auto a = start();

  ASSERT_TRUE(partial(*a));
  EXPECT_NE(a->vault.board->value.get("aaa"), nullptr);
  EXPECT_EQ(a->vault.board->value.get("bbb"), nullptr);
  frame::frame_steps(*a);
  // The sticker of a note not read yet stays open, and no reminder fired from a partial board.
  EXPECT_EQ(frame_ids(*a), (std::vector<std::string>{"aaa", "zzz"}));
  EXPECT_TRUE(world.notified.empty());
  ASSERT_TRUE(a->vault.board->with([](app::BoardState& b) { return b.set_body("aaa", "typed before the scan"); }));

  run_scan();
  world.advance(1s);
  frame::frame_steps(*a);
  EXPECT_FALSE(partial(*a));
  EXPECT_EQ(a->vault.board->value.get("aaa")->body, "typed before the scan\n");
  EXPECT_NE(read(vault / "a.md").find("typed before the scan"), std::string::npos) << read(vault / "a.md");
  EXPECT_NE(a->vault.board->value.get("ccc"), nullptr);
  EXPECT_EQ(world.notified.size(), 1u);
  // The gone note's sticker closes now, and the paths are remembered for the next start.
  EXPECT_EQ(frame_ids(*a), (std::vector<std::string>{"aaa"}));
  EXPECT_EQ(startup_scan::read_paths(startup_scan::paths_file(bkl_core::probes::config::root(), vault)),
            (std::map<std::string, std::string>{{"aaa", "a.md"}}));
}

// An empty board is not an empty vault until the whole scan says so.
TEST_F(StartupScanTest, TheWelcomeNoteWaitsForTheScan) {
  write("a.md", note_md("aaa", "Not a sticker"));
  {
    auto a = start();
    frame::frame_steps(*a);
    run_scan();
    frame::frame_steps(*a);
    EXPECT_TRUE(a->stickers.frames.empty());
    EXPECT_EQ(a->vault.board->value.notes_by_id.size(), 1u);
  }
  fs::remove(vault / "a.md");
  world.spawned.clear();
  auto a = start();
  frame::frame_steps(*a);
  EXPECT_TRUE(a->stickers.frames.empty());
  run_scan();
  frame::frame_steps(*a);
  EXPECT_EQ(a->stickers.frames.size(), 1u);
  EXPECT_EQ(a->vault.board->value.notes_by_id.size(), 1u);
}

// A remembered path is read by the scan's rules: nothing outside the vault, no hidden folder,
// and only a file that still holds the sticker's note.
TEST_F(StartupScanTest, RememberedPathsReadOnlyTheStickersOwnNotes) {
  write("a.md", note_md("aaa", "A"));
  write("b.md", note_md("other", "B"));
  write(".hidden/h.md", note_md("hhh", "H"));
  fs::create_directories(dir.path / "outside");
  std::ofstream(dir.path / "outside" / "o.md") << note_md("ooo", "O");
  const std::map<std::string, std::string> paths{
      {"aaa", "a.md"}, {"bbb", "b.md"}, {"hhh", ".hidden/h.md"}, {"ooo", "../outside/o.md"},
      {"abs", (dir.path / "outside" / "o.md").string()}, {"none", "missing.md"}};
  std::vector<std::string> ids;
  for (const auto& [id, rel] : paths) ids.push_back(id);
  auto found = startup_scan::read_remembered(vault, ids, paths);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].note.id, "aaa");

  // Lines with a tab or a line break in them are not written; the rest read back as written.
  const fs::path file = dir.path / "paths";
  ASSERT_TRUE(startup_scan::write_paths(file, {{"aaa", "a.md"}, {"b\tb", "b.md"}, {"ccc", "c\n.md"}}));
  EXPECT_EQ(startup_scan::read_paths(file), (std::map<std::string, std::string>{{"aaa", "a.md"}}));
}

}  // namespace
}  // namespace bkl_app
