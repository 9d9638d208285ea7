/*
 * Tests the editor's formatting toolbar: how it builds its sixteen views, splits them into two
 * rows below the one-row width and joins them again, where frames and buttons land, how clicks are
 * hit-tested, how buttons are painted per state, and how icons fall back. Each test builds a
 * toolbar inside a 400 x 300 parent through Fixture and lays it out with apply_geometry. The row
 * state lives in the fixture and is handed to every layout call, so row changes only carry over
 * within one fixture.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "bkl_platform_mac/ntv/toolbar.hpp"
#include "bkl_platform_mac/ntv/toolbar_icons.hpp"
#include "support.hpp"

using namespace bkl_platform_mac::ntv;
using namespace bkl_platform_mac::ntv::toolbar;
using bkl_sys::Point;
using bkl_sys::Rect;
using bkl_sys::View;

namespace {

using test::THEME;

// Maps every arranged view to its identifier, writing "|" for a view without one. The tests treat
// such views as separators, so the result compares directly with TOOLBAR_IDS.
std::vector<std::string> ids(const View* stack) {
  std::vector<std::string> out;
  for (const auto& v : stack->stack.arranged) out.push_back(v->identifier.empty() ? "|" : v->identifier);
  return out;
}

// rows is passed by reference to apply_geometry on every width call. It is false until a width
// below the one-row width switches the toolbar to two rows.
struct Fixture {
  bkl_sys::ViewPtr parent = bkl_sys::make_view(Rect{0, 0, 400, 300}, true);
  bkl_sys::ViewPtr tb;
  bool rows = false;
  explicit Fixture(const IconSource& icons = builtin_icons()) { tb = build_toolbar(*parent, THEME, icons); }
  View* top() { return tb_stacks(*tb).first; }
  View* bottom() { return tb_stacks(*tb).second; }
  void width(double w) { apply_geometry(*tb, Point{0, 0}, w, rows); }
};

// Sixteen views, six of them separators. When split, the top row keeps the first ten (through "h")
// and the bottom row starts at the separator before "ul".
const std::vector<std::string> TOOLBAR_IDS = {"undo", "|", "redo", "|", "bold", "italic", "strikeThrough", "|",
                                      "code", "h",    "|",    "ul", "ck",   "|",      "bq",            "hr"};

}  // namespace

TEST(NtvToolbar, BuildsSixteenViewsInOrder) {
  Fixture f;
  EXPECT_TRUE(f.tb->hidden);
  EXPECT_EQ(f.tb->superview, f.parent.get());
  ASSERT_TRUE(f.top() && f.bottom());
  EXPECT_EQ(ids(f.top()), TOOLBAR_IDS);
  EXPECT_TRUE(f.bottom()->stack.arranged.empty());
  for (const auto& v : f.top()->stack.arranged) {
    if (v->identifier.empty()) {
      // A separator is 9 x 14 with a one-point line at x 4, its middle.
      EXPECT_EQ(v->frame.size(), (bkl_sys::Size{9, 14}));
      ASSERT_EQ(v->subviews.size(), 1u);
      EXPECT_EQ(v->subviews[0]->frame, (Rect{4, 0, 1, 14}));
      EXPECT_EQ(v->subviews[0]->layer_background, THEME[7]);
    } else {
      EXPECT_EQ(v->kind, bkl_sys::ViewKind::Button);
      EXPECT_EQ(v->frame.size(), (bkl_sys::Size{26, 24}));
      EXPECT_EQ(v->corner_radius, 6);
      EXPECT_EQ(v->button.content_tint, THEME[1]);
      EXPECT_FALSE(v->button.bordered);
      EXPECT_FALSE(v->button.icon_id.empty());
    }
  }
  // Stack set-up and the hairline in colour 6.
  EXPECT_EQ(f.top()->stack.spacing, 2);
  EXPECT_EQ(f.top()->stack.edge_insets, (bkl_sys::EdgeInsets{4, 8, 4, 8}));
  EXPECT_EQ(f.tb->subviews.at(0)->layer_background, THEME[6]);
  // Every symbol of the table is in the built-in set.
  for (const ButtonSpec& b : BUTTONS) EXPECT_NE(icon_named(b.symbol), nullptr) << b.symbol;
}

TEST(NtvToolbar, RowsSplitAndJoinInOrder) {
  Fixture f;
  f.width(400);
  EXPECT_FALSE(f.rows);
  EXPECT_EQ(ids(f.top()), TOOLBAR_IDS);
  f.width(300);
  EXPECT_TRUE(f.rows);
  EXPECT_EQ(ids(f.top()), (std::vector<std::string>(TOOLBAR_IDS.begin(), TOOLBAR_IDS.begin() + 10)));
  EXPECT_EQ(ids(f.bottom()), (std::vector<std::string>{"|", "ul", "ck", "|", "bq", "hr"}));
  EXPECT_FALSE(f.bottom()->hidden);
  f.width(320);  // the same state again moves nothing
  EXPECT_EQ(ids(f.bottom()).size(), 6u);
  EXPECT_EQ(ids(f.top()).size(), 10u);
  f.width(400);
  EXPECT_FALSE(f.rows);
  EXPECT_EQ(ids(f.top()), TOOLBAR_IDS);
  EXPECT_TRUE(f.bottom()->stack.arranged.empty());
  EXPECT_TRUE(f.bottom()->hidden);
  // A missing stack is left alone.
  bool flag = false;
  tb_sync_rows(f.top(), nullptr, true, flag);
  EXPECT_FALSE(flag);
  EXPECT_EQ(ids(f.top()), TOOLBAR_IDS);
}

// One row takes 377 points; the toolbar keeps two rows until every button fits in one.
TEST(NtvToolbar, GeometryAndTheOneRowWidth) {
  EXPECT_EQ(one_row_width(), 377);
  // Two rows are wanted only strictly below 377: 376 still splits and 377 fits in one row.
  for (auto [w, two] : std::vector<std::pair<double, bool>>{{180, true}, {369, true}, {370, true}, {376, true}, {377, false}, {600, false}}) {
    EXPECT_EQ(wants_two_rows(w), two) << w;
  }
  Geometry one = geometry_for(400);
  // The 1-point hairline sits at y 0 and rows are 32 high. One row gives 32 + 1 = 33. Two rows
  // give 2 * 32 + 1 = 65, with the top row at y 33 above the bottom row at y 1.
  EXPECT_EQ(one.height, 33);
  EXPECT_EQ(one.top, (Rect{0, 1, 400, 32}));
  Geometry two = geometry_for(300);
  EXPECT_EQ(two.height, 65);
  EXPECT_EQ(two.top, (Rect{0, 33, 300, 32}));
  EXPECT_EQ(two.bottom, (Rect{0, 1, 300, 32}));

  Fixture f;
  f.width(400);
  EXPECT_EQ(f.tb->frame, (Rect{0, 0, 400, 33}));
  EXPECT_EQ(f.tb->subviews.at(0)->frame, (Rect{0, 0, 400, 1}));
  std::vector<double> xs;
  for (const auto& v : f.top()->stack.arranged) {
    xs.push_back(v->frame.x);
    if (!v->identifier.empty()) {
      EXPECT_EQ(v->frame.y, 4);  // (32 - 24) / 2
    }
  }
  // The left inset is 8, buttons are 26 wide, separators 9, and spacing is 2. So undo is at 8, the
  // separator at 8 + 26 + 2 = 36, redo at 36 + 9 + 2 = 47, and so on. hr at 343 ends at 369, and
  // the right inset of 8 makes 377, the one-row width.
  EXPECT_EQ(xs, (std::vector<double>{8, 36, 47, 75, 86, 114, 142, 170, 181, 209, 237, 248, 276, 304, 315, 343}));
  EXPECT_FALSE(f.top()->stack.arranged.back()->clipped);
}

TEST(NtvToolbar, HitTesting) {
  Fixture f;
  f.width(400);
  // Row at y 1..33 of the toolbar; buttons 4 points above the row's bottom edge: y 5..29.
  struct Case {
    Point p;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {{8, 5}, "undo"},      {{34, 29}, "undo"},  {{20, 17}, "undo"},  {{35, 17}, std::nullopt},
      {{40, 17}, std::nullopt}, {{4, 17}, std::nullopt}, {{20, 3}, std::nullopt}, {{20, 31}, std::nullopt},
      {{47, 5}, "redo"},     {{369, 17}, "hr"},   {{372, 17}, std::nullopt},
  };
  // Undo covers x 8..34 and y 5..29 with both ends hit. x 35 falls in the spacing, x 4 in the
  // inset, and x 372 lies past hr's end at 369.
  for (const Case& c : cases) EXPECT_EQ(tb_button_at(*f.tb, c.p), c.id) << c.p.x << "," << c.p.y;

  f.width(300);
  // Second row at y 1..33, first row above it.
  EXPECT_EQ(tb_button_at(*f.tb, Point{20, 37}), "undo");
  // The bottom row opens with a separator at x 8..17, so x 12 hits no button. ul follows at x
  // 19..45.
  EXPECT_EQ(tb_button_at(*f.tb, Point{12, 17}), std::nullopt);  // the separator that opens the row
  EXPECT_EQ(tb_button_at(*f.tb, Point{30, 17}), "ul");

  // A row too narrow for a button hides it from clicks as well as from sight.
  f.tb->frame.width = 360;
  f.bottom()->frame = Rect{};
  tb_sync_rows(f.top(), f.bottom(), false, f.rows);
  f.top()->frame = Rect{0, 1, 360, 32};
  tb_clamp_rows(*f.tb);
  EXPECT_TRUE(f.top()->stack.arranged.back()->clipped);
  EXPECT_EQ(tb_button_at(*f.tb, Point{350, 17}), std::nullopt);
}

TEST(NtvToolbar, ButtonStates) {
  Fixture f;
  View* bold = bkl_sys::find_by_identifier(*f.tb, "bold");
  ASSERT_NE(bold, nullptr);
  // Hovered paints slot 9 behind a tint of slot 0, and Active paints slot 4 behind slot 3. Normal
  // clears the background and restores the build-time tint, slot 1.
  tb_btn_paint(*f.tb, "bold", THEME, PaintState::Hovered);
  EXPECT_EQ(bold->layer_background, THEME[9]);
  EXPECT_EQ(bold->button.content_tint, THEME[0]);
  tb_btn_paint(*f.tb, "bold", THEME, PaintState::Active);
  EXPECT_EQ(bold->layer_background, THEME[4]);
  EXPECT_EQ(bold->button.content_tint, THEME[3]);
  tb_btn_paint(*f.tb, "bold", THEME, PaintState::Normal);
  EXPECT_EQ(bold->layer_background, std::nullopt);
  EXPECT_EQ(bold->button.content_tint, THEME[1]);
  tb_btn_paint(*f.tb, "nope", THEME, PaintState::Active);  // nothing to paint
  // Buttons of the second row are found as well.
  f.width(300);
  tb_btn_paint(*f.tb, "hr", THEME, PaintState::Hovered);
  EXPECT_EQ(bkl_sys::find_by_identifier(*f.tb, "hr")->layer_background, THEME[9]);
}

TEST(NtvToolbar, IconFallbacks) {
  // Reports every built-in icon as present except "checklist".
  IconSource no_checklist = [](std::string_view name) { return name != "checklist" && icon_named(name); };
  // choose_icon tries the symbol, then the fallback, adding one warning per miss. A throwing
  // source adds its message to the warning and moves on to the fallback. When both names miss, no
  // icon is chosen and two warnings remain.
  IconChoice c = choose_icon("checklist", "checkmark.square", no_checklist);
  EXPECT_EQ(c.icon, "checkmark.square");
  EXPECT_EQ(c.warnings, std::vector<std::string>{"[ntv] symbol miss checklist"});

  IconSource throwing = [](std::string_view name) -> bool {
    if (name == "bold") throw std::runtime_error("boom");
    return true;
  };
  c = choose_icon("bold", "b", throwing);
  EXPECT_EQ(c.icon, "b");
  EXPECT_EQ(c.warnings, std::vector<std::string>{"[ntv] symbol throw bold boom"});

  c = choose_icon("x", "y", [](std::string_view) { return false; });
  EXPECT_EQ(c.icon, std::nullopt);
  EXPECT_EQ(c.warnings, (std::vector<std::string>{"[ntv] symbol miss x", "[ntv] symbol miss y"}));

  // The button takes the fallback; one without any icon still exists and works.
  Fixture f(no_checklist);
  EXPECT_EQ(bkl_sys::find_by_identifier(*f.tb, "ck")->button.icon_id, "checkmark.square");
  // A source with no icons at all still yields all sixteen buttons, and they can still be hit.
  Fixture none([](std::string_view) { return false; });
  EXPECT_EQ(ids(none.top()), TOOLBAR_IDS);
  none.width(400);
  EXPECT_EQ(tb_button_at(*none.tb, Point{20, 17}), "undo");
}
