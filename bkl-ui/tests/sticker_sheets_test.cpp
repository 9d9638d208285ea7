#include <gtest/gtest.h>

#include "bkl_gui_text_field/text_field.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/sticker_sheets/sheet_widgets.hpp"
#include "bkl_ui/sticker_sheets/sheets.hpp"
#include "bkl_ui/sticker_sheets/time_cells.hpp"
#include "sticker_ui_fixture.hpp"

namespace ss = bkl_ui::sticker_sheets;
using namespace sticker_test;
using ss::slot;

namespace {

constexpr Modifiers SHIFT{false, false, true, false};

// ---- Sheet widgets ----

TEST(SheetWidgets, ChipSizesAndColoursByState) {
  StickerFixture fx;
  bool selected = false;
  PaintFn pass = [&](Ui& ui) { ss::chip_btn(ui, "Today", selected); };
  // (5 x 6.5 pt) + 20 wide, 24 high, radius 12; unselected: faint fill, slot-2 border, slot-6 text.
  fx.frame(pass);
  auto rects = fx.last.shapes_of<RectShape>();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].rect, Rect::from_min_size({0, 0}, {52.5f, 24}));
  EXPECT_EQ(rects[0].radius, CornerRadius::same(12));
  EXPECT_EQ(rects[0].fill, slot(4));
  EXPECT_EQ(rects[1].stroke, (Stroke{1, slot(2)}));
  EXPECT_EQ(fx.last.shapes_of<TextShape>()[0].color, slot(6));
  // Hovered for the whole control-fast duration: fill slot 1, text slot 5.
  fx.frame(pass, {PointerMovedEvent{{10, 10}}});
  fx.h.time.advance_ms(200);
  fx.frame(pass);
  EXPECT_EQ(fx.last.shapes_of<RectShape>()[0].fill, slot(1));
  EXPECT_EQ(fx.last.shapes_of<TextShape>()[0].color, slot(5));
  // Selected: accent fill (its hover colour while hovered), no border, slot-14 text either way.
  selected = true;
  fx.frame(pass);
  rects = fx.last.shapes_of<RectShape>();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].fill, slot(18));
  EXPECT_EQ(fx.last.shapes_of<TextShape>()[0].color, slot(14));
}

TEST(SheetWidgets, IconButtonFillsOnlyWithHoverAndSectionRuleFollowsTheText) {
  StickerFixture fx;
  Rect r = Rect::from_min_size({10, 10}, {24, 24});
  Color32 fill = Color32::from_hex(0x102030);
  PaintFn pass = [&](Ui& ui) {
    ss::icon_btn(ui, r, Id::of("x"), Color32::BLACK, Color32::WHITE, fill);
    ui.add_space(40);
    ss::sec_title(ui, "Repeat", Color32::BLACK, Color32::from_hex(0x777777));
  };
  fx.frame(pass);
  EXPECT_TRUE(fx.last.shapes_of<RectShape>().empty());  // at rest: the icon only
  auto segs = fx.last.shapes_of<SegmentShape>();
  ASSERT_FALSE(segs.empty());
  // The rule: 8 pt after "Repeat" (6 x 6 pt) to 14 pt before the right edge, through the text's middle.
  const auto& rule = segs.back();
  EXPECT_EQ(rule.a, (Pos2{14 + 36 + 8, 40 + 2 + 7.5f}));
  EXPECT_EQ(rule.b, (Pos2{380 - 14, 40 + 2 + 7.5f}));
  fx.frame(pass, {PointerMovedEvent{{20, 20}}});
  fx.h.time.advance_ms(200);
  fx.frame(pass);
  auto rects = fx.last.shapes_of<RectShape>();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].fill, fill);
  EXPECT_EQ(rects[0].radius, CornerRadius::same(6));
}

// ---- Time cells ----

TEST(TimeCells, FocusStepAndDigitRules) {
  using F = ss::TimeFocus;
  EXPECT_EQ(ss::tab_focus(F{}, false), (F{true, 1}));
  EXPECT_EQ(ss::tab_focus(F{}, true), (F{true, 0}));
  EXPECT_EQ(ss::tab_focus(F{true, 1}, false), (F{true, 0}));
  EXPECT_EQ(ss::tab_focus(F{true, 0}, true), (F{true, 1}));

  struct Step {
    uint32_t v;
    int step;
    uint32_t max;
    uint32_t want;
  } steps[] = {{23, 1, 23, 0}, {0, -1, 23, 23}, {59, 1, 59, 0}, {55, 10, 59, 5}, {3, -10, 59, 53}, {7, 1, 23, 8}};
  for (const auto& s : steps) EXPECT_EQ(ss::step_wrapped(s.v, s.step, s.max), s.want) << s.v << " " << s.step;

  // "9", "9" in the hour cell: 9, then 23 (clamped); "7", "5" in the minute cell: 7, then 59.
  auto a = ss::type_digit(std::nullopt, 9, 23);
  EXPECT_EQ(a.value, 9u);
  EXPECT_FALSE(a.move_focus);
  auto b = ss::type_digit(a.pending, 9, 23);
  EXPECT_EQ(b.value, 23u);
  EXPECT_TRUE(b.move_focus);
  EXPECT_FALSE(b.pending);
  EXPECT_EQ(ss::type_digit(7u, 5, 59).value, 59u);

  // Only the first character of a text event counts, and only when it is a digit.
  std::vector<InputEvent> evs{TextEvent{"12"}, TextEvent{"a3"}, ImeEvent{ImeKind::Commit, "4"}, TextEvent{""}};
  EXPECT_EQ(ss::typed_digits(evs), (std::vector<uint32_t>{1, 4}));
}

