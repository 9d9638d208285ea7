#pragma once
// The Unicode character properties the store uses, answered by ICU.
#include <string>
#include <string_view>

namespace bkl_core::unicode {

bool is_white_space(char32_t cp);   // White_Space property
bool is_alphabetic(char32_t cp);    // Alphabetic property
bool is_numeric(char32_t cp);       // general category Nd, Nl or No
inline bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }
// Full Unicode lower-casing of a UTF-8 text, without locale tailoring.
std::string to_lower(std::string_view s);
// Trims White_Space characters at both ends.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Trims ASCII white space (space, tab, line and form feeds, carriage return) at both ends.
std::string_view trim_ascii(std::string_view s);

}  // namespace bkl_core::unicode
