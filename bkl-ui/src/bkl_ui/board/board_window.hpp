#pragma once
// The board window: the content of the edge panel. A header with "Today" and the date, a search
// field, filter chips, the list chips, and the notes grouped by time in a scroll area, closed by
// a footer with counts. Drawn once per frame; it reads the notes under the board-state lock,
// reads and writes the shared cells of the handles, and turns the user's actions into commands.
#include <chrono>
#include <string>
#include <string_view>

#include "bkl_core/datetime.hpp"
#include "bkl_ui/board/board_handles.hpp"
#include "bkl_ui/state/state_board.hpp"

namespace bkl_gui {
struct Ui;
}

namespace bkl_ui::board_window {

using SharedBoard = Shared<bkl_ui::state::BoardState>;

void pass(bkl_gui::Ui& ui, BoardHandles& h, const SharedBoard& board);

// "3月5日 周四", "3月5日 週四" or "Mar 05 · Thu".
std::string head_date_text(const bkl_core::datetime::LocalDateTime& now, std::string_view lang);

// The shown toast and where it goes: a save error at the bottom, anything else in the middle.
struct ToastView {
  std::string middle{};
  std::string save_error{};
};
ToastView toast_view(const std::optional<std::pair<std::string, Instant>>& toast, Instant now,
                     std::string_view save_prefix);

// How long a toast shows from its instant.
inline constexpr auto TOAST_LIFETIME = std::chrono::seconds(5);
// Whether the toast is on screen at `now`: set, and raised less than TOAST_LIFETIME before.
bool toast_showing(const std::optional<std::pair<std::string, Instant>>& toast, Instant now);

}  // namespace bkl_ui::board_window
