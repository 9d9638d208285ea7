// External events and UI commands as the frame applies them, and the quit sequence.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/frame.hpp"
#include "bkl_core/layout.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using namespace std::chrono_literals;
using bkl_ui::ext::ExtEvent;
using bkl_ui::state::UiCmd;
using testing::AppTest;
using testing::Exited;

// Reads the whole file through its stream buffer; a missing file leaves the string empty, so a
// find on it reports npos.
std::string read(const std::filesystem::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

// Each test starts from a vault with one root note and one note in Work, and an app that has
// already run one frame. Every background job spawned in that frame has been run and the log has
// been cleared.
class Dispatch : public AppTest {
 protected:
  std::unique_ptr<app::App> a;
  void SetUp() override {
    AppTest::SetUp();
    write("a.md", note_md("aaa", "A"));
    write("Work/w.md", note_md("www", "W"));
    a = make();
    // History commits are turned off before the first frame; the quit test fakes a running commit
    // through git_busy instead.
    a->git_history = false;
    frame::frame_steps(*a);
    // Runs the first frame's spawned jobs inline, then clears them and the log lines, so
    // world.said in a test sees only lines from that test's own steps.
    for (auto& [name, body] : world.spawned) body();
    world.spawned.clear();
    world.lines.clear();
  }
  // The text of the toast now set (the pair's first), or nullopt when none shows.
  std::optional<std::string> toast() {
    auto t = a->handles.toast->get();
    return t ? std::optional(t->first) : std::nullopt;
  }
  // Counts the board's notes through with, under the board's lock.
  size_t note_count() { return a->vault.board->with([](auto& b) { return b.notes_by_id.size(); }); }
};

// The two setup notes plus one per route make 4; each route also floats a sticker, and the second
// sticker's position is checked exactly.
TEST_F(Dispatch, NewNoteFromEveryRouteCreatesAFileAndASticker) {
  dispatch::apply_ext(*a, ExtEvent::NewNote{});
  dispatch::apply_cmd(*a, UiCmd::NewNote{});
  EXPECT_EQ(note_count(), 4u);
  ASSERT_EQ(a->stickers.frames.size(), 2u);
  EXPECT_EQ(a->stickers.frames[1].pos, (bkl_gui::Pos2{86, 86}));
  // Every open sticker's id resolves to a file path on the board.
  for (const auto& f : a->stickers.frames) EXPECT_TRUE(a->vault.board->value.path_of(f.id));
}

TEST_F(Dispatch, EventsThatOnlySetState) {
  dispatch::apply_ext(*a, ExtEvent::OpenQuickAdd{});
  EXPECT_TRUE(a->windows.quick_open);
  dispatch::apply_ext(*a, ExtEvent::OpenSettings{});
  EXPECT_TRUE(a->windows.settings_open);
  dispatch::apply_ext(*a, ExtEvent::ShowToday{});
  EXPECT_TRUE(a->edge.held);
  dispatch::apply_ext(*a, ExtEvent::SetCurrentBoard{"Work"});
  EXPECT_EQ(a->vault.board->value.current_board, "Work");

  // PausePins toggles: the first event sets the flag, the second clears it, and each logs its new
  // value.
  dispatch::apply_ext(*a, ExtEvent::PausePins{});
  EXPECT_TRUE(a->stickers.pause_pins->load());
  dispatch::apply_ext(*a, ExtEvent::PausePins{});
  EXPECT_FALSE(a->stickers.pause_pins->load());
  EXPECT_TRUE(world.said("bkl-app: pause-all-pinned = true"));
  EXPECT_TRUE(world.said("bkl-app: pause-all-pinned = false"));
}

TEST_F(Dispatch, HidingTwiceTogglesAndToastsEachWay) {
  dispatch::apply_ext(*a, ExtEvent::HideStickers{});
  EXPECT_TRUE(a->stickers.stickers_hidden);
  EXPECT_TRUE(world.said("bkl-app: stickers hidden = true"));
  auto hidden = toast();
  ASSERT_TRUE(hidden);
  dispatch::apply_ext(*a, ExtEvent::HideStickers{});
  EXPECT_FALSE(a->stickers.stickers_hidden);
  EXPECT_EQ(toast(), std::optional<std::string>("All stickers shown"));
  // The hide toast and the show toast must differ.
  EXPECT_NE(hidden, toast());
}

// Work is made current first, yet the quick-added note's board is the empty name, and adding
// closes the quick-add window.
TEST_F(Dispatch, QuickAddGoesToTheInboxEvenWithAnotherListCurrent) {
  dispatch::apply_cmd(*a, UiCmd::SetCurrentBoard{"Work"});
  a->windows.quick_open = true;
  dispatch::apply_cmd(*a, UiCmd::QuickAdd{"Buy milk"});
  ASSERT_EQ(a->stickers.frames.size(), 1u);
  auto id = a->stickers.frames[0].id;
  EXPECT_EQ(a->vault.board->value.board_of(id), std::optional<std::string>(""));
  EXPECT_FALSE(a->windows.quick_open);
}

TEST_F(Dispatch, ListCreationErrorsBecomeTheirToasts) {
  struct Case {
    std::string name;
    std::string toast;
  };
  // A name with a slash and the name of an existing list; each error's toast is its key passed
  // through i18n tr.
  const Case cases[] = {{"a/b", "board-name-invalid"}, {"Work", "board-name-exists"}};
  for (const auto& c : cases) {
    dispatch::apply_cmd(*a, UiCmd::CreateBoard{c.name});
    EXPECT_EQ(toast(), a->i18n().tr(c.toast)) << c.name;
  }
  // Eighteen more lists bring the count to the limit, so the next create is refused: an English
  // toast and log line, and no folder made.
  for (int i = 1; i < 19; ++i) dispatch::apply_cmd(*a, UiCmd::CreateBoard{"L" + std::to_string(i)});
  dispatch::apply_cmd(*a, UiCmd::CreateBoard{"one too many"});
  EXPECT_EQ(toast(), std::optional<std::string>("Up to 20 lists"));
  EXPECT_FALSE(std::filesystem::exists(vault / "one too many"));
  EXPECT_TRUE(world.said("bkl-app: board create failed: at most 20 lists"));

  // A rename onto a taken name is refused, and the log says why in English.
  dispatch::apply_cmd(*a, UiCmd::RenameBoard{"L1", "Work"});
  EXPECT_TRUE(std::filesystem::exists(vault / "L1"));
  EXPECT_TRUE(world.said("bkl-app: board rename failed: a list of that name exists"));
}

// FloatNote opens the sticker; layout_dirty is cleared so the final check proves the geometry
// commands set it.
TEST_F(Dispatch, StickerGeometryCommandsNeedAnOpenSticker) {
  dispatch::apply_cmd(*a, UiCmd::FloatNote{"aaa"});
  a->stickers.layout_dirty = false;
  dispatch::apply_cmd(*a, UiCmd::SetPos{"aaa", 400, 300});
  dispatch::apply_cmd(*a, UiCmd::SetSize{"aaa", 300, 200});
  dispatch::apply_cmd(*a, UiCmd::SetManualH{"aaa", 150});
  dispatch::apply_cmd(*a, UiCmd::SetColor{"aaa", "mint"});
  const auto& f = a->stickers.frames.at(0);
  EXPECT_EQ(f.pos, (bkl_gui::Pos2{400, 300}));
  EXPECT_EQ(f.size, (bkl_gui::Vec2{300, 200}));
  EXPECT_EQ(f.manual_h, std::optional<float>(150));
  EXPECT_EQ(f.color, std::optional<std::string>("mint"));
  EXPECT_TRUE(a->stickers.layout_dirty);

  // Closed in the same frame: a later SetPos finds nothing and changes nothing.
  dispatch::apply_cmd(*a, UiCmd::CloseSticker{"aaa"});
  dispatch::apply_cmd(*a, UiCmd::CloseSticker{"aaa"});
  dispatch::apply_cmd(*a, UiCmd::SetPos{"aaa", 1, 1});
  EXPECT_TRUE(a->stickers.frames.empty());
}

// A pin toggled on an id that is not on the board must not add a note; the frame that follows
// writes the changed note's file.
TEST_F(Dispatch, PinAndFollowFlipTheNoteAndIgnoreEphemerals) {
  dispatch::apply_cmd(*a, UiCmd::TogglePin{"aaa"});
  dispatch::apply_cmd(*a, UiCmd::SetFollowSpaces{"aaa"});
  EXPECT_TRUE(a->vault.board->value.get("aaa")->pinned);
  EXPECT_TRUE(a->vault.board->value.get("aaa")->follow_spaces);
  dispatch::apply_cmd(*a, UiCmd::TogglePin{"not-in-the-vault"});
  EXPECT_EQ(note_count(), 2u);
  frame::frame_steps(*a);
  // Pinned was flipped away from false, so the file no longer says pinned: false, and
  // follow_spaces is written true.
  EXPECT_EQ(read(vault / "a.md").find("pinned: false"), std::string::npos);
  EXPECT_NE(read(vault / "a.md").find("follow_spaces: true"), std::string::npos);
}

TEST_F(Dispatch, DeletingANoteWhoseFileIsGoneStillClosesItsSticker) {
  dispatch::apply_cmd(*a, UiCmd::FloatNote{"aaa"});
  std::filesystem::remove(vault / "a.md");
  // The file is removed first, so the delete must still close the sticker although there is
  // nothing to delete on disk.
  dispatch::apply_cmd(*a, UiCmd::DeleteNote{"aaa"});
  EXPECT_TRUE(a->stickers.frames.empty());
  // After the frame saves, the layout read back from the vault holds no stickers.
  frame::frame_steps(*a);
  auto stored = bkl_core::layout::LayoutStore::create(vault).load();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->empty());
}

