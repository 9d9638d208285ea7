#pragma once
// Windows found by title, focusing one, the activation-policy switches with the stamp of the
// last demotion, and the two small enumerations the panels and the hot spot use. Every window
// operation acts on the main thread only; elsewhere it answers as if no window existed.
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "bkl_sys/system/platform.hpp"

namespace bkl_platform_mac {

using Sys = bkl_sys::system::Platform;
using WinId = bkl_sys::system::WinId;
using ScreenGeom = bkl_sys::system::ScreenGeom;

// The monotonic instant of the last demotion that asked to be stamped; never cleared.
struct DemoteStamp {
  std::mutex mutex{};
  std::optional<bkl_sys::system::Steady::time_point> at{};
};
extern DemoteStamp LAST_DEMOTE;

// The first window (in the application's window order) whose title equals `title` byte for
// byte, registered with the window-identity check.
std::optional<WinId> window_by_title(Sys& sys, std::string_view title);
// Activates the application and makes the window key; whether it is key afterwards.
bool focus_window_by_title(Sys& sys, std::string_view title);
bool window_in_live_resize(Sys& sys, std::string_view title);
// A window folding away: when it holds the keyboard, the keyboard goes back to the window that held
// it before, and the window manager no longer gives it the keyboard of its own accord (until the
// user clicks it or it is focused by title). Whether the window was found.
bool fold_away_by_title(Sys& sys, std::string_view title);

void promote_to_regular(Sys& sys);
void set_accessory_policy(Sys& sys, bool stamp, DemoteStamp& last = LAST_DEMOTE);
// Any thread: whether a stamped demotion happened no longer than `window` ago.
bool accessory_demote_recent(Sys& sys, std::chrono::nanoseconds window, DemoteStamp& last = LAST_DEMOTE);

// The first-frame installers (each guarded by its own once-flag).
void install_root_guard(Sys& sys);
void install_motion_seam(Sys& sys);

// Every screen's frame, visible frame and scale, primary first.
std::vector<ScreenGeom> screen_geometries(Sys& sys);
// The window number of every application window, in window order.
std::vector<std::int64_t> window_numbers(Sys& sys);

// The shared walk: the first window titled exactly `title`, without registering it.
std::optional<WinId> first_titled(Sys& sys, std::string_view title);

}  // namespace bkl_platform_mac
