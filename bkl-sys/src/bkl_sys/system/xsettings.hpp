#pragma once
// The XSETTINGS property (_XSETTINGS_SETTINGS of the settings manager's window): the desktop's
// shared settings, of which we read "Gtk/EnableAnimations" (0: the user asked for less motion).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace bkl_sys::system {

// The integer setting `name` in the property's bytes; none when absent, of another type, or
// when the bytes are malformed.
std::optional<std::int32_t> xsettings_int(std::span<const std::uint8_t> data, std::string_view name);

}  // namespace bkl_sys::system
