#pragma once
// The main thread's inbox. The main loop sleeps until it has work; a thread that has something
// for it (a watcher's changes, a write's outcome, a worker's result, a command) hands it over
// here, and handing over is waking: the loop cannot sleep through news, and no producer has a
// wake of its own to remember. The loop opens the inbox with its wake and closes it when it ends;
// nothing else can wake it.
//
// What is handed over is stored by the producer where the main thread takes it (under that
// place's own lock), on the producer's thread: the main thread waits for some producers to finish
// (at quit, before a vault switch) and takes their outcomes right away, which it could not if
// they were still on their way to it.
#include <chrono>
#include <functional>

namespace bkl_core::main_inbox {

// The longest the loop sleeps when nothing is due: a net for a deadline nobody asked for, few
// enough wakes that an idle program costs nothing. BKL_IDLE_CAP_MS replaces it (tests raise it
// far above their waits, so that anything that reaches the main thread without waking it hangs
// there instead of arriving a few seconds late).
std::chrono::milliseconds idle_cap();

// Runs `put`, which stores something for the main thread, then wakes the loop; any thread, never
// blocks on the loop. `put` runs under none of the inbox's locks and may take its own. Without
// `put`, the news is already where the main thread looks (bytes waiting on a socket or on the
// display connection, a signal's flag, a worker that has ended).
void hand_over(const std::function<void()>& put = {});

// The loop, when it starts sleeping between passes: how to wake it (any thread).
void open(std::function<void()> wake);
// The loop, when it ends: hand-overs from now on wake nothing.
void close();

}  // namespace bkl_core::main_inbox
