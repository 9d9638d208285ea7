#pragma once
// See-through windows with rounded content corners for the stickers, quick capture and the edge
// board. Reads before it writes, so an unchanged window costs no write.
#include <array>
#include <span>
#include <string_view>

#include "bkl_platform_mac/windows.hpp"

namespace bkl_platform_mac::transparency {

inline constexpr double CORNER_RADIUS = 12.0;
// The prefixes the shell passes every frame, in this order.
inline constexpr std::array<std::string_view, 3> SHELL_PREFIXES = {"bkl-sticky-", "bkl-quick-add", "bkl-edgeboard"};

// Main thread: every visible window whose title starts with one of the prefixes.
void apply_window_transparency(Sys& sys, std::span<const std::string_view> prefixes);

}  // namespace bkl_platform_mac::transparency