struct TimeRowWindow {
  StickerFixture fx;
  uint32_t hour = 10;
  uint32_t minute = 55;
  std::string field;
  bool with_field = false;
  PaintFn pass = [this](Ui& ui) {
    if (with_field) bkl_gui::text_field::text_edit_singleline(ui, field);
    ss::time_row(ui, StickerFixture::ID, hour, minute);
  };
  // The row's cells: hour at x 0..44, colon 46..56, minute 58..102.
  float top() const { return with_field ? 17.5f + 4 + 3 : 0; }
  Pos2 hour_cell() const { return {10, top() + 14}; }
  Pos2 minute_cell() const { return {68, top() + 14}; }
  ss::TimeFocus focus() {
    return fx.h.ctx.memory().get<ss::TimeFocus>(Id::make("tf-focus", StickerFixture::ID)).value_or(ss::TimeFocus{});
  }
};

TEST(TimeCells, ClickTypeArrowsAndTab) {
  TimeRowWindow w;
  w.fx.frame(w.pass);
  // Tab with nothing focused: the minute cell; Shift+Up there steps by 10 with wrap-around.
  w.fx.frame(w.pass, {key(Key::Tab), key(Key::ArrowUp, SHIFT)});
  EXPECT_EQ(w.focus(), (ss::TimeFocus{true, 1}));
  EXPECT_EQ(w.minute, 5u);
  // Clicking the hour cell focuses it (ring in slot 14); "0", "8" gives 08 and moves on.
  w.fx.click(w.pass, w.hour_cell());
  EXPECT_EQ(w.focus(), (ss::TimeFocus{true, 0}));
  bool ring = false;
  for (const auto& r : w.fx.last.shapes_of<RectShape>()) ring |= r.stroke == Stroke{2, slot(14)};
  EXPECT_TRUE(ring);
  w.fx.frame(w.pass, {TextEvent{"0"}});
  EXPECT_EQ(w.hour, 0u);
  w.fx.frame(w.pass, {TextEvent{"8"}});
  EXPECT_EQ(w.hour, 8u);
  EXPECT_EQ(w.focus(), (ss::TimeFocus{true, 1}));
  // The digit that moved the focus is not typed into the minute cell as well.
  EXPECT_EQ(w.minute, 5u);
  w.fx.frame(w.pass);
  EXPECT_TRUE(w.fx.shows("08"));
  // A pending digit survives a focus move and combines with the next one typed into that cell.
  w.fx.frame(w.pass, {TextEvent{"4"}});
  EXPECT_EQ(w.minute, 4u);
  w.fx.frame(w.pass, {key(Key::Tab), key(Key::ArrowUp)});  // hour 8 -> 9
  EXPECT_EQ(w.hour, 9u);
  w.fx.frame(w.pass, {key(Key::Tab), TextEvent{"5"}});
  EXPECT_EQ(w.minute, 45u);
  // The second digit handed the focus back to the hour cell, which ignores Shift: Up at 23 wraps
  // to 0.
  EXPECT_EQ(w.focus(), (ss::TimeFocus{true, 0}));
  w.hour = 23;
  w.fx.frame(w.pass, {key(Key::ArrowUp, SHIFT)});
  EXPECT_EQ(w.hour, 0u);
}

// Keys typed faster than frames arrive in one frame: every arrow press steps, each with its own
// Shift.
TEST(TimeCells, EveryArrowPressInOneFrameSteps) {
  TimeRowWindow w;
  w.fx.frame(w.pass);
  w.fx.click(w.pass, w.hour_cell());
  w.fx.frame(w.pass, {key(Key::ArrowUp), key(Key::ArrowUp), key(Key::ArrowUp)});
  EXPECT_EQ(w.hour, 13u);
  w.fx.frame(w.pass, {key(Key::ArrowDown), key(Key::ArrowDown), key(Key::ArrowUp)});
  EXPECT_EQ(w.hour, 12u);
  // The minute cell at 55: Shift+Up twice and Up once gives 55 + 21, wrapped to 16.
  w.fx.frame(w.pass, {key(Key::Tab)});
  w.fx.frame(w.pass, {key(Key::ArrowUp, SHIFT), key(Key::ArrowUp), key(Key::ArrowUp, SHIFT)});
  EXPECT_EQ(w.minute, 16u);
}

TEST(TimeCells, ChevronsStepEvenWhenNotShown) {
  TimeRowWindow w;
  w.hour = 0;
  w.fx.frame(w.pass);
  // The hour cell's down chevron, clicked without hovering first: 0 - 1 wraps to 23.
  w.fx.frame(w.pass, {press({34, 22}, true), press({34, 22}, false)});
  EXPECT_EQ(w.hour, 23u);
  EXPECT_EQ(w.minute, 55u);
}

