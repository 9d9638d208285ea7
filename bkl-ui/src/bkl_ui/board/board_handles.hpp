#pragma once
// The shared cells the shell hands to the board window's pass, the command queue first, and the
// keyboard-focus record behind one of them. The pass reads and writes these cells and pushes
// commands; it never changes the board state itself.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bkl_core/datetime.hpp"
#include "bkl_gui/id.hpp"
#include "bkl_gui/time.hpp"
#include "bkl_ui/state/cell.hpp"
#include "bkl_ui/state/state_cmd.hpp"

namespace bkl_ui::board_window {

using bkl_gui::Instant;
using bkl_ui::state::Shared;

// Which of the board's text fields should take keyboard focus, and whether the shell has
// activated the panel window for them.
struct BoardFocus {
  // The window's input time in whole milliseconds when FocusBoard was last pushed.
  uint64_t last_request_ms{0};
  // The field that takes keyboard focus when it is next drawn.
  std::optional<bkl_gui::Id> pending{};
  // One of the board's text fields had keyboard focus at the previous focus step.
  bool input_focused{false};
  // The shell reported that it activated the board window.
  bool activation_ok{false};
  // Focus was given to the pending field since the last focus step.
  bool focus_granted{false};
};

// One byte per filter chip: 0 Done, 1 Overdue, 2 Due today; others select nothing.
using BoardChip = uint8_t;

struct BoardHandles {
  bkl_ui::state::SharedCmdQueue cmds{};
  Shared<std::string> lang{};
  Shared<std::optional<std::string>> quick_hotkey{};
  Shared<bool> searching{};
  Shared<std::string> search{};
  Shared<std::vector<BoardChip>> chips{};
  Shared<std::optional<std::string>> list_filter{};
  Shared<std::map<std::string, Instant>> delete_armed{};
  Shared<std::optional<std::pair<std::string, Instant>>> toast{};
  Shared<std::optional<std::string>> vault_lost{};
  // The vault in `vault_lost` is there but held by another instance.
  Shared<bool> vault_held{};
  Shared<bool> adding_board{};
  Shared<std::string> new_list_text{};
  Shared<std::optional<std::string>> renaming{};
  Shared<std::string> rename_text{};
  // A list name without an instant counts as expired.
  Shared<std::map<std::string, std::optional<Instant>>> list_delete_armed{};
  Shared<BoardFocus> focus{};

  // Ports of the shell: the local time of the frame (the system clock when unset), and whether
  // the application was switched to the accessory policy within the last 1.5 s.
  std::function<bkl_core::datetime::LocalDateTime()> local_now{};
  std::function<bool()> demoted_recently{};

  // Every cell made empty, around the given command queue and language cell.
  static BoardHandles create(bkl_ui::state::SharedCmdQueue cmds, Shared<std::string> lang);
};

}  // namespace bkl_ui::board_window
