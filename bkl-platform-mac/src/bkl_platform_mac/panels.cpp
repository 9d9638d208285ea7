/*
 * Applies window-server properties to the application's windows, found by exact title or by title
 * prefix, and only on the main thread. Each operation reads the current value and writes only when
 * it differs, and registers every window it touches with win_identity. The style-mask change is
 * done once per window number, which Retune records under its mutex.
 */
#include "bkl_platform_mac/panels.hpp"

#include <algorithm>

#include "bkl_platform_mac/win_identity.hpp"

namespace bkl_platform_mac::panels {

namespace sys = bkl_sys::system;

Retune RETUNE;

namespace {

// The first window titled exactly `title`, registered; none off the main thread.
std::optional<WinId> titled(Sys& s, std::string_view title) {
  // Off the main thread this finds nothing, so every caller returns false there.
  if (!s.is_main_thread()) return std::nullopt;
  auto w = first_titled(s, title);
  if (w) win_identity::register_window(s, *w);
  return w;
}

void add_follow(Sys& s, WinId w) {
  std::uint64_t cur = s.collection_behavior(w);
  // Writes only when one of the two FOLLOW_SPACES bits is missing.
  if ((cur | FOLLOW_SPACES) != cur) s.set_collection_behavior(w, cur | FOLLOW_SPACES);
}

}  // namespace

bool order_front(Sys& s, std::string_view title) {
  auto w = titled(s, title);
  if (!w) return false;
  s.order_front_regardless(*w);
  return true;
}

bool apply_noshare(Sys& s, std::string_view prefix, bool exclude) {
  if (!s.is_main_thread()) return false;
  // exclude selects sharing type 0, and otherwise 1; the result tells whether any title matched,
  // even when nothing was written.
  std::uint64_t wanted = exclude ? 0 : 1;
  bool any = false;
  for (WinId w : s.app_windows()) {
    if (!s.title(w).starts_with(prefix)) continue;
    win_identity::register_window(s, w);
    any = true;
    if (s.sharing_type(w) != wanted) s.set_sharing_type(w, wanted);
  }
  return any;
}

namespace {
// Puts the titled window at a level, asking the system only for a change.
bool put_level(Sys& s, std::string_view title, std::int64_t wanted) {
  auto w = titled(s, title);
  if (!w) return false;
  if (s.level(*w) != wanted) s.set_level(*w, wanted);
  return true;
}
}  // namespace

bool set_always_on_top(Sys& s, std::string_view title, bool on) {
  return put_level(s, title, on ? sys::LEVEL_FLOATING : sys::LEVEL_NORMAL);
}

bool set_status_level(Sys& s, std::string_view title, bool on) {
  // Off means back to floating, not normal.
  return put_level(s, title, on ? sys::LEVEL_STATUS : sys::LEVEL_FLOATING);
}

bool make_follow_spaces(Sys& s, std::string_view title) {
  auto w = titled(s, title);
  if (!w) return false;
  add_follow(s, *w);
  return true;
}

bool make_non_activating_at(Sys& s, std::string_view title, bool follow, Retune& retune) {
  auto w = titled(s, title);
  if (!w) return false;
  std::int64_t number = s.window_number(*w);
  bool known;
  {
    // The lock is held only around the set, never across system calls.
    std::lock_guard lock(retune.mutex);
    known = retune.numbers.contains(number);
  }
  if (!known) {
    std::uint64_t style = s.style_mask(*w);
    if ((style & sys::STYLE_NONACTIVATING) == 0) s.set_style_mask(*w, style | sys::STYLE_NONACTIVATING);
    {
      std::lock_guard lock(retune.mutex);
      retune.numbers.insert(number);
    }
    std::vector<std::int64_t> alive = window_numbers(s);
    std::lock_guard lock(retune.mutex);
    // Numbers of windows that are gone are dropped after each new insertion, so the set stays
    // small and a number given again to a new window is treated again.
    std::erase_if(retune.numbers, [&](std::int64_t n) { return std::find(alive.begin(), alive.end(), n) == alive.end(); });
  }
  if (follow) add_follow(s, *w);
  return true;
}

bool apply_follow_spaces_ids(Sys& s, std::string_view prefix, const std::vector<std::string>& ids) {
  if (!s.is_main_thread()) return false;
  bool any = false;
  for (WinId w : s.app_windows()) {
    std::string title = s.title(w);
    if (!std::string_view(title).starts_with(prefix)) continue;
    win_identity::register_window(s, w);
    any = true;
    std::string_view rest = std::string_view(title).substr(prefix.size());
    bool follows = std::find(ids.begin(), ids.end(), rest) != ids.end();
    std::uint64_t cur = s.collection_behavior(w);
    // Removal clears every bit outside the mask, both FOLLOW_SPACES bits among them: 0x101 | 0x80
    // becomes 0x80. The id is the exact rest of the title after the prefix.
    std::uint64_t wanted = follows ? (cur | FOLLOW_SPACES) : (cur & FOLLOW_REMOVE_MASK);
    if (wanted != cur) s.set_collection_behavior(w, wanted);
  }
  return any;
}

}  // namespace bkl_platform_mac::panels