TEST(TimeCells, DigitsAndArrowsGoToAFocusedTextField) {
  TimeRowWindow w;
  w.with_field = true;
  w.fx.frame(w.pass);
  w.fx.click(w.pass, w.minute_cell());
  ASSERT_EQ(w.focus(), (ss::TimeFocus{true, 1}));
  w.fx.click(w.pass, {200, 8});  // into the text field
  w.fx.frame(w.pass, {TextEvent{"3"}, key(Key::ArrowUp)});
  EXPECT_EQ(w.field, "3");
  EXPECT_EQ(w.minute, 55u);
}

// ---- Colour sheet ----

struct PaletteWindow {
  StickerFixture fx;
  sc::StickerView view;
  PaintFn pass = [this](Ui& ui) { ss::palette_sheet(ui, StickerFixture::ID, fx.handles, view, fx.labels, fx.pal); };
  static Pos2 swatch(size_t i) { return {15 + float(i) * 35.666664f + 13, 37 + 13}; }
  // The outline of each swatch, in order.
  std::vector<Stroke> outlines() {
    std::vector<Stroke> v;
    for (const auto& r : fx.last.shapes_of<RectShape>()) {
      if (r.rect.height() == 26 && !r.stroke.is_empty()) v.push_back(r.stroke);
    }
    return v;
  }
};

TEST(ColourSheet, MarksTheCurrentPaperAndPushesTheClickedOne) {
  PaletteWindow w;
  w.fx.open(sc::Sheet::Palette);
  w.fx.frame(w.pass);
  // No colour: the first swatch carries the dark ring and the check mark.
  auto outlines = w.outlines();
  ASSERT_EQ(outlines.size(), 6u);
  EXPECT_EQ(outlines[0], (Stroke{2, Color32::from_hex(0x6F675C)}));
  EXPECT_EQ(outlines[1], (Stroke{1, w.fx.pal.press}));
  auto check = w.fx.last.shapes_of<PathShape>();
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(check[0].stroke, (Stroke{2.5f, Color32::from_hex(0x2B2723)}));
  EXPECT_NEAR(check[0].points[0].x, 15 + 27.666666f / 2 - 6.5f + 20 * 13 / 24.0f, 1e-3);

  struct Case {
    size_t swatch;
    std::optional<std::string> color;
  } cases[] = {{5, "peach"}, {0, std::nullopt}, {1, "mint"}};
  for (const auto& c : cases) {
    w.fx.open(sc::Sheet::Palette);
    w.fx.click(w.pass, PaletteWindow::swatch(c.swatch));
    EXPECT_EQ(w.fx.cmds(), (std::vector<UiCmd>{UiCmd::SetColor{"n1", c.color}})) << c.swatch;
    EXPECT_FALSE(w.fx.sheet());
  }
  // The selected swatch follows the note; clicking it again still pushes.
  w.view.color = "sky";
  w.fx.frame(w.pass);
  EXPECT_EQ(w.outlines()[3].width, 2);
  w.fx.click(w.pass, PaletteWindow::swatch(3));
  EXPECT_EQ(w.fx.cmds(), (std::vector<UiCmd>{UiCmd::SetColor{"n1", "sky"}}));
  // An unknown colour selects nothing.
  w.view.color = "orange";
  w.fx.frame(w.pass);
  for (const auto& s : w.outlines()) EXPECT_EQ(s.width, 1);
}

TEST(ColourSheet, KeepsItsLightSurfaceInEveryTheme) {
  for (const char* th : {"paper", "ink", "cream", "sage"}) {
    bkl_ui::theme::set_current(th);
    PaletteWindow w;
    w.fx.pal = sc::pal_for(std::nullopt);
    w.fx.frame(w.pass);
    auto rects = w.fx.last.shapes_of<RectShape>();
    EXPECT_EQ(rects[0].fill, Color32::from_hex(0xFBF9F4)) << th;
    EXPECT_EQ(rects[1].stroke, (Stroke{1, w.fx.pal.press})) << th;  // the border follows the palette
    EXPECT_EQ(w.fx.text_shape("Paper color")->color, Color32::from_hex(0x2B2723)) << th;
  }
  bkl_ui::theme::set_current("paper");
}

TEST(ColourSheet, HoverDarkensAnUnselectedSwatchsEdge) {
  PaletteWindow w;
  w.fx.frame(w.pass);
  w.fx.frame(w.pass, {PointerMovedEvent{PaletteWindow::swatch(2)}});
  w.fx.h.time.advance_ms(75);
  w.fx.frame(w.pass);
  EXPECT_EQ(w.outlines()[2].color, Color32::lerp(w.fx.pal.press, Color32::from_rgba_premultiplied(15, 13, 12, 87), 0.5f));
  w.fx.h.time.advance_ms(100);
  w.fx.frame(w.pass);
  EXPECT_EQ(w.outlines()[2].color, Color32::from_rgba_premultiplied(15, 13, 12, 87));
}

}  // namespace
