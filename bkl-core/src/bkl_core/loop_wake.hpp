#pragma once
// The main thread sleeps until it has work. A thread that hands it something (a watcher's
// changes, a write's outcome, a worker's result) wakes it here after handing it over, so its
// news is taken at once rather than at the next timer. One hook for the whole process: the
// running loop sets it once, every producer calls it, and nothing has to be threaded through.
#include <functional>

namespace bkl_core::loop_wake {

// Sets the hook that wakes the main loop ({} to clear it); any thread.
void set(std::function<void()> waker);
// Wakes the main loop, or does nothing while no hook is set; any thread, never blocks on the
// loop.
void wake();

}  // namespace bkl_core::loop_wake
