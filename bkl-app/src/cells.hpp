#pragma once
// Shared cells: the UI library's mutex-guarded cell and shared flag, so the cells the shell
// makes are the ones the window passes take.
#include "bkl_ui/state/cell.hpp"

namespace bkl_app {

using bkl_ui::state::Cell;
using bkl_ui::state::make_flag;
using bkl_ui::state::make_shared_cell;
using bkl_ui::state::Shared;
using bkl_ui::state::SharedFlag;

}  // namespace bkl_app
