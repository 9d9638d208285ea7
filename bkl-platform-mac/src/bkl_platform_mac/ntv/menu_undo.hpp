#pragma once
// The Edit menu's Undo and Redo: they act on the editor of the key sticker window, through the
// session's guarded undo dispatch, and do nothing in any other window. Main thread only.
namespace bkl_sys {
class Application;
}

namespace bkl_platform_mac::ntv {

void menu_undo_redo_dispatch(bkl_sys::Application& app, bool redo);

}  // namespace bkl_platform_mac::ntv
