/*
 * Wraps the Platform interface for window lookups, focus, activation policy and one-time
 * installers. Lookups by title register what they find with the win_identity registry, so each
 * window a service reaches is watched by its per-frame check. Demotions to the accessory policy
 * can stamp a mutex-guarded monotonic time that accessory_demote_recent reads from any thread.
 * first_titled, accessory_demote_recent, screen_geometries and window_numbers have no main-thread
 * check; the other entry points do.
 */
#include "bkl_platform_mac/windows.hpp"

#include "bkl_platform_mac/motion.hpp"
#include "bkl_platform_mac/root_guard.hpp"
#include "bkl_platform_mac/win_identity.hpp"

namespace bkl_platform_mac {

namespace sys = bkl_sys::system;

DemoteStamp LAST_DEMOTE;

std::optional<WinId> first_titled(Sys& s, std::string_view title) {
  // Linear in window order; with duplicate titles the first wins.
  for (WinId w : s.app_windows()) {
    if (s.title(w) == title) return w;
  }
  return std::nullopt;
}

std::optional<WinId> window_by_title(Sys& s, std::string_view title) {
  if (!s.is_main_thread()) return std::nullopt;
  auto w = first_titled(s, title);
  // Every successful lookup re-registers the window, keeping its current number in the registry.
  if (w) win_identity::register_window(s, *w);
  return w;
}

bool focus_window_by_title(Sys& s, std::string_view title) {
  auto w = window_by_title(s, title);
  if (!w) return false;
  s.activate_ignoring_other_apps();
  s.make_key_and_order_front(*w);
  // Key status is read back after both calls, so false means the window manager did not make it
  // key.
  return s.is_key(*w);
}

bool fold_away_by_title(Sys& s, std::string_view title) {
  auto w = window_by_title(s, title);
  if (!w) return false;
  // The keyboard is handed back before the window stops accepting it.
  s.give_back_key(*w);
  s.set_accepts_key(*w, false);
  return true;
}

bool window_in_live_resize(Sys& s, std::string_view title) {
  auto w = window_by_title(s, title);
  return w && s.in_live_resize(*w);
}

void promote_to_regular(Sys& s) {
  if (!s.is_main_thread()) return;
  s.set_activation_policy(sys::POLICY_REGULAR);
}

void set_accessory_policy(Sys& s, bool stamp, DemoteStamp& last) {
  if (!s.is_main_thread()) return;
  s.set_activation_policy(sys::POLICY_ACCESSORY);
  if (stamp) {
    // The clock is read before the lock, keeping the locked section to one store.
    auto now = s.steady_now();
    std::lock_guard lock(last.mutex);
    last.at = now;
  }
}

bool accessory_demote_recent(Sys& s, std::chrono::nanoseconds window, DemoteStamp& last) {
  auto now = s.steady_now();
  std::lock_guard lock(last.mutex);
  // With no stamped demotion yet, the answer is false. With a 500 ms window, a stamp at t gives
  // true at t+300 ms and false at t+700 ms.
  if (!last.at) return false;
  return now - *last.at <= window;
}

void install_root_guard(Sys& s) {
  if (!s.is_main_thread()) return;
  root_guard::install(s);
}

void install_motion_seam(Sys& s) {
  if (!s.is_main_thread()) return;
  motion::install(s);
}

std::vector<ScreenGeom> screen_geometries(Sys& s) { return s.screens(); }

std::vector<std::int64_t> window_numbers(Sys& s) {
  std::vector<std::int64_t> out;
  for (WinId w : s.app_windows()) out.push_back(s.window_number(w));
  return out;
}

}  // namespace bkl_platform_mac
