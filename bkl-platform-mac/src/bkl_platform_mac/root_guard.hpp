#pragma once
// Keeps the hidden root window "bkl" parked off-screen and ordered out whenever the screen
// configuration changes (a change can bring it back into view).
#include <atomic>

#include "bkl_platform_mac/windows.hpp"

namespace bkl_platform_mac::root_guard {

extern std::atomic<bool> INSTALLED;

// Once per flag: observes screen-parameter changes.
void install(Sys& sys, std::atomic<bool>& installed = INSTALLED);
// Main thread: every window titled exactly "bkl" to (-32000, -32000) and out; whether any.
bool reset_root_window(Sys& sys);

}  // namespace bkl_platform_mac::root_guard
