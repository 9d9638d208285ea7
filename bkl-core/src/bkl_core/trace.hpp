#pragma once
// Developer traces: lines that help a developer or the reader of a bug report follow what the
// editor and the windows did, written to standard error only when BKL_LOG asks for them ("debug"
// or "trace"). Off by default, so a user's standard error holds what a user needs: start, vault,
// failures, degraded services and exit. Any thread.
#include <fmt/core.h>

#include <cstdio>
#include <utility>

namespace bkl_core::trace {

// BKL_LOG read once, on first use.
bool enabled();
// Turns the traces on or off for the rest of the run (tests, and the log set-up at start).
void set_enabled(bool on);

template <class... Args>
void print(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled()) fmt::print(stderr, format, std::forward<Args>(args)...);
}

// The same for printf-style lines.
void print_c(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bkl_core::trace
