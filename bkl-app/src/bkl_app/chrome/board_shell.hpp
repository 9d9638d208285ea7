#pragma once
// The shell's side of the board: the edge panel polled and slid every frame, the board window
// registered in it, the panel activated when one of its text fields takes focus, and the
// start-up probes that prepare the board's inputs.
#include <optional>

#include "bkl_app/app.hpp"
#include "bkl_gui/repaint.hpp"
#include "bkl_ui/board/edge_board.hpp"

namespace bkl_gui {
struct GuiContext;
}

namespace bkl_app::board_shell {

// Start-up: the shell's ports in the handles, the probes that pre-fill the board's inputs and
// open the panel.
void init(app::App& app);

// What the edge controller sees this frame, from the hot-spot samples, the board's inputs and
// the screens.
bkl_ui::edge_board::EdgeInput edge_input(app::App& app);
// The primary display's usable area, top-left origin, in points; none without a desktop.
std::optional<bkl_ui::edge_board::MonitorRect> primary_usable(app::App& app);

// Whether the board's toast shows at `now`, so the panel opens and stays open for it. A toast
// raised while the panel is collapsed or still sliding has its time started again, so it shows
// its whole time on the open panel.
bool hold_for_toast(app::App& app, Instant now);

// Polls the edge controller, starts the slide it asks for, and registers the panel with the
// board window in it.
void step_edge(app::App& app, bkl_gui::GuiContext& ctx);

// Starts the screen-edge sampler, which wakes the window loop when the pointer reaches or leaves
// the hot strip, so the panel answers without waiting for the next tick.
void start_edge_sampler(bkl_sys::system::Platform& sys, bkl_gui::RepaintHandle root);

// FocusBoard: activates the panel window; a success is reported back to the board's focus record.
void focus_board(bkl_sys::system::Platform* sys, app::BoardHandles& board, const Ports& ports);

// "Show board" from the status menu, a hotkey or the start-up probe.
void show_board(bkl_ui::edge_board::Edge& edge);

}  // namespace bkl_app::board_shell
