#pragma once
// Turns toolkit windows into desktop panels after the fact: front without activation, out of
// screen sharing, floating level, on every desktop, non-activating. Each reads the property and
// writes only when it differs, so it can run every frame for every sticker.
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_platform_mac/windows.hpp"

namespace bkl_platform_mac::panels {

inline constexpr std::uint64_t FOLLOW_SPACES = 0x101;       // all desktops + full-screen auxiliary
inline constexpr std::uint64_t FOLLOW_REMOVE_MASK = 0x71AFE;  // every other defined behaviour flag

// Window numbers whose style mask was already treated.
struct Retune {
  std::mutex mutex{};
  std::set<std::int64_t> numbers{};
};
extern Retune RETUNE;

bool order_front(Sys& sys, std::string_view title);
bool apply_noshare(Sys& sys, std::string_view prefix, bool exclude);
bool set_always_on_top(Sys& sys, std::string_view title, bool on);
// On: the status level, above the floating windows and placed exactly where it is moved (a strip
// at the screen's very edge); off: back to the floating level.
bool set_status_level(Sys& sys, std::string_view title, bool on);
bool make_follow_spaces(Sys& sys, std::string_view title);
// Non-activating once per window number; with `follow` also on every desktop (every call).
bool make_non_activating_at(Sys& sys, std::string_view title, bool follow, Retune& retune = RETUNE);
// Windows titled prefix + an id of the list follow every desktop; the others stop.
bool apply_follow_spaces_ids(Sys& sys, std::string_view prefix, const std::vector<std::string>& ids);

}  // namespace bkl_platform_mac::panels
