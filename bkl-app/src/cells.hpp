#pragma once
// Shared cells: the UI library's reference-counted, mutex-guarded value and shared atomic flag,
// so the cells the shell owns can be handed to the window passes as they are.
#include "bkl_ui/state/cell.hpp"

namespace bkl_app {

using bkl_ui::state::Cell;
using bkl_ui::state::make_flag;
using bkl_ui::state::make_shared_cell;
using bkl_ui::state::Shared;
using bkl_ui::state::SharedFlag;

}  // namespace bkl_app
