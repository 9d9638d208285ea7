#include <gtest/gtest.h>

#include "bkl_gui_text_field/caret.hpp"
#include "bkl_ui/sticker_chrome/title_row.hpp"
#include "sticker_ui_fixture.hpp"

using namespace sticker_test;

namespace {

// A sticker window whose body is just the title row, over a board with one note.
struct TitleWindow {
  StickerFixture fx;
  sc::StickerView view;
  std::optional<Pos2> pointer_on_screen{Pos2{500, 300}};
  PaintFn pass = [this](Ui& ui) {
    bkl_gui::text_field::set_empty_row_caret_ink_comp(4);
    sc::title_row(ui, fx.board, StickerFixture::ID, fx.handles, view, fx.sheet(), fx.labels, 40, 60, fx.pal);
  };

  TitleWindow() {
    bkl_core::model::Note n;
    n.id = StickerFixture::ID;
    n.title = "Plan";
    fx.board->with([&](auto& b) { b.notes_by_id[n.id] = n; });
    view.title = "Plan";
    fx.handles.cursor_point = [this] { return pointer_on_screen; };
    fx.size = {380, 300};
  }
  std::string board_title() {
    return fx.board->with([](auto& b) { return b.get(StickerFixture::ID)->title; });
  }
  bool dirty() {
    return fx.board->with([](auto& b) { return b.dirty.contains(StickerFixture::ID); });
  }
  // A button's centre by its x range relative to the right edge (-30..-6 is the close button).
  Pos2 button(float from, float to) const { return {fx.size.x + (from + to) / 2, 19}; }
};

TEST(TitleRow, ButtonsPushTheirCommandsOrSwitchTheSheet) {
  struct Case {
    const char* name;
    Pos2 at;
    std::vector<UiCmd> cmds;
    std::optional<sc::Sheet> sheet;
  } cases[] = {
      {"close", {380 - 18, 19}, {UiCmd::CloseSticker{"n1"}}, std::nullopt},
      {"pin", {380 - 44, 19}, {UiCmd::TogglePin{"n1"}}, std::nullopt},
      {"follow", {380 - 70, 19}, {UiCmd::SetFollowSpaces{"n1"}}, std::nullopt},
      {"clock", {380 - 129, 19}, {}, sc::Sheet::Clock},
      {"done", {380 - 155, 19}, {UiCmd::ToggleDone{"n1"}}, std::nullopt},
      {"colour dot", {39.5f, 19}, {}, sc::Sheet::Palette},
  };
  for (const auto& c : cases) {
    TitleWindow w;
    w.fx.frame(w.pass);
    w.fx.click(w.pass, c.at);
    EXPECT_EQ(w.fx.cmds(), c.cmds) << c.name;
    EXPECT_EQ(w.fx.sheet(), c.sheet) << c.name;
    // No click moves the window or edits the title.
    for (const auto& [vp, command] : w.fx.last.out.commands) EXPECT_FALSE(std::holds_alternative<cmd::OuterPosition>(command));
    EXPECT_FALSE(w.dirty()) << c.name;
  }
}

TEST(TitleRow, SheetButtonsToggleAndReplaceEachOther) {
  TitleWindow w;
  w.fx.frame(w.pass);
  w.fx.click(w.pass, {380 - 129, 19});
  EXPECT_EQ(w.fx.sheet(), sc::Sheet::Clock);
  w.fx.click(w.pass, {39.5f, 19});
  EXPECT_EQ(w.fx.sheet(), sc::Sheet::Palette);
  w.fx.click(w.pass, {39.5f, 19});
  EXPECT_FALSE(w.fx.sheet());
  w.fx.click(w.pass, {380 - 129, 19});
  w.fx.click(w.pass, {380 - 129, 19});
  EXPECT_FALSE(w.fx.sheet());
}

TEST(TitleRow, ActiveIconsUseTheDoneColourAndTheSeparatorSitsBeforeDelete) {
  TitleWindow w;
  w.view.pinned = true;
  w.fx.open(sc::Sheet::Clock);  // the reminder icon is active without a reminder
  w.fx.frame(w.pass, {PointerMovedEvent{{10, 10}}});
  w.fx.h.time.advance_ms(300);
  w.fx.frame(w.pass);
  auto strokes_in = [&](float from, float to) {
    std::vector<Color32> v;
    for (const auto& s : w.fx.last.shapes_of<PathShape>()) {
      if (!s.points.empty() && s.points[0].x >= 380 + from && s.points[0].x <= 380 + to) v.push_back(s.stroke.color);
    }
    for (const auto& s : w.fx.last.shapes_of<SegmentShape>()) {
      if (s.a.x >= 380 + from && s.a.x <= 380 + to) v.push_back(s.stroke.color);
    }
    return v;
  };
  for (Color32 c : strokes_in(-56, -32)) EXPECT_EQ(c, w.fx.pal.done);    // pin
  for (Color32 c : strokes_in(-141, -117)) EXPECT_EQ(c, w.fx.pal.done);  // reminder
  // The separator: x1 - 87 from y0 + 10 to y0 + 24.
  bool sep = false;
  for (const auto& s : w.fx.last.shapes_of<SegmentShape>()) {
    sep |= s.a == Pos2{380 - 87, 10} && s.b == Pos2{380 - 87, 24};
  }
  EXPECT_TRUE(sep);
}

TEST(TitleRow, DeleteArmsForThreeSecondsThenThePillDeletes) {
  const Pos2 trash{380 - 103, 19};
  {
    // A second click on the trash icon while armed lands on the pill: exactly one delete.
    TitleWindow w;
    w.fx.frame(w.pass);
    w.fx.click(w.pass, trash);
    EXPECT_TRUE(w.fx.cmds().empty());
    w.fx.h.time.advance_ms(300);
    w.fx.frame(w.pass);  // the confirmation starts to grow
    w.fx.h.time.advance_ms(200);
    w.fx.frame(w.pass);
    EXPECT_TRUE(w.fx.shows("Delete?"));
    w.fx.click(w.pass, trash);
    EXPECT_EQ(w.fx.cmds(), (std::vector<UiCmd>{UiCmd::DeleteNote{"n1"}}));
    w.fx.click(w.pass, trash);  // the arm is spent: this click arms again
    EXPECT_TRUE(w.fx.cmds().empty());
  }
  {
    // The pill grown over the reminder button deletes at exactly 3.000 s, not later.
    for (int64_t ms : {3000, 3001}) {
      TitleWindow w;
      Pos2 over_reminder{380 - 129, 19};
      w.fx.frame(w.pass);
      w.fx.click(w.pass, trash);  // armed at the click; 400 ms later:
      w.fx.frame(w.pass);
      w.fx.h.time.advance_ms(200);
      w.fx.frame(w.pass, {PointerMovedEvent{over_reminder}});
      w.fx.h.time.advance_ms(ms - 600);
      w.fx.frame(w.pass, {press(over_reminder, true), press(over_reminder, false)});
      auto cmds = w.fx.cmds();
      if (ms <= 3000) {
        EXPECT_EQ(cmds, (std::vector<UiCmd>{UiCmd::DeleteNote{"n1"}})) << ms;
      } else {
        EXPECT_TRUE(cmds.empty()) << ms;
        EXPECT_FALSE(w.fx.sheet()) << ms;  // the grown pill still covered the reminder button
      }
    }
  }
}

// The window's outer rectangle starts at (480, 290); its content 2 points lower.
void place_window(TitleWindow& w) {
  w.fx.h.ctx.set_viewport_info(viewport_id_for_title(StickerFixture::TITLE),
                               ViewportInfo{Rect::from_min_size({480, 290}, {380, 302}),
                                            Rect::from_min_size({480, 292}, {380, 300})});
}

std::vector<Pos2> window_moves(const TitleWindow& w) {
  std::vector<Pos2> v;
  for (const auto& [vp, c] : w.fx.last.out.commands) {
    if (const auto* o = std::get_if<cmd::OuterPosition>(&c)) v.push_back(o->pos);
  }
  return v;
}

TEST(TitleRow, DraggingTheRowMovesTheWindowWithThePointer) {
  TitleWindow w;
  place_window(w);
  w.pointer_on_screen = Pos2{490, 311};
  w.fx.frame(w.pass);
  // Press on the grip: the anchor is the press minus the window's outer position.
  w.fx.frame(w.pass, {press({10, 19}, true)});
  auto anchor = w.fx.handles.drag_anchors->with([](auto& m) { return m.at("n1"); });
  EXPECT_EQ(anchor.offset, (Vec2{10, 21}));
  EXPECT_TRUE(window_moves(w).empty());  // the pointer has not moved yet
  w.pointer_on_screen = Pos2{530, 320};
  w.fx.frame(w.pass, {PointerMovedEvent{{50, 28}}});
  EXPECT_EQ(window_moves(w), (std::vector<Pos2>{{520, 299}}));
  EXPECT_TRUE(w.fx.last.repaint_requested(viewport_id_for_title(StickerFixture::TITLE)));
  w.fx.frame(w.pass);  // the sampled pointer did not move: no new position
  EXPECT_TRUE(window_moves(w).empty());
  w.fx.frame(w.pass, {press({40, 29}, false)});
  EXPECT_TRUE(w.fx.handles.drag_anchors->with([](auto& m) { return m.empty(); }));
  EXPECT_TRUE(w.fx.cmds().empty());
  EXPECT_FALSE(w.fx.sheet());
}

TEST(TitleRow, APressRightAfterAFastMoveAnchorsOnThePressNotOnAnOldSample) {
  // The sampler still holds where the pointer was before it raced onto the row.
  TitleWindow w;
  place_window(w);
  w.pointer_on_screen = Pos2{900, 700};
  w.fx.frame(w.pass);
  w.fx.frame(w.pass, {press({10, 19}, true)});
  EXPECT_EQ(w.fx.handles.drag_anchors->with([](auto& m) { return m.at("n1").offset; }), (Vec2{10, 21}));
  // The old sample does not throw the window toward where the pointer was.
  w.fx.frame(w.pass, {PointerMovedEvent{{10, 19}}});
  EXPECT_TRUE(window_moves(w).empty());
  // The first fresh sample moves the window by exactly the pointer's travel since the press.
  w.pointer_on_screen = Pos2{505, 318};
  w.fx.frame(w.pass, {PointerMovedEvent{{25, 26}}});
  EXPECT_EQ(window_moves(w), (std::vector<Pos2>{{495, 297}}));
  w.fx.frame(w.pass, {press({25, 26}, false)});
}

TEST(TitleRow, WithoutASampleTheDragAnchorsOnThePressAndTheWindowStays) {
  TitleWindow w;
  place_window(w);
  w.pointer_on_screen.reset();
  w.fx.frame(w.pass);
  w.fx.frame(w.pass, {press({10, 19}, true)});
  auto anchor = w.fx.handles.drag_anchors->with([](auto& m) { return m.at("n1"); });
  EXPECT_EQ(anchor.offset, (Vec2{10, 21}));
  EXPECT_EQ(anchor.last, (Pos2{490, 311}));
  w.fx.frame(w.pass, {PointerMovedEvent{{30, 19}}});
  EXPECT_TRUE(window_moves(w).empty());
  w.fx.frame(w.pass, {press({30, 19}, false)});
}

// Moves that say where they were on the screen are followed to those places, whatever the sampler
// reads: a frame that comes late, with the pointer gone on, moves nothing by itself.
TEST(TitleRow, TheWindowFollowsThePlacesTheMovesThemselvesGive) {
  TitleWindow w;
  place_window(w);
  w.pointer_on_screen = Pos2{490, 311};
  w.fx.frame(w.pass);
  PointerButtonEvent down = press({10, 19}, true);
  down.screen = Pos2{490, 311};
  w.fx.frame(w.pass, {down});
  w.fx.frame(w.pass, {PointerMovedEvent{{30, 29}, Pos2{510, 321}}, PointerMovedEvent{{50, 39}, Pos2{530, 331}}});
  EXPECT_EQ(window_moves(w), (std::vector<Pos2>{{520, 310}}));
  w.pointer_on_screen = Pos2{900, 700};
  w.fx.frame(w.pass);
  EXPECT_TRUE(window_moves(w).empty());
  PointerButtonEvent up = press({50, 39}, false);
  up.screen = Pos2{530, 331};
  w.fx.frame(w.pass, {up});
  EXPECT_TRUE(window_moves(w).empty());
}

// The last moves and the release read in one frame, the sampler not there yet: the window ends
// where the release says the button came up on the screen; a release that does not say falls back
// to the sample, and one that adds nothing moves nothing.
TEST(TitleRow, TheDragEndsWhereTheButtonCameUpOnTheScreen) {
  struct Case {
    const char* name;
    std::optional<Pos2> release_screen;
    Pos2 sample;
    std::vector<Pos2> moves;
  } cases[] = {
      {"the release's place, the sampler behind", Pos2{600, 400}, {530, 320}, {{590, 379}}},
      {"no place in the release: the sample", std::nullopt, {560, 330}, {{550, 309}}},
      {"the release where the window was last moved for", Pos2{530, 320}, {530, 320}, {}},
  };
  for (const auto& c : cases) {
    TitleWindow w;
    place_window(w);
    w.pointer_on_screen = Pos2{490, 311};
    w.fx.frame(w.pass);
    w.fx.frame(w.pass, {press({10, 19}, true)});
    w.pointer_on_screen = Pos2{530, 320};
    w.fx.frame(w.pass, {PointerMovedEvent{{50, 28}}});
    ASSERT_EQ(window_moves(w), (std::vector<Pos2>{{520, 299}})) << c.name;
    w.pointer_on_screen = c.sample;
    PointerButtonEvent up = press({90, 60}, false);
    up.screen = c.release_screen;
    w.fx.frame(w.pass, {PointerMovedEvent{{90, 60}}, up});
    EXPECT_EQ(window_moves(w), c.moves) << c.name;
    EXPECT_TRUE(w.fx.handles.drag_anchors->with([](auto& m) { return m.empty(); })) << c.name;
  }
}

TEST(TitleRow, TitleFieldEditsTheBoardNoteAndMarksItOnlyWhenChanged) {
  TitleWindow w;
  w.fx.frame(w.pass);
  EXPECT_TRUE(w.fx.h.ctx.memory().get<Id>(Id::make("sticky-title-id", "n1")));
  // Running every frame without typing leaves the note alone.
  w.fx.click(w.pass, {150, 19});
  w.fx.frame(w.pass);
  EXPECT_FALSE(w.dirty());
  w.fx.frame(w.pass, {key(Key::End), TextEvent{"s"}});
  EXPECT_EQ(w.board_title(), "Plans");
  EXPECT_TRUE(w.dirty());
  EXPECT_EQ(w.view.title, "Plans");
  EXPECT_TRUE(w.fx.cmds().empty());  // the title goes to the board, not the queue
  // A task marker above U+FFFF counts as one character for the caret.
  w.fx.board->with([](auto& b) { b.dirty.clear(); });
  w.fx.frame(w.pass, {TextEvent{" 📅"}, key(Key::ArrowLeft), key(Key::Backspace)});
  EXPECT_EQ(w.board_title(), "Plans📅");
}

// A title with a reminder's markers is edited without them; they stay at the end of the stored
// title, and a blank typed before them is the user's, not swallowed with them.
TEST(TitleRow, TheFieldEditsTheTitleWithoutItsMarkersAndKeepsThem) {
  TitleWindow w;
  w.fx.board->with([](auto& b) { b.notes_by_id[StickerFixture::ID].title = "Plan \U0001F4C5 2026-12-14 \U0001F501 every week"; });
  w.fx.frame(w.pass);
  w.fx.click(w.pass, {150, 19});
  w.fx.frame(w.pass, {key(Key::End), TextEvent{"s"}});
  EXPECT_EQ(w.board_title(), "Plans \U0001F4C5 2026-12-14 \U0001F501 every week");
  EXPECT_EQ(w.view.title, "Plans");
  w.fx.frame(w.pass, {TextEvent{" "}});
  w.fx.frame(w.pass, {TextEvent{"x"}});
  EXPECT_EQ(w.board_title(), "Plans x \U0001F4C5 2026-12-14 \U0001F501 every week");
  // Only trailing blanks and no marker: nothing is hidden.
  w.fx.board->with([](auto& b) { b.notes_by_id[StickerFixture::ID].title = "Trip "; });
  w.fx.frame(w.pass, {key(Key::End), TextEvent{"!"}});
  EXPECT_EQ(w.board_title(), "Trip !");
}

// The colour dot's tip names it while the colour sheet is closed; with the sheet open, whose
// heading says the same, no tip covers that heading.
TEST(TitleRow, TheColourDotsTipShowsOnlyWhileItsSheetIsClosed) {
  for (bool open : {false, true}) {
    TitleWindow w;
    if (open) w.fx.open(sc::Sheet::Palette);
    w.fx.frame(w.pass, {PointerMovedEvent{{39.5f, 19}}});
    w.fx.frame(w.pass);
    EXPECT_EQ(w.fx.shows(w.fx.labels.tip_color), !open) << (open ? "open" : "closed");
  }
}

TEST(TitleRow, EphemeralTitlesChangeOnScreenOnly) {
  TitleWindow w;
  bkl_ui::state::EphemeralNote e;
  e.note.id = "n1";
  e.note.title = "What's new";
  w.fx.handles.ephemerals->with([&](auto& m) { m["n1"] = e; });
  w.fx.board->with([](auto& b) { b.notes_by_id.clear(); });
  w.fx.frame(w.pass);
  w.fx.click(w.pass, {150, 19});
  w.fx.frame(w.pass, {key(Key::End), TextEvent{"!"}});
  EXPECT_EQ(w.fx.handles.ephemerals->with([](auto& m) { return m["n1"].note.title; }), "What's new!");
  EXPECT_EQ(w.view.title, "What's new!");
  EXPECT_FALSE(w.dirty());
}

TEST(TitleRow, DoneTitlesAreStruckThroughAndNotEditable) {
  TitleWindow w;
  w.fx.frame(w.pass);
  w.view.done = true;
  w.fx.click(w.pass, {150, 19});
  w.fx.frame(w.pass, {TextEvent{"x"}});
  EXPECT_EQ(w.board_title(), "Plan");
  const auto* t = w.fx.text_shape("Plan");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->galley->job.strikethrough);
  EXPECT_EQ(t->color, w.fx.pal.ink_soft);
  EXPECT_FALSE(w.fx.h.ctx.memory().get<Id>(Id::make("sticky-title-id", "n1")));
}

