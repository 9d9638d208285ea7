#pragma once
// Native window options, the commands that change a live window, and what the toolkit knows of
// a window. Options are re-registered every frame; diff() yields only what changed.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bkl_gui/geometry.hpp"
#include "bkl_gui/id.hpp"
#include "bkl_gui/time.hpp"

namespace bkl_gui {

enum class WindowLevel { Normal, AlwaysOnTop };

// Every option is optional: an unset option leaves the toolkit's default (at creation) or the
// window's current state (afterwards).
struct ViewportOptions {
  std::string title{};
  std::optional<Pos2> position{};  // outer top-left, points
  std::optional<Vec2> inner_size{};
  std::optional<Vec2> min_inner_size{};
  std::optional<bool> transparent{};
  std::optional<bool> decorations{};
  std::optional<bool> taskbar{};
  std::optional<WindowLevel> window_level{};
  // Take the keyboard focus when shown. Unset counts as off: on a desktop shared with other
  // programs a window takes the keyboard only when asked to (the user opened it).
  std::optional<bool> active{};
  std::optional<bool> visible{};
  std::optional<bool> resizable{};
  // Off: the window manager offers the user no move or resize of its own (its gestures, the
  // frame's edges, maximizing), for a window whose place and size the program keeps; read when
  // the window is made.
  std::optional<bool> user_placeable{};

  bool operator==(const ViewportOptions&) const = default;
};

namespace cmd {
struct Title {
  std::string title{};
  bool operator==(const Title&) const = default;
};
struct OuterPosition {
  Pos2 pos{};
  bool operator==(const OuterPosition&) const = default;
};
struct InnerSize {
  Vec2 size{};
  bool operator==(const InnerSize&) const = default;
};
struct MinInnerSize {
  Vec2 size{};
  bool operator==(const MinInnerSize&) const = default;
};
// The native window must be created anew: its visual depends on transparency.
struct Transparent {
  bool on{false};
  bool operator==(const Transparent&) const = default;
};
struct Decorations {
  bool on{true};
  bool operator==(const Decorations&) const = default;
};
struct Taskbar {
  bool on{true};
  bool operator==(const Taskbar&) const = default;
};
struct Level {
  WindowLevel level{WindowLevel::Normal};
  bool operator==(const Level&) const = default;
};
struct Visible {
  bool on{true};
  bool operator==(const Visible&) const = default;
};
struct Resizable {
  bool on{true};
  bool operator==(const Resizable&) const = default;
};
// Raise the window and give it the keyboard focus.
struct Focus {
  bool operator==(const Focus&) const = default;
};
// Whole-window opacity (0 to 1), shown where a compositor runs.
struct Opacity {
  float alpha{1.0f};
  bool operator==(const Opacity&) const = default;
};
}  // namespace cmd

using ViewportCommand = std::variant<cmd::Title, cmd::OuterPosition, cmd::InnerSize, cmd::MinInnerSize,
                                     cmd::Transparent, cmd::Decorations, cmd::Taskbar, cmd::Level, cmd::Visible,
                                     cmd::Resizable, cmd::Focus, cmd::Opacity>;

// The commands that turn a window registered with prev into one registered with next. Options
// unset in next change nothing; `active` only matters when a window is created.
std::vector<ViewportCommand> diff(const ViewportOptions& prev, const ViewportOptions& next);

// A registered position reaches a window only while nothing else moves it: not during a drag,
// and not within this grace after a pass moved the window itself (the registration lags that
// move by a frame and would pull the window back a step).
inline constexpr Duration POSITION_COMMAND_GRACE = std::chrono::milliseconds(300);
bool registered_position_applies(bool dragging, std::optional<Instant> last_position_command, Instant now);

// What the toolkit knows of a native window; fields are absent until the window system told.
struct ViewportInfo {
  std::optional<Rect> outer_rect{};
  std::optional<Rect> inner_rect{};
  std::optional<bool> focused{};
  float pixels_per_point{1.0f};
  std::optional<Vec2> monitor_size{};
  bool minimized{false};
  // The window really shows per-pixel alpha (a compositor runs); otherwise translucent paint
  // lands on black and passes should paint opaque.
  bool transparent{false};
  bool operator==(const ViewportInfo&) const = default;
};

}  // namespace bkl_gui
