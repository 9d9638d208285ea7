#pragma once
// The window-identity registry: every window a service touched is remembered by title and
// window number, and a per-frame check puts a lost title back, since every service finds its
// window by title.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "bkl_platform_mac/windows.hpp"

namespace bkl_platform_mac::win_identity {

struct Registry {
  std::mutex mutex{};
  std::map<std::string, std::int64_t, std::less<>> entries{};
  // Unix seconds of the last restore line (the throttle cell; main thread only).
  std::uint64_t restore_log_last{0};
};
extern Registry REGISTRY;

// Admits titles of at least 3 bytes starting with "bkl"; replaces an earlier number.
bool register_title(std::string_view title, std::int64_t number, Registry& reg = REGISTRY);
// Registers a window under its current title and number.
void register_window(Sys& sys, WinId w, Registry& reg = REGISTRY);
// Main thread, once per frame: drops closed windows and windows that took a title of their
// own, restores emptied or swapped titles; the number of titles restored.
std::size_t check(Sys& sys, Registry& reg = REGISTRY);

}  // namespace bkl_platform_mac::win_identity
