#pragma once
// Undo and redo under a catch: an exception the text system throws while replaying an action
// comes back as a message ("name: reason") instead of unwinding into the caller.
#include <expected>
#include <string>

namespace bkl_sys {
class UndoManager;
}

// Sends undo (redo when `redo` is non-zero) to the manager. On a caught KitException it writes
// "name: reason" NUL-terminated into `buf` (when buf is non-null and cap >= 1) and returns 1;
// otherwise it clears buf's first byte and returns 0. Other exceptions are not caught.
extern "C" int bkl_undo_dispatch_catch(bkl_sys::UndoManager* manager, int redo, char* buf, int cap);

namespace bkl_platform_mac::ntv::objc_catch {

inline constexpr int MESSAGE_CAPACITY = 512;

std::expected<void, std::string> undo_dispatch_catch(bkl_sys::UndoManager& manager, bool redo);

}  // namespace bkl_platform_mac::ntv::objc_catch