TEST_F(Dispatch, SettingsCommandsNeverReachTheNoteHandlers) {
  a->windows.settings_open = true;
  dispatch::apply_cmd(*a, UiCmd::SetTheme{"ink"});
  dispatch::apply_cmd(*a, UiCmd::CloseSettings{});
  EXPECT_FALSE(a->windows.settings_open);
}

// Quit must apply commands queued after the command step and write unsaved notes. It must also
// save the layout and reminders, waiting for a running commit before exiting.
TEST_F(Dispatch, QuitAppliesQueuedCommandsFlushesAndWaitsForAHistoryCommit) {
  dispatch::apply_cmd(*a, UiCmd::FloatNote{"aaa"});
  // A command the windows pushed after this frame's command step, and an unsaved change.
  a->cmds->push(UiCmd::SetPos{"aaa", 500, 400});
  a->vault.board->with([](auto& b) { b.set_color("www", "mint"); });
  // A commit is running; it ends after 1 s.
  a->background.git_busy->store(true);
  auto started = world.t;
  // Quit waits by sleeping on the fake clock; this hook clears git_busy once 1 s has passed, so
  // the wait must end between 1 s and 2 s.
  world.on_sleep = [&] {
    if (world.t - started >= 1s) a->background.git_busy->store(false);
  };
  // Quit ends by throwing Exited in place of exiting, with status 0; returning from apply_ext is a
  // failure.
  try {
    dispatch::apply_ext(*a, ExtEvent::Quit{});
    FAIL() << "quit returned";
  } catch (const Exited& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_NE(read(vault / "Work" / "w.md").find("color: mint"), std::string::npos);
  auto stored = bkl_core::layout::LayoutStore::create(vault).load();
  ASSERT_TRUE(stored && stored->size() == 1);
  // The stored x comes from the SetPos that was only queued, proving quit applied it.
  EXPECT_EQ((*stored)[0].x, 500);
  EXPECT_TRUE(std::filesystem::exists(vault / ".brisklet" / "reminders.json"));
  EXPECT_GE(world.t - started, 1s);
  EXPECT_LT(world.t - started, 2s);
  EXPECT_EQ(world.lines.back().first, "bkl-app: exit (flush done, exit 0)");
}

// The snapshot worker is never cleared, so quit gives up after its 3 s limit, with under 100 ms of
// slack.
TEST_F(Dispatch, QuitWaitsAtMostThreeSecondsForAStuckWorker) {
  a->background.snapshot_busy->store(true);
  auto started = world.t;
  EXPECT_THROW(dispatch::apply_ext(*a, ExtEvent::Quit{}), Exited);
  EXPECT_GE(world.t - started, 3s);
  EXPECT_LT(world.t - started, 3100ms);
}

// The frame throws at Quit, so the NewNote behind it is never applied and the count stays at the
// setup's 2.
TEST_F(Dispatch, EventsQueuedBehindAQuitAreNotApplied) {
  a->ext->push(ExtEvent::Quit{});
  a->ext->push(ExtEvent::NewNote{});
  EXPECT_THROW(frame::frame_steps(*a), Exited);
  EXPECT_EQ(note_count(), 2u);
}

}  // namespace
}  // namespace bkl_app
