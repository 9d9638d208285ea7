#pragma once
// The edge panel: a window titled "bkl-edgeboard" that sits as a 4-point strip at the right edge
// of the screen and slides open to 340 x 460 when the pointer reaches that edge. `Edge` decides
// once per frame whether the panel opens, collapses, has finished a slide or stays as it is.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "bkl_gui/time.hpp"
#include "bkl_gui/viewport.hpp"

namespace bkl_ui::edge_board {

using bkl_gui::Instant;

inline constexpr std::string_view TITLE = "bkl-edgeboard";
inline constexpr float OPEN_W = 340;
inline constexpr float OPEN_H = 460;
inline constexpr float STRIP_W = 4;
inline constexpr auto AWAY_DELAY = std::chrono::milliseconds(300);

// The slide duration in milliseconds (0 with reduced motion).
inline std::atomic<uint64_t> PANEL_DUR_MS{300};
// Set by the board window while the pointer is over it; counts as hovering.
inline std::atomic<bool> CURSOR_ON_BOARD{false};
// Set by the board window when Escape is pressed outside its text fields: a panel held open by a
// "show board" request may collapse again.
inline std::atomic<bool> DISMISS_ASKED{false};

void set_panel_slide_duration(std::chrono::nanoseconds d);

// x, y from the top, width, height in points.
struct MonitorRect {
  float x{0}, y{0}, width{0}, height{0};
  bool operator==(const MonitorRect&) const = default;
};

enum class EdgePhase : uint8_t { Closing = 0, Opening = 1, Settled = 2 };

struct EdgeInput {
  // The screen whose right-edge hot strip the pointer is on.
  std::optional<MonitorRect> monitor{};
  bool forced{false};
  bool at_edge{false};
  // A board input is active (search text, new-list name, rename).
  bool keep_open{false};
  // A toast shows on the board: the panel opens for it and stays open while it shows.
  bool toast{false};
  // The primary display's usable area, used where no screen was hit; the fixed positions hold
  // only when this is unknown too.
  std::optional<MonitorRect> primary{};
  // Where the pointer is, read from the display server (points from the top left); none when
  // unknown.
  std::optional<bkl_gui::Pos2> pointer{};
};

struct EdgeAction {
  enum Kind : uint8_t { Show = 0, Collapse = 1, SlideDone = 2, Idle = 3 };
  Kind kind{Idle};
  bkl_gui::Pos2 pos{};
  bkl_gui::Vec2 size{};
  bool operator==(const EdgeAction&) const = default;
};

struct Edge {
  std::optional<Instant> phase_since{};
  std::optional<Instant> away_since{};
  std::optional<MonitorRect> monitor{};
  bool open{false};
  EdgePhase phase{EdgePhase::Settled};
  // Opened on request (status menu, hotkey, start-up): stays open until the pointer has been on
  // the panel, or Escape was pressed on it.
  bool held{false};

  EdgeAction poll(Instant now, const EdgeInput& input);
  // Asks the panel to open and stay open until the pointer has entered and left it.
  void hold_open() { held = true; }
  // The window description for this frame.
  bkl_gui::ViewportOptions builder_for(const std::optional<MonitorRect>& monitor) const;
};

// Open and collapsed top-left corners on a monitor, or the fixed fallback without one.
bkl_gui::Pos2 open_position(const std::optional<MonitorRect>& m);
bkl_gui::Pos2 collapsed_position(const std::optional<MonitorRect>& m);

}  // namespace bkl_ui::edge_board
