#pragma once
// Shared cells: the UI library's mutex-guarded cells and atomic flags, so the shell and the
// window passes hold the very same cells.
#include "bkl_ui/state/cell.hpp"

namespace bkl_app {

using bkl_ui::state::Cell;
using bkl_ui::state::make_flag;
using bkl_ui::state::make_shared_cell;
using bkl_ui::state::Shared;
using bkl_ui::state::SharedFlag;

}  // namespace bkl_app
