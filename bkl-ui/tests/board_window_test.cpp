/*
 * Runs the board window's pass in a headless harness, one frame at a time, in a window 340 points
 * wide. It reads back the painted shapes, the commands pushed onto the handles' queue and the
 * shared cells of BoardHandles. A click is three frames (move, press, release) followed by a 400
 * ms clock step, so two clicks never form a double click. Each frame bumps the board's generation,
 * so rows rebuild after the tests edit notes and lists directly. Cases cover row controls,
 * two-step deletes, folds, search focus and filtering, list chips, rename and new-list inputs,
 * repaint scheduling, header dates, toasts and the collapsed strip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bkl_gui/harness.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/temp_vault.hpp"
#include "bkl_ui/board/board_focus.hpp"
#include "bkl_ui/board/board_lists.hpp"
#include "bkl_ui/board/board_rows.hpp"
#include "bkl_ui/board/board_window.hpp"
#include "bkl_ui/board/edge_board.hpp"
#include "board_clock.hpp"

namespace {

using namespace bkl_ui::board_window;
using namespace bkl_gui;
using bkl_core::datetime::LocalDateTime;
using bkl_ui::state::BoardState;
using bkl_ui::state::UiCmd;

constexpr float W = 340;

class BoardWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    h = BoardHandles::create(bkl_ui::state::make_cmd_queue(), bkl_ui::state::make_shared_cell<std::string>("en"));
    // Pins the window's clock to NOW, so dates, groups and due texts never follow the real time.
    h.local_now = [this] { return LocalDateTime::from_unix_utc(NOW); };
    board = bkl_ui::state::make_shared_cell<BoardState>(BoardState::create(v.path));
    // CURSOR_ON_BOARD is process-wide, so it is reset here; otherwise a test that moved the
    // pointer would leak into the next.
    bkl_ui::edge_board::CURSOR_ON_BOARD.store(false);
  }

  // A note in the Pinned group unless the caller changes it.
  bkl_core::model::Note& add(std::string id, std::string title, std::string rel = "") {
    auto& b = board->value;
    bkl_core::model::Note n;
    n.id = id;
    n.title = std::move(title);
    n.pinned = true;
    // Stamps two days old keep the note out of the touched-today group, so the pin alone places
    // it.
    n.stamps.title = n.stamps.body = NOW - 2 * 86'400;
    // An empty rel puts the note at the vault root as id.md; any other path is used as given.
    b.paths_by_id[id] = rel.empty() ? id + ".md" : rel;
    return b.notes_by_id[id] = n;
  }

  HarnessFrame frame(std::vector<InputEvent> ev = {}) {
    // The tests change the record's fields and folders directly, not through its calls: each
    // frame counts as after a change, so the window builds its rows again.
    ++board->value.generation;
    return hh.run(bkl_ui::edge_board::TITLE, std::move(ev), [this](Ui& ui) { pass(ui, h, board); }, {W, 460});
  }
  // Hover, press, release: a click as the toolkit sees it.
  HarnessFrame click(Pos2 p, PointerButton b = PointerButton::Primary) {
    frame({PointerMovedEvent{p}});
    frame({PointerButtonEvent{p, b, true, {}}});
    auto f = frame({PointerButtonEvent{p, b, false, {}}});
    hh.time.advance_ms(400);  // never a double click
    return f;
  }
  std::vector<UiCmd> cmds() { return bkl_ui::state::drain_cmds(*h.cmds); }

  // Returns the box of the first text shape showing exactly this string, so a second label with
  // the same text is never reached.
  static std::optional<Rect> text_rect(const HarnessFrame& f, std::string_view shown) {
    for (const auto& t : f.shapes_of<TextShape>()) {
      if (t.galley->shown_text() == shown) return Rect::from_min_size(t.pos, t.galley->size);
    }
    return std::nullopt;
  }
  static bool shows(const HarnessFrame& f, std::string_view s) { return text_rect(f, s).has_value(); }

  bkl_test::TzGuard tz{"UTC0"};
  bkl_test::TempVault v;
  HeadlessHarness hh;
  BoardHandles h;
  SharedBoard board;
};

TEST_F(BoardWindow, EachRowControlPushesExactlyItsOwnCommand) {
  add("n1", "Buy milk");
  auto f = frame();
  auto title = text_rect(f, "Buy milk");
  ASSERT_TRUE(title);
  const float cy = title->center().y;
  EXPECT_FLOAT_EQ(title->left(), 39);

  struct Case {
    float x;
    UiCmd want;
  };
  // x 22 is the done tick, W - 20 the pin and 150 the title area, which floats the note. Draining
  // the queue after each click compares only that click's commands.
  for (const auto& c : {Case{22, UiCmd::ToggleDone{"n1"}}, Case{W - 20, UiCmd::TogglePin{"n1"}},
                        Case{150, UiCmd::FloatNote{"n1"}}}) {
    click({c.x, cy});
    EXPECT_EQ(cmds(), std::vector<UiCmd>{c.want}) << c.x;
  }
}

TEST_F(BoardWindow, DeleteNeedsASecondClickWithinThreeSeconds) {
  add("n1", "Buy milk");
  const float cy = text_rect(frame(), "Buy milk")->center().y;
  // The trash control sits 38 points in from the right edge, on the title's row.
  const Pos2 trash{W - 38, cy};

  click(trash);
  EXPECT_TRUE(cmds().empty());
  EXPECT_TRUE(h.delete_armed->get().contains("n1"));
  // Armed: the red pill shows and the title gets less room.
  EXPECT_TRUE(shows(frame(), "Delete?"));
  // The click already moved the clock 400 ms, so this brings the second click to 2.9 s after
  // arming, still inside three seconds.
  hh.time.advance_ms(2900 - 400);
  click(trash);
  EXPECT_EQ(cmds(), std::vector<UiCmd>{UiCmd::DeleteNote{"n1"}});
  EXPECT_FALSE(h.delete_armed->get().contains("n1"));

  // Three whole seconds later the second click only arms again.
  click(trash);
  // 400 + 2600 ms makes three whole seconds since the re-arm: the pill is gone, and the next click
  // only arms again.
  hh.time.advance_ms(3000 - 400);
  EXPECT_FALSE(shows(frame(), "Delete?"));
  click(trash);
  EXPECT_TRUE(cmds().empty());
  EXPECT_TRUE(shows(frame(), "Delete?"));
}

TEST_F(BoardWindow, ADamagedNoteCannotBeTickedAndShowsNoChips) {
  auto& n = add("bad", "Damaged");
  n.repeat = "daily";
  n.due = LocalDateTime::from_unix_utc(NOW + 3600);
  board->value.parse_failed.insert("bad");
  auto& ok = add("ok", "Fine");
  ok.repeat = "monthly";
  auto f = frame();
  const float cy = text_rect(f, "Damaged")->center().y;
  // The damaged note shows no repeat chip, while the valid note's "monthly" shows as stored.
  // Exactly one circle is drawn, at x 10 on the damaged row.
  EXPECT_FALSE(shows(f, "Daily"));
  EXPECT_TRUE(shows(f, "monthly"));  // any other rule shows as stored
  auto dots = f.shapes_of<CircleShape>();
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0].center, (Pos2{10, cy}));
  // A tick on a damaged note pushes nothing.
  click({22, cy});
  EXPECT_TRUE(cmds().empty());
  // Still pinned, deleted and opened like any other.
  click({W - 20, cy});
  click({150, cy});
  EXPECT_EQ(cmds(), (std::vector<UiCmd>{UiCmd::TogglePin{"bad"}, UiCmd::FloatNote{"bad"}}));
}

TEST_F(BoardWindow, LongTitlesEndInAnEllipsisWithinTheirRoom) {
  std::string longest(80, 'x');
  add("n1", longest);
  auto f = frame();
  std::optional<Rect> shown;
  for (const auto& t : f.shapes_of<TextShape>()) {
    std::string s = t.galley->shown_text();
    if (!s.starts_with("xxx")) continue;
    shown = Rect::from_min_size(t.pos, t.galley->size);
    EXPECT_TRUE(s.ends_with("\u2026"));
  }
  ASSERT_TRUE(shown);
  // No chips: the room runs to the chip limit less 8.
  EXPECT_LE(shown->right(), W - 52 - 8);
  EXPECT_GT(shown->right(), W - 52 - 8 - 13);
}

TEST_F(BoardWindow, TheOlderFoldOfOverdueRowsOpensOnClick) {
  auto& n = add("old", "Old task");
  n.pinned = false;
  n.due = LocalDateTime::from_unix_utc(NOW - 8 * 86'400);
  auto f = frame();
  // Eight days late is past the seven-day split, so the row is folded under "Older · 1" and no
  // recent heading shows.
  EXPECT_FALSE(shows(f, "This week"));
  EXPECT_FALSE(shows(f, "Old task"));
  auto fold = text_rect(f, "Older \u00b7 1");
  ASSERT_TRUE(fold);
  click(fold->center());
  EXPECT_TRUE(shows(frame(), "Old task"));
  // Opening the fold is window state only and pushes no command.
  EXPECT_TRUE(cmds().empty());
}

TEST_F(BoardWindow, EmptyBoardAndNoMatchTexts) {
  EXPECT_TRUE(shows(frame(), "Nothing today"));
  h.quick_hotkey->set("\u2318\u2325N");
  // A set quick-capture hotkey is appended to the empty-board text.
  EXPECT_TRUE(shows(frame(), "Nothing today \u2014 capture one with \u2318\u2325N"));

  add("n1", "Buy milk");
  h.search->set("zebra");
  // The search and chip 1 together match nothing, and the clear link empties both.
  h.chips->set({1});
  auto f = frame();
  auto clear = text_rect(f, "No matches \u00b7 Clear filters");
  ASSERT_TRUE(clear);
  click(clear->center());
  EXPECT_TRUE(h.chips->get().empty());
  EXPECT_TRUE(h.search->get().empty());
  EXPECT_TRUE(shows(frame(), "Buy milk"));
}

TEST_F(BoardWindow, FilterChipsToggleTheirByte) {
  add("n1", "Buy milk");
  auto chip = text_rect(frame(), "Overdue");
  ASSERT_TRUE(chip);
  // The Overdue chip is byte 1: clicking it drops every 1 from {1, 0, 1}, leaving {0}, and
  // clicking again appends 1.
  h.chips->set({1, 0, 1});
  click(chip->center());
  EXPECT_EQ(h.chips->get(), std::vector<BoardChip>{0});
  click(chip->center());
  EXPECT_EQ(h.chips->get(), (std::vector<BoardChip>{0, 1}));
}

TEST_F(BoardWindow, SearchTakesFocusFiltersAndEscapeEmptiesIt) {
  add("n1", "Buy milk");
  add("n2", "Call mum");
  // The header's search button focuses the field in the same frame, which asks once for the
  // panel's activation.
  click({W - 52, 20});
  EXPECT_EQ(cmds(), std::vector<UiCmd>{UiCmd::FocusBoard{}});
  frame({TextEvent{"mil"}});
  auto f = frame({TextEvent{"k"}});
  EXPECT_EQ(h.search->get(), "milk");
  EXPECT_TRUE(h.searching->get());
  // Typing into the already focused field asks nothing more, and the rows filter to the one
  // holding "milk".
  EXPECT_TRUE(cmds().empty());
  EXPECT_TRUE(shows(f, "Buy milk"));
  EXPECT_FALSE(shows(f, "Call mum"));
  frame({KeyEvent{Key::Escape}});
  EXPECT_EQ(h.search->get(), "");
  // An empty focused field holds the panel only while the window has the keyboard.
  click({W - 52, 20});
  // Window focus decides searching for a focused field that is empty: it is true with focus and
  // false without.
  frame({WindowFocusedEvent{true}});
  EXPECT_TRUE(h.searching->get());
  frame({WindowFocusedEvent{false}});
  EXPECT_FALSE(h.searching->get());
  cmds();

  // Escape while the field has no focus leaves the text alone.
  h.search->set("mum");
  // y 430 in the 460-tall window is empty space, so this click only takes focus from the field.
  click({150, 430});  // somewhere with no widget: the field loses focus
  frame({KeyEvent{Key::Escape}});
  EXPECT_EQ(h.search->get(), "mum");
}

// The frame that takes a key shows the rows of the new text: the rows are built after the
// field, not before it, so a key never waits for the next repaint to show its result.
TEST_F(BoardWindow, TheFrameThatTakesAKeyShowsItsRows) {
  add("n1", "Buy milk");
  add("n2", "Call mum");
  add("n3", "Plan trip").due = LocalDateTime::from_unix_utc(NOW + 3600);
  click({W - 52, 20});
  cmds();
  struct Step {
    InputEvent key;
    std::vector<std::string> shown, hidden;
  };
  // Each step edits the previous text: "c", "", "m", "mi", then Escape clears it. "due:tod"
  // matches no title, and completing it to "due:today" keeps only the row due in an hour.
  const Step steps[] = {
      {TextEvent{"c"}, {"Call mum"}, {"Buy milk", "Plan trip"}},
      {KeyEvent{Key::Backspace}, {"Buy milk", "Call mum", "Plan trip"}, {}},
      {TextEvent{"m"}, {"Buy milk", "Call mum"}, {"Plan trip"}},
      {TextEvent{"i"}, {"Buy milk"}, {"Call mum", "Plan trip"}},
      {KeyEvent{Key::Escape}, {"Buy milk", "Call mum", "Plan trip"}, {}},
      // A partial keyword is plain text; once whole it is a filter on the due time.
      {TextEvent{"due:tod"}, {}, {"Buy milk", "Call mum", "Plan trip"}},
      {TextEvent{"ay"}, {"Plan trip"}, {"Buy milk", "Call mum"}},
  };
  for (const auto& s : steps) {
    // Escape leaves the field: the search button gives it the keyboard again.
    if (h.search->get().empty()) click({W - 52, 20});
    auto f = frame({s.key});
    for (const auto& t : s.shown) EXPECT_TRUE(shows(f, t)) << h.search->get() << ": " << t;
    for (const auto& t : s.hidden) EXPECT_FALSE(shows(f, t)) << h.search->get() << ": " << t;
  }
}

TEST_F(BoardWindow, ListChipsCutLongNamesAndSelectTheCurrentList) {
  std::string wide;
  // Forty copies of one wide character make a list name too long for a chip.
  for (int i = 0; i < 40; ++i) wide += "\u6f22";
  v.mkdir(wide);
  v.mkdir("Work");
  board->value.current_board = "Work";
  add("n1", "Buy milk");
  auto f = frame();
  std::optional<Rect> cut;
  for (const auto& t : f.shapes_of<TextShape>()) {
    if (t.galley->shown_text().starts_with("\u6f22")) {
      cut = Rect::from_min_size(t.pos, t.galley->size);
      EXPECT_TRUE(t.galley->shown_text().ends_with("\u2026"));
    }
  }
  ASSERT_TRUE(cut);
  EXPECT_LE(cut->width(), CHIP_LABEL_MAX);
  // The selected chip is the current list.
  auto work = text_rect(f, "Work");
  ASSERT_TRUE(work);
  bool green = false;
  for (const auto& t : f.shapes_of<TextShape>()) {
    // The current list's chip label is painted in slot 14 of the current theme.
    if (t.galley->shown_text() == "Work") green = t.color == slot(bkl_ui::theme::current(), 14);
  }
  EXPECT_TRUE(green);
  click(cut->center());
  EXPECT_EQ(cmds(), std::vector<UiCmd>{UiCmd::SetCurrentBoard{wide}});
  // The Inbox chip has no menu.
  click(text_rect(f, "Inbox")->center(), PointerButton::Secondary);
  EXPECT_FALSE(shows(frame(), "Rename"));
  cmds();
}

TEST_F(BoardWindow, NewListInputTrimsTheNameAndClosesOnEnterOrEscape) {
  add("n1", "Buy milk");
  click(text_rect(frame(), "New list")->center());
  EXPECT_TRUE(h.adding_board->get());
  // The input drawn next takes focus and asks once for the panel's activation.
  frame();
  EXPECT_EQ(cmds(), std::vector<UiCmd>{UiCmd::FocusBoard{}});
  frame({TextEvent{"   "}});
  // Enter on only spaces keeps the input open with its text unchanged and pushes nothing.
  frame({KeyEvent{Key::Enter}});
  EXPECT_TRUE(h.adding_board->get());
  EXPECT_EQ(h.new_list_text->get(), "   ");
  // Enter ended the field's focus; a click into it types on.
  auto inbox = text_rect(frame(), "Inbox");
  ASSERT_TRUE(inbox);
  // Past the Inbox chip's right edge (its text plus 22 points, halved from the centre), a 6-point
  // gap, then 40 points into the new-list input.
  click({inbox->center().x + (inbox->width() + 22) / 2 + 6 + 40, inbox->center().y});
  cmds();
  frame({TextEvent{"Work  "}});
  // The trailing spaces are trimmed: the input closes, empties and pushes CreateBoard for "Work".
  frame({KeyEvent{Key::Enter}});
  EXPECT_FALSE(h.adding_board->get());
  EXPECT_EQ(h.new_list_text->get(), "");
  EXPECT_EQ(cmds(), std::vector<UiCmd>{UiCmd::CreateBoard{"Work"}});

  h.adding_board->set(true);
  h.new_list_text->set("Draft");
  // Escape drops the draft without a command.
  frame({KeyEvent{Key::Escape}});
  EXPECT_FALSE(h.adding_board->get());
  EXPECT_EQ(h.new_list_text->get(), "");
  EXPECT_TRUE(cmds().empty());
}

TEST_F(BoardWindow, ChipMenuRenamesAndArmsADelete) {
  v.mkdir("Work");
  add("n1", "Buy milk");
  auto work = text_rect(frame(), "Work");
  ASSERT_TRUE(work);
  click(work->center(), PointerButton::Secondary);
  cmds();
  auto rename = text_rect(frame(), "Rename");
  ASSERT_TRUE(rename);
  click(rename->center());
  EXPECT_EQ(h.renaming->get(), std::optional<std::string>("Work"));
  EXPECT_EQ(h.rename_text->get(), "Work");
  // Choosing Rename only sets a pending focus. The next frame draws the field, which takes it,
  // clears pending and is then the focused widget.
  EXPECT_EQ(h.focus->get().pending, rename_id());
  // The menu is closed, and the rename field takes the focus when it is drawn.
  EXPECT_FALSE(shows(frame(), "Rename"));
  EXPECT_EQ(h.focus->get().pending, std::nullopt);
  EXPECT_EQ(hh.ctx.memory().focused(viewport_id_for_title(bkl_ui::edge_board::TITLE)), rename_id());
  cmds();

  click(work->center(), PointerButton::Secondary);
  click(text_rect(frame(), "Delete")->center());
  EXPECT_TRUE(h.list_delete_armed->get().contains("Work"));
  EXPECT_TRUE(shows(frame(), "Delete \"Work\"?"));
}

TEST_F(BoardWindow, RenameCommitsOnlyAChangedTrimmedName) {
  v.mkdir("Work");
  add("n1", "Buy milk");
  struct Case {
    std::string typed;
    std::vector<UiCmd> want;
  };
  // A name unchanged after trimming and one of only spaces both close the field with no command; "
  // Play " commits as "Play".
  for (const auto& c : {Case{"  Work ", {}}, Case{"   ", {}}, Case{" Play ", {UiCmd::RenameBoard{"Work", "Play"}}}}) {
    h.renaming->set("Work");
    h.rename_text->set(c.typed);
    frame();
    frame({KeyEvent{Key::Enter}});
    EXPECT_FALSE(h.renaming->get()) << c.typed;
    EXPECT_EQ(cmds(), c.want) << c.typed;
  }
  // Enter together with a click on cancel commits.
  h.renaming->set("Work");
  h.rename_text->set("Home");
  auto f = frame();
  Rect box{};
  for (const auto& r : f.shapes_of<RectShape>()) {
    // The rename box is the rect 28 tall starting at x 12, and the cancel point is placed from its
    // right edge.
    if (r.rect.height() == 28 && r.rect.left() == 12) box = r.rect;
  }
  Pos2 cancel{box.right() + 6 + 30 + 12, box.center().y};
  frame({PointerMovedEvent{cancel}});
  frame({PointerButtonEvent{cancel, PointerButton::Primary, true, {}}});
  // The release on cancel and Enter arrive in the same frame, and the rename is still committed.
  frame({PointerButtonEvent{cancel, PointerButton::Primary, false, {}}, KeyEvent{Key::Enter}});
  EXPECT_EQ(cmds(), (std::vector<UiCmd>{UiCmd::RenameBoard{"Work", "Home"}}));
}

TEST_F(BoardWindow, TheDeletePillExpiresAfterThreeSecondsAndClearsEveryArm) {
  add("n1", "Buy milk");
  Instant t0 = hh.time.now();
  h.list_delete_armed->set({{"Work", t0}});
  auto f = frame();
  EXPECT_TRUE(shows(f, "Delete \"Work\"?"));
  // While a pill shows, the window asks for a repaint in 50 ms, so it vanishes on time.
  EXPECT_TRUE(std::any_of(f.repaints.begin(), f.repaints.end(), [](const RepaintSeen& r) {
    return r.delay == std::chrono::milliseconds(50);
  }));
  // After 3000 ms the pill is gone and its arm cleared, with nothing pushed.
  hh.time.advance_ms(3000);
  EXPECT_FALSE(shows(frame(), "Delete \"Work\"?"));
  EXPECT_TRUE(h.list_delete_armed->get().empty());
  EXPECT_TRUE(cmds().empty());

  Instant t1 = hh.time.now();
  // Clicking one pill deletes only "Home" and clears every arm, including "Work" and the arm with
  // no time.
  h.list_delete_armed->set({{"Home", t1}, {"Work", t1}, {"Gone", std::nullopt}});
  auto pill = text_rect(frame(), "Delete \"Home\"?");
  ASSERT_TRUE(pill);
  click(pill->center());
  EXPECT_EQ(cmds(), std::vector<UiCmd>{UiCmd::DeleteBoard{"Home"}});
  EXPECT_TRUE(h.list_delete_armed->get().empty());
}

TEST_F(BoardWindow, ThePointerOnTheBoardHoldsThePanelAndRepaints) {
  // A pointer arriving sets CURSOR_ON_BOARD, asks the root for a repaint and schedules one in 300
  // ms; the pointer leaving clears the flag and asks the root again.
  auto f = frame({PointerMovedEvent{{100, 100}}});
  EXPECT_TRUE(bkl_ui::edge_board::CURSOR_ON_BOARD.load());
  EXPECT_TRUE(f.repaint_requested(GuiContext::root())) << "the shell hears of the pointer arriving";
  EXPECT_TRUE(std::any_of(f.repaints.begin(), f.repaints.end(), [](const RepaintSeen& r) {
    return r.delay == std::chrono::milliseconds(300);
  }));
  f = frame({PointerGoneEvent{}});
  EXPECT_FALSE(bkl_ui::edge_board::CURSOR_ON_BOARD.load());
  EXPECT_TRUE(f.repaint_requested(GuiContext::root()));
}

// Nothing polls an open board that nothing changes: the soonest frame it asks for is the one in
// which time changes what it shows, its date and due texts at the next minute or a row falling
// due before that.
TEST_F(BoardWindow, AStillBoardAsksForItsNextFrameWhenTimeChangesWhatItShows) {
  // 15 s past the minute leaves 45 s to the next minute.
  int64_t now = NOW + 15;  // 12:00:15
  h.local_now = [&] { return LocalDateTime::from_unix_utc(now); };
  add("n1", "Buy milk");
  auto soonest = [](const HarnessFrame& f) {
    std::optional<Duration> out;
    for (const auto& r : f.repaints) {
      // Repaints asked of the root viewport are ignored; only the board's own requests count.
      if (r.viewport != GuiContext::root() && (!out || r.delay < *out)) out = r.delay;
    }
    return out;
  };
  EXPECT_EQ(soonest(frame()), std::chrono::seconds(45)) << "the next minute";
  add("n2", "Call back").due = LocalDateTime::from_unix_utc(NOW + 35);
  auto f = frame();
  EXPECT_TRUE(shows(f, "Call back"));
  // The due time 20 s away comes before the minute 45 s away, so it wins.
  EXPECT_EQ(soonest(f), std::chrono::seconds(20)) << "the due time, before the minute";
  now = NOW + 35;
  f = frame();
  EXPECT_TRUE(shows(f, "Overdue")) << "the row fell due";
  // At NOW + 35 the row is overdue, and the next minute is 25 s away.
  EXPECT_EQ(soonest(f), std::chrono::seconds(25)) << "the next minute again";
}

TEST(BoardText, HeaderDateInEachLanguage) {
  bkl_test::TzGuard tz{"UTC0"};
  auto thu = LocalDateTime::from_unix_utc(NOW);
  EXPECT_EQ(head_date_text(thu, "zh-Hans"), "3月5日 周四");
  EXPECT_EQ(head_date_text(thu, "zh-Hant"), "3月5日 週四");
  EXPECT_EQ(head_date_text(thu, "en"), "Mar 05 \u00b7 Thu");
  // English pads the day to two digits; three days later is a Sunday.
  EXPECT_EQ(head_date_text(LocalDateTime::from_unix_utc(NOW + 3 * 86'400), "en"), "Mar 08 \u00b7 Sun");
}

TEST(BoardText, ToastsGoToTheirRowAndVanishAfterFiveSeconds) {
  Instant t{std::chrono::seconds(100)};
  // 4999 ms is under five seconds. A message starting with the given prefix goes to the save_error
  // slot and leaves middle empty.
  auto save = toast_view(std::pair{std::string("Save failed: disk full"), t}, t + std::chrono::milliseconds(4999),
                         "Save failed:");
  EXPECT_EQ(save.save_error, "Save failed: disk full");
  EXPECT_EQ(save.middle, "");
  // Other messages go to middle with the Unicode directional isolate marks removed.
  auto other = toast_view(std::pair{std::string("List \u2068Work\u2069 exists"), t}, t, "Save failed:");
  EXPECT_EQ(other.middle, "List Work exists");
  // Exactly five seconds old, the toast shows nowhere.
  auto old = toast_view(std::pair{std::string("x"), t}, t + std::chrono::seconds(5), "Save failed:");
  EXPECT_EQ(old.middle, "");
}

}  // namespace

namespace {

TEST(BoardStrip, TheCollapsedStripPaintsOnlyItsPaper) {
  bkl_test::TzGuard tz{"UTC0"};
  bkl_test::TempVault v;
  HeadlessHarness hh;
  auto h = BoardHandles::create(bkl_ui::state::make_cmd_queue(), bkl_ui::state::make_shared_cell<std::string>("en"));
  auto board = bkl_ui::state::make_shared_cell<BoardState>(BoardState::create(v.path));
  // A window 4 points wide is the collapsed strip: it paints one rect over its whole area and no
  // text.
  auto f = hh.run(bkl_ui::edge_board::TITLE, {}, [&](Ui& ui) { pass(ui, h, board); }, {4, 460});
  EXPECT_TRUE(f.texts().empty());
  ASSERT_EQ(f.shapes_of<RectShape>().size(), 1u);
  EXPECT_EQ(f.shapes_of<RectShape>()[0].rect, Rect::from_min_size({0, 0}, {4, 460}));
}

}  // namespace
