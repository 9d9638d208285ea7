#pragma once
// UTF-8 and UTF-16 helpers shared by every library.
#include <cstdint>
#include <string>
#include <string_view>

namespace bkl_core::utf8 {

bool is_valid(std::string_view s);
// The error text of a read that required UTF-8 and found something else.
inline constexpr std::string_view NOT_UTF8 = "stream did not contain valid UTF-8";
// Replaces every ill-formed sequence with U+FFFD (one per maximal subpart).
std::string lossy(std::string_view s);
// Decodes the code point at byte offset i (which must start a sequence) and advances i.
// Ill-formed input yields U+FFFD and advances by one byte.
char32_t next(std::string_view s, size_t& i);
void append(std::string& out, char32_t cp);
size_t count_chars(std::string_view s);
std::u16string to_utf16(std::string_view s);
std::string from_utf16(std::u16string_view s);  // lone surrogates become U+FFFD
size_t utf16_len(std::string_view s);
// Every occurrence of `from` (non-empty) replaced by `to`, left to right, without rescanning
// the replacement.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace bkl_core::utf8
