#pragma once
// The application icon: a 1024 x 1024 RGBA PNG built into the program.
#include <cstdint>
#include <span>

#include "bkl_platform_mac/windows.hpp"

namespace bkl_platform_mac::icon {

// The built-in image's bytes.
std::span<const std::uint8_t> app_icon_png();
// Main thread: sets the application icon; an undecodable image changes nothing.
void set_app_icon(Sys& sys);

}  // namespace bkl_platform_mac::icon
