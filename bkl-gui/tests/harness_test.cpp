#include <gtest/gtest.h>

#include "bkl_gui/harness.hpp"

namespace bkl_gui {
namespace {

// A small window: a heading label, a button that counts clicks, and a truncated label.
struct CounterWindow {
  int clicks = 0;
  void pass(Ui& ui) {
    ui.spacing_mut().item_spacing = {8, 6};
    ui.label(RichText{"Count " + std::to_string(clicks), 18.0f});
    if (ui.button("Add").clicked) ++clicks;
    ui.horizontal([&](Ui& row) {
      row.label("left");
      row.label(RichText{"right", {}, {}, Color32::from_hex(0xAA0000)});
    });
    ui.label(RichText{"a very long label that cannot fit"}, LabelOptions{true});
  }
};

TEST(HeadlessHarness, ButtonAndLabelWindowShapes) {
  HeadlessHarness h;
  CounterWindow win;
  auto pass = [&](Ui& ui) { win.pass(ui); };
  auto f = h.run("counter", {}, pass, {120, 200});

  EXPECT_EQ(f.texts(), (std::vector<std::string>{"Count 0", "Add", "left", "right", "a very long labe\u2026"}));
  auto texts = f.shapes_of<TextShape>();
  // Heading at the top-left, 18 pt: 7 glyphs x 9.
  EXPECT_EQ(texts[0].pos, (Pos2{0, 0}));
  EXPECT_FLOAT_EQ(texts[0].galley->size.x, 63);
  // The button: 3 x 7 wide text + 2 x 4 padding, 17.5 + 2 x 1 high, below the heading's
  // 22.5 pt row and 6 pt spacing.
  auto rects = f.shapes_of<RectShape>();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].rect, Rect::from_min_size({0, 28.5f}, {29, 19.5f}));
  EXPECT_EQ(rects[0].fill, h.ctx.style().visuals.widgets.inactive.weak_bg_fill);
  // The button's text is centred in it.
  EXPECT_EQ(texts[1].pos, (Pos2{4, 29.5f}));
  // The row places "right" after "left" and the spacing.
  EXPECT_FLOAT_EQ(texts[3].pos.x, 28 + 8);
  EXPECT_EQ(texts[3].color, Color32::from_hex(0xAA0000));
  // The cut label fits the window width.
  EXPECT_LE(texts[4].galley->size.x, 120);

  // Hovering the button changes its look and the cursor; clicking it counts once.
  h.run("counter", {PointerMovedEvent{{10, 35}}}, pass);
  f = h.run("counter", {}, pass);
  EXPECT_EQ(f.shapes_of<RectShape>()[0].fill, h.ctx.style().visuals.widgets.hovered.weak_bg_fill);
  EXPECT_EQ(f.out.cursor, CursorIcon::PointingHand);
  h.run("counter", {PointerButtonEvent{{10, 35}, PointerButton::Primary, true, {}}}, pass);
  f = h.run("counter", {PointerButtonEvent{{10, 35}, PointerButton::Primary, false, {}}}, pass);
  EXPECT_EQ(win.clicks, 1);
  f = h.run("counter", {}, pass);
  EXPECT_EQ(f.texts()[0], "Count 1");
}

TEST(HeadlessHarness, TooltipOfTruncatedLabelShowsFullTextOnTop) {
  HeadlessHarness h;
  auto pass = [&](Ui& ui) {
    ui.label(RichText{"a very long label that cannot fit"}, LabelOptions{true});
    ui.label("after");
  };
  h.run("w", {PointerMovedEvent{{5, 5}}}, pass, {60, 100});
  auto f = h.run("w", {}, pass, {60, 100});
  auto texts = f.texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts.back(), "a very long label that cannot fit");  // the tooltip paints last
  EXPECT_EQ(f.out.shapes.back().layer, Layer::Tooltip);
  // Tooltips stay inside the window.
  for (const auto& t : f.shapes_of<TextShape>()) EXPECT_GE(t.pos.x, 0);
}

TEST(HeadlessHarness, FrameAndScrollAreaLayout) {
  HeadlessHarness h;
  Vec2 content{};
  Rect framed{};
  auto pass = [&](Ui& ui) {
    ui.spacing_mut().item_spacing = {0, 0};
    framed = ui.frame(Frame{Margin::same(5), Color32::WHITE, {}, CornerRadius::same(4)},
                      [](Ui& in) { in.allocate_space({50, 10}); });
    content = ui.scroll_vertical(Id::of("list"), 30, [](Ui& in) {
      for (int i = 0; i < 5; ++i) in.label("row " + std::to_string(i));
    });
  };
  auto f = h.run("w", {}, pass);
  EXPECT_EQ(framed, Rect::from_min_size({0, 0}, {60, 20}));
  // The frame's fill is painted beneath its content.
  EXPECT_EQ(std::get<RectShape>(f.out.shapes[0].shape).rect, framed);
  EXPECT_FLOAT_EQ(content.y, 5 * 17.5f);
  // Rows below the 30 pt view are clipped away; the wheel scrolls them in.
  EXPECT_EQ(f.texts(), (std::vector<std::string>{"row 0", "row 1"}));
  h.run("w", {PointerMovedEvent{{10, 30}}, WheelEvent{{0, -40}, {}}}, pass);
  f = h.run("w", {}, pass);
  EXPECT_EQ(f.texts().front(), "row 2");
}

}  // namespace
}  // namespace bkl_gui

namespace bkl_gui {
namespace {

// Child areas at a rectangle (which leave the parent's cursor alone) centre their items vertically in a row; wrapped rows break when
// the next item would pass the right edge.
TEST(UiLayout, ChildAreaRowsAndWrapping) {
  HeadlessHarness h;
  std::vector<Rect> placed;
  h.run("w", {}, [&](Ui& ui) {
    ui.spacing_mut().item_spacing = {4, 2};
    ui.child(Rect::from_min_max({100, 10}, {200, 38}), Layout::left_to_right(true), [&](Ui& c) {
      placed.push_back(c.allocate_space({20, 10}));
      placed.push_back(c.allocate_space({30, 28}));
    });
    ui.horizontal_wrapped([&](Ui& c) {
      for (int i = 0; i < 5; ++i) placed.push_back(c.allocate_space({150, 10}));
    });
    placed.push_back(ui.allocate_space({10, 10}));
  });
  ASSERT_EQ(placed.size(), 8u);
  EXPECT_EQ(placed[0], Rect::from_min_size({100, 19}, {20, 10}));
  EXPECT_EQ(placed[1], Rect::from_min_size({124, 10}, {30, 28}));
  // The 400 pt window takes two 150 pt items per row.
  EXPECT_EQ(placed[2].min, (Pos2{0, 0}));
  EXPECT_EQ(placed[3].min, (Pos2{154, 0}));
  EXPECT_EQ(placed[4].min, (Pos2{0, 12}));
  EXPECT_EQ(placed[6].min, (Pos2{0, 24}));
  // The parent continues below the wrapped rows.
  EXPECT_EQ(placed[7].min, (Pos2{0, 36}));
}

}  // namespace
}  // namespace bkl_gui
