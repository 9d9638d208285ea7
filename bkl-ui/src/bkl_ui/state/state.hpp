#pragma once
// The UI state in one include: the command queue, the board state, vault health and
// ephemeral notes.
#include "bkl_ui/state/state_board.hpp"
#include "bkl_ui/state/state_cmd.hpp"
#include "bkl_ui/state/state_health.hpp"
