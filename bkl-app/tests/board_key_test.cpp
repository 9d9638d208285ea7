// The open board at rest: a draw key that changes with what it shows and none while something on
// it moves, so that a board held open costs the loop no frames until something happens; and the
// fold after the pointer left it comes from a frame asked for that moment, not from a poll.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "bkl_app/chrome/board_key.hpp"
#include "bkl_app/chrome/board_shell.hpp"
#include "bkl_app/repaint_ticker.hpp"
#include "bkl_gui/harness.hpp"
#include "bkl_ui/board/board_window.hpp"
#include "bkl_ui/board/edge_board.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

namespace eb = bkl_ui::edge_board;
using std::chrono::milliseconds;
using testing::AppTest;

class BoardKey : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    eb::CURSOR_ON_BOARD.store(false);
    eb::DISMISS_ASKED.store(false);
    write("a.md", note_md("aaa", "Groceries"));
    a = make();
  }
  void TearDown() override { eb::CURSOR_ON_BOARD.store(false); }
  std::optional<uint64_t> key() { return board_key::key_of_open(*a, world.t); }

  std::unique_ptr<app::App> a;
};

TEST_F(BoardKey, EveryChangeOfWhatTheBoardShowsChangesItsKey) {
  auto& h = a->handles;
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"a note changed", [&] { a->vault.board->with([](app::BoardState& b) { ++b.generation; }); }},
      {"another current list", [&] { a->vault.board->with([](app::BoardState& b) { b.current_board = "Work"; }); }},
      {"the language", [&] { h.lang->set("zh-Hans"); }},
      {"the search text", [&] { h.search->set("milk"); }},
      {"a filter chip", [&] { h.chips->set({1}); }},
      {"a second filter chip", [&] { h.chips->set({1, 2}); }},
      {"the list shown", [&] { h.list_filter->set(std::string("Home")); }},
      {"the vault banner", [&] { h.vault_lost->set(std::string("the folder is gone")); }},
      {"the banner's held vault", [&] { h.vault_held->set(true); }},
      {"the quick-capture hotkey", [&] { h.quick_hotkey->set(std::string("Super+Alt+N")); }},
  };
  auto last = key();
  ASSERT_TRUE(last);
  EXPECT_EQ(key(), last) << "nothing changed";
  for (const auto& [what, change] : changes) {
    change();
    const auto now = key();
    ASSERT_TRUE(now) << what;
    EXPECT_NE(now, last) << what;
    last = now;
  }
}

TEST_F(BoardKey, WhatMovesOnTheBoardByItselfLeavesItWithoutAKey) {
  auto& h = a->handles;
  const Instant now = world.t;
  struct Case {
    const char* what;
    std::function<void()> start;
    std::function<void()> end;
  };
  const std::vector<Case> cases{
      {"the pointer on it", [] { eb::CURSOR_ON_BOARD.store(true); }, [] { eb::CURSOR_ON_BOARD.store(false); }},
      {"a toast", [&] { h.toast->set(std::pair{std::string("Saved"), now}); }, [&] { h.toast->set(std::nullopt); }},
      {"an armed delete", [&] { h.delete_armed->set({{"aaa", now}}); }, [&] { h.delete_armed->set({}); }},
      {"a list's delete asked", [&] { h.list_delete_armed->set({{"Work", now}}); },
       [&] { h.list_delete_armed->set({}); }},
      {"a new list's name typed", [&] { h.adding_board->set(true); }, [&] { h.adding_board->set(false); }},
      {"a list renamed", [&] { h.renaming->set(std::string("Work")); }, [&] { h.renaming->set(std::nullopt); }},
      {"a text field with the keyboard", [&] { h.focus->with([](auto& f) { f.input_focused = true; }); },
       [&] { h.focus->with([](auto& f) { f.input_focused = false; }); }},
  };
  const auto base = key();
  ASSERT_TRUE(base);
  for (const auto& c : cases) {
    c.start();
    EXPECT_FALSE(key()) << c.what;
    c.end();
    EXPECT_EQ(key(), base) << c.what << " over";
  }
  // A toast or an armed delete that ran out moves nothing any more.
  h.toast->set(std::pair{std::string("Saved"), now});
  h.delete_armed->set({{"aaa", now}});
  world.advance(milliseconds(5000));
  EXPECT_TRUE(key());
}

// Root frames of the shell's edge step, in the frame loop's order: the step, then the ticker.
struct Loop {
  app::App& a;
  bkl_gui::HeadlessHarness h{};
  repaint_ticker::Ticker ticker{};
  bkl_gui::HarnessFrame last{};

  void frame() {
    last = h.run_root([&](bkl_gui::Ui& ui) {
      board_shell::step_edge(a, ui.ctx());
      repaint_ticker::tick(ticker, ui.ctx(), 0, a.stickers.draw_keys);
    });
  }
  // When the root frame asked to run again, from its start; none when it did not ask.
  std::optional<bkl_gui::Duration> root_asked() const {
    std::optional<bkl_gui::Duration> out;
    for (const auto& r : last.repaints) {
      if (r.viewport == bkl_gui::GuiContext::root() && (!out || r.delay < *out)) out = r.delay;
    }
    return out;
  }
  std::optional<bkl_gui::Instant> next_tick() const {
    return repaint_ticker::next_tick(ticker, h.ctx, a.stickers.draw_keys);
  }
};

TEST_F(BoardKey, AHeldBoardAtRestAsksForNoFrameAndFoldsOnTimeOnceThePointerLeftIt) {
  Loop loop{*a};
  board_shell::show_board(a->edge);
  loop.frame();
  ASSERT_EQ(a->edge.phase, eb::EdgePhase::Opening);
  world.advance(milliseconds(eb::PANEL_DUR_MS.load()));
  loop.frame();
  ASSERT_TRUE(a->edge.open);
  ASSERT_EQ(a->edge.phase, eb::EdgePhase::Settled);

  // Open, held, the pointer elsewhere: the ticker has nothing to tick and the step asks for no
  // frame, so the loop sleeps until something happens.
  world.advance(milliseconds(1000));
  loop.h.time.advance_ms(1000);
  loop.frame();
  EXPECT_TRUE(a->stickers.draw_keys.at(bkl_gui::viewport_id_for_title(eb::TITLE)));
  EXPECT_FALSE(loop.next_tick());
  EXPECT_FALSE(loop.root_asked());

  // The pointer comes onto the board (its window tells the shell): no key while it is there, and
  // the tick's frames look where it is.
  eb::CURSOR_ON_BOARD.store(true);
  loop.frame();
  EXPECT_FALSE(a->edge.held);
  EXPECT_FALSE(a->stickers.draw_keys.at(bkl_gui::viewport_id_for_title(eb::TITLE)));
  EXPECT_TRUE(loop.next_tick());

  // It leaves: the frame that hears it asks for the one in which the board folds, and that one
  // folds it.
  world.advance(milliseconds(100));
  eb::CURSOR_ON_BOARD.store(false);
  loop.frame();
  EXPECT_EQ(loop.root_asked(), eb::AWAY_DELAY);
  EXPECT_EQ(a->edge.phase, eb::EdgePhase::Settled);
  world.advance(eb::AWAY_DELAY);
  loop.frame();
  EXPECT_EQ(a->edge.phase, eb::EdgePhase::Closing);
}

}  // namespace
}  // namespace bkl_app