TEST(TitleRow, UnknownNoteKeepsItsButtonsButShowsNoTitle) {
  TitleWindow w;
  w.fx.board->with([](auto& b) { b.notes_by_id.clear(); });
  w.fx.frame(w.pass);
  EXPECT_FALSE(w.fx.shows("Plan"));
  w.fx.click(w.pass, {380 - 18, 19});
  EXPECT_EQ(w.fx.cmds(), (std::vector<UiCmd>{UiCmd::CloseSticker{"n1"}}));
}

TEST(TitleRow, AtTheMinimumWidthTheTitleAreaIsEmptyAndNothingOverlaps) {
  Rect area = sc::title_area(Rect::from_min_size({0, 0}, {180, 38}));
  EXPECT_EQ(area.width(), 0);
  EXPECT_EQ(area.left(), 54);
  EXPECT_FLOAT_EQ(sc::title_area(Rect::from_min_size({0, 0}, {380, 38})).right(), 380 - 173);

  TitleWindow w;
  w.fx.size = {180, 300};
  w.fx.frame(w.pass);
  // No field at all, and typing reaches nothing.
  EXPECT_FALSE(w.fx.h.ctx.memory().get<Id>(Id::make("sticky-title-id", "n1")));
  w.fx.frame(w.pass, {TextEvent{"x"}});
  EXPECT_EQ(w.board_title(), "Plan");
}

}  // namespace
