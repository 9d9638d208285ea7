#pragma once
// How a sticker reports its window's size: the sticker's own grip resize, resizes made by the
// window system (a burst that settles into one manual height) and the minimum size, as one pure
// step per frame.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_gui/geometry.hpp"
#include "bkl_gui/time.hpp"
#include "bkl_ui/state/state.hpp"

namespace bkl_ui::sticker_chrome {

using bkl_gui::Instant;
using bkl_gui::Vec2;

inline constexpr float MIN_W = 180.0f;
inline constexpr float MIN_H = 160.0f;
inline constexpr float LEAST_CHANGE = 0.5f;
inline constexpr float MAX_READBACK = 4096.0f;
inline constexpr auto GRIP_INFLIGHT = std::chrono::milliseconds(600);
inline constexpr auto BURST_WINDOW = std::chrono::milliseconds(700);
inline constexpr auto BURST_MAX_AGE = std::chrono::seconds(2);

// A resize made by the window system that is under way.
struct OsResizeBurst {
  Instant start{};
  Instant deadline{};  // start + 700 ms, fixed for the whole burst
  float last_os_h{0};
  bool operator==(const OsResizeBurst&) const = default;
};

enum class BurstMode { Wait, Abort, Settle };
// Decided before the size is read.
BurstMode burst_mode(const std::optional<OsResizeBurst>& burst, bool os_live_resize, Instant now);

struct ResizeInput {
  std::string id{};
  std::optional<Vec2> inner{};  // the window's inner size as read back; none when unknown
  Vec2 stored{};                // the size the shell stores
  std::optional<float> floor{}; // the manual height floor
  bool os_live_resize{false};
  bool own_inflight{false};     // the grip drag is in flight
  std::optional<OsResizeBurst> burst{};
  Instant now{};
};

struct ResizeOutcome {
  std::vector<state::UiCmd> cmds{};
  std::optional<Vec2> inner_size_cmd{};  // the window is resized to this
  std::optional<OsResizeBurst> burst{};  // what to keep for the next frame
  std::vector<std::string> probe_lines{};
};

// One frame of the size read-back. A change in both directions is reported as one SetSize, so
// a diagonal resize keeps its new width.
ResizeOutcome resize_step(const ResizeInput& in);

// The position is reported when it moved by more than 0.5 pt outside a spring flight.
bool position_reported(std::optional<bkl_gui::Pos2> outer_top_left, bkl_gui::Pos2 stored, bool in_flight);

// The size a grip drag gives: the start size plus the pointer's travel, at least 180 x 160.
Vec2 grip_drag_size(Vec2 size0, bkl_gui::Pos2 p0, bkl_gui::Pos2 pointer);
// The manual height a grip drag lands on.
float grip_drag_floor(Vec2 size0, bkl_gui::Pos2 p0, bkl_gui::Pos2 pointer);

}  // namespace bkl_ui::sticker_chrome
