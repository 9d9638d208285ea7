#pragma once
// Keyboard focus for the board's text fields. The edge panel does not activate the application
// when clicked, so when one of its fields takes focus the pass asks the shell (FocusBoard) to
// activate the window, asks again when that activation was lost to a recent switch to the
// accessory policy, and lets a field that was just opened take focus when it is first drawn.
// Also the probe that pins the panel to a fixed place.
#include <optional>
#include <string_view>
#include <utility>

#include "bkl_gui/id.hpp"
#include "bkl_ui/board/board_handles.hpp"

namespace bkl_gui {
struct Ui;
struct Response;
}  // namespace bkl_gui

namespace bkl_ui::board_window {

inline constexpr std::string_view SEARCH_EDIT = "board-search-edit";
inline constexpr std::string_view NEW_BOARD_EDIT = "board-new-board-edit";
inline constexpr std::string_view RENAME_EDIT = "board-rename-edit";

bkl_gui::Id search_id();
bkl_gui::Id new_board_id();
bkl_gui::Id rename_id();

// What the focus step sees in one frame.
struct FocusInput {
  bool text_focused{false};    // one of the three fields has keyboard focus
  bool window_focused{false};  // the window's input says it is focused
  double time_secs{0};         // the window's input time
  bool demoted_recently{false};  // switched to the accessory policy within the last 1.5 s
};

// The bookkeeping of one frame, under the caller's focus lock; true when FocusBoard must be
// pushed (the record's request time is then already set).
bool focus_step(BoardFocus& f, const FocusInput& in);

// The focus step as the pass runs it: reads the ui, locks the focus cell and pushes FocusBoard
// while holding it (the focus lock is the outer one).
void run_focus_step(bkl_gui::Ui& ui, BoardHandles& h, bool demoted_recently);

void note_activation_ok(BoardHandles& h);
// Gives the field focus once when it is the pending one.
void guarded_request_focus(bkl_gui::Ui& ui, Shared<BoardFocus>& focus, const bkl_gui::Response& field);
void mark_probe_input_opened(BoardHandles& h, bool new_list, bool rename);
void mark_rename_input_opened(BoardHandles& h);

// BKL_EDGE_AT as "x, y", when set and both parts are numbers.
std::optional<std::pair<float, float>> debug_at();
std::optional<std::pair<float, float>> parse_at(std::string_view value);

}  // namespace bkl_ui::board_window
