#pragma once
// The formatting toolbar: eleven icon buttons with separators in a strip at the edge of the
// editor, split into two rows when the editor is narrow. The buttons have no actions of their
// own: the editor's monitors hit-test the strip and paint the buttons' looks, and the session
// runs the command named by the button's identifier.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bkl_platform_mac/ntv/theme.hpp"
#include "bkl_sys/view/view.hpp"

namespace bkl_platform_mac::ntv::toolbar {

struct ButtonSpec {
  std::string_view id;
  std::string_view symbol;
  std::string_view fallback;
  bool separator_before;
};

// In display order.
inline constexpr std::array<ButtonSpec, 11> BUTTONS{{
    {"undo", "arrow.uturn.backward", "arrow.counterclockwise", false},
    {"redo", "arrow.uturn.forward", "arrow.clockwise", true},
    {"bold", "bold", "b", true},
    {"italic", "italic", "textformat.italic", false},
    {"strikeThrough", "strikethrough", "textformat.strikethrough", false},
    {"code", "chevron.left.forwardslash.chevron.right", "chevron.left.slash.chevron.right", true},
    {"h", "textformat.size", "textformat", false},
    {"ul", "list.bullet", "circle.grid.cross", true},
    {"ck", "checklist", "checkmark.square", false},
    {"bq", "text.quote", "quote.opening", true},
    {"hr", "minus", "line.diagonal", false},
}};

inline constexpr std::string_view TOP_STACK = "tb-top";
inline constexpr std::string_view BOTTOM_STACK = "tb-bottom";
inline constexpr bkl_sys::Size BUTTON_SIZE{26, 24};
inline constexpr bkl_sys::Size SEPARATOR_SIZE{9, 14};
inline constexpr double STACK_SPACING = 2;
inline constexpr bkl_sys::EdgeInsets STACK_INSETS{4, 8, 4, 8};
inline constexpr double BUTTON_CORNER_RADIUS = 6;
// Arranged views from this index on move to the second row.
inline constexpr size_t SECOND_ROW_FROM = 10;
inline constexpr double ROW_HEIGHT = 32;
// The editor width below which the session's layout has always wanted two rows.
inline constexpr double TWO_ROW_WIDTH = 370;

enum class PaintState : uint8_t { Normal = 0, Hovered = 1, Active = 2 };

// Which icons exist; may throw, which costs only that icon.
using IconSource = std::function<bool(std::string_view name)>;
// The built-in icon set (see toolbar_icons).
IconSource builtin_icons();

struct IconChoice {
  std::optional<std::string> icon{};  // the first name the source has
  std::vector<std::string> warnings{};  // one line per failed attempt
};
// Tries the symbol, then the fallback.
IconChoice choose_icon(std::string_view symbol, std::string_view fallback, const IconSource& icons);

// Width and height a view is fixed to; collected while building and applied together.
struct SizeConstraint {
  bkl_sys::View* view{nullptr};
  double width{0};
  double height{0};
};
void fix_size(bkl_sys::View& view, std::vector<SizeConstraint>& out, double width, double height);
void activate(const std::vector<SizeConstraint>& constraints);

// The hidden toolbar view, added to `parent`: the hairline, "tb-top" holding every separator and
// button, and an empty "tb-bottom". Icon warnings go to standard error and the diagnostic log.
bkl_sys::ViewPtr build_toolbar(bkl_sys::View& parent, const NtvTheme& theme, const IconSource& icons = builtin_icons());
bkl_sys::ViewPtr new_stack(std::string_view identifier);
// ("tb-top", "tb-bottom") among the toolbar's subviews; the last one found wins.
std::pair<bkl_sys::View*, bkl_sys::View*> tb_stacks(bkl_sys::View& toolbar);
// Moves views between the rows when `two_rows` differs from `rows_flag`, and updates the flag.
void tb_sync_rows(bkl_sys::View* top, bkl_sys::View* bottom, bool two_rows, bool& rows_flag);
// Lays the stacks out and centres every button vertically in its row.
void tb_clamp_rows(bkl_sys::View& toolbar);
// The identifier of the button under a point in the toolbar's coordinates, edges included.
std::optional<std::string> tb_button_at(bkl_sys::View& toolbar, bkl_sys::Point p);
// Background and tint of a button for a state; an unknown identifier paints nothing.
void tb_btn_paint(bkl_sys::View& toolbar, std::string_view id, const NtvTheme& theme, PaintState state);

// Width one row of every view needs: insets, buttons, separators and the spacing between them.
double one_row_width();
// Two rows below 370 points, and wherever one row would not show every button.
bool wants_two_rows(double editor_width);

// Prints the toolbar's geometry ("[ntv] tbgeom" lines): its size and frame, each stack, each
// arranged view and each separator's bar.
void tb_geom_dump(bkl_sys::View& toolbar);
// The centre of the top row's button with this identifier, in window coordinates.
std::optional<bkl_sys::Point> tb_button_center_in_window(bkl_sys::View& toolbar, std::string_view id);

// Frames the session's layout gives the toolbar for an editor of width W (toolbar coordinates,
// origin at the bottom left).
struct Geometry {
  bool two_rows{false};
  double height{33};
  bkl_sys::Rect top{};
  bkl_sys::Rect bottom{};
};
Geometry geometry_for(double editor_width);
// Sets the toolbar's frame at `origin` for width W, the stacks' frames, the hairline's width, the
// rows and the button positions: everything the layout changes on a resize.
void apply_geometry(bkl_sys::View& toolbar, bkl_sys::Point origin, double editor_width, bool& rows_flag);

}  // namespace bkl_platform_mac::ntv::toolbar
