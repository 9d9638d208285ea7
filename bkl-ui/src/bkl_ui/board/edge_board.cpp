#include "bkl_ui/board/edge_board.hpp"

#include "bkl_ui/board/board_focus.hpp"

namespace bkl_ui::edge_board {

void set_panel_slide_duration(std::chrono::nanoseconds d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  PANEL_DUR_MS.store(ms < 0 ? 0 : uint64_t(ms));
}

bkl_gui::Pos2 open_position(const std::optional<MonitorRect>& m) {
  if (!m) return {1570, 310};
  return {m->x + m->width - OPEN_W - 10, m->y + (m->height - OPEN_H) / 2};
}

bkl_gui::Pos2 collapsed_position(const std::optional<MonitorRect>& m) {
  if (!m) return {1916, 310};
  return {m->x + m->width - STRIP_W, m->y + (m->height - OPEN_H) / 2};
}

EdgeAction Edge::poll(Instant now, const EdgeInput& input) {
  if (phase != EdgePhase::Settled && phase_since) {
    if (now - *phase_since < std::chrono::milliseconds(PANEL_DUR_MS.load())) return {};
    open = phase == EdgePhase::Opening;
    phase = EdgePhase::Settled;
    phase_since.reset();
    if (!open) {
      monitor.reset();
      CURSOR_ON_BOARD.store(false);
    }
    return {EdgeAction::SlideDone, {}, {}};
  }
  bool on_board = CURSOR_ON_BOARD.load();
  // The board window hears of the pointer leaving it from the crossing events, and a window
  // manager that held the pointer for a gesture of its own (Alt + drag) and let it go off the board
  // sends none: a pointer the server has outside the open board has left it all the same.
  if (on_board && open && phase == EdgePhase::Settled && input.pointer) {
    const auto debug = bkl_ui::board_window::debug_at();
    const auto at = debug ? bkl_gui::Pos2{float(debug->first), float(debug->second)} : open_position(monitor);
    const float x = input.pointer->x, y = input.pointer->y;
    if (x < at.x || x >= at.x + OPEN_W || y < at.y || y >= at.y + OPEN_H) on_board = false;
  }
  bool hovering = input.forced || input.at_edge || on_board;
  if (DISMISS_ASKED.exchange(false)) held = false;
  // A held panel stays until the pointer has been on it; from then on the usual rules apply.
  if (held && open && on_board) held = false;
  if (hovering || input.keep_open || held || input.toast) {
    if (open) {
      away_since.reset();
      return {};
    }
    if (!monitor) monitor = input.monitor ? input.monitor : input.primary;
    phase = EdgePhase::Opening;
    phase_since = now;
    return {EdgeAction::Show, open_position(monitor), {OPEN_W, OPEN_H}};
  }
  if (!open) return {};
  if (!away_since) away_since = now;
  if (now - *away_since < AWAY_DELAY) return {};
  phase = EdgePhase::Closing;
  phase_since = now;
  away_since.reset();
  return {EdgeAction::Collapse, collapsed_position(monitor), {STRIP_W, OPEN_H}};
}

bkl_gui::ViewportOptions Edge::builder_for(const std::optional<MonitorRect>& m) const {
  bkl_gui::ViewportOptions o;
  o.title = std::string(TITLE);
  // The slide moves the window and changes its size: while the panel slides open, its size is the
  // slide's, which gives the window its open size with the first step that moves it (a window
  // that grows where it stands at the screen's edge is pulled whole onto the screen by openbox:
  // registered at its open size from the frame it was asked for, the panel showed inside the
  // screen for a moment before its slide began at the edge). Its place is the slide's until the
  // slide has ended: registered at the open place at once, the window was moved there and back to
  // the slide's step, frame after frame. Closing, it keeps the open place and size until the
  // slide to the strip is over.
  if (auto at = bkl_ui::board_window::debug_at()) {
    o.position = bkl_gui::Pos2{at->first, at->second};
  } else if (phase != EdgePhase::Opening) {
    o.position = open ? open_position(m) : collapsed_position(m);
  }
  if (phase != EdgePhase::Opening) {
    o.inner_size = open ? bkl_gui::Vec2{OPEN_W, OPEN_H} : bkl_gui::Vec2{STRIP_W, OPEN_H};
  }
  // Not held to one size by size hints (the toolkit's way with a window that cannot be resized),
  // which a window manager applies over the slide's own changes; nor resized or moved by the user
  // through the window manager (Alt + right-drag resizes it under openbox, moves it under xfwm4),
  // which would leave the board at a size or place of its own until the next fold.
  o.resizable = true;
  o.user_placeable = false;
  o.transparent = true;
  o.decorations = false;
  o.active = false;
  o.window_level = bkl_gui::WindowLevel::AlwaysOnTop;
  return o;
}

}  // namespace bkl_ui::edge_board
