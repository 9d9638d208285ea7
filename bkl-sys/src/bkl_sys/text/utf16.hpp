#pragma once
// UTF-16 helpers: every text position of the text system is a UTF-16 code unit index.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bkl_sys::utf16 {

inline bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Lossless for well-formed text; ill-formed UTF-8 and lone surrogates become U+FFFD.
std::u16string from_utf8(std::string_view s);
std::string to_utf8(std::u16string_view s);

// The code point starting at i (a lone surrogate is returned as itself); i < size.
char32_t code_point_at(std::u16string_view s, size_t i);
// Number of units of the code point starting at i (1 or 2).
size_t code_point_len(std::u16string_view s, size_t i);
void append(std::u16string& out, char32_t cp);

// Grapheme cluster boundaries (surrogate pairs, combining marks, emoji sequences).
// next: the boundary after i (size when at the end); prev: the boundary before i (0 at the start).
size_t next_grapheme(std::u16string_view s, size_t i);
size_t prev_grapheme(std::u16string_view s, size_t i);
// i itself when it is a boundary, else the boundary before it.
size_t grapheme_floor(std::u16string_view s, size_t i);
// One flag per unit: 1 where a grapheme cluster starts.
std::vector<uint8_t> grapheme_starts(std::u16string_view s);

// Word boundaries for double-click selection and word-wise caret moves.
// word_range_at: the word (or run of spaces / single punctuation) containing i.
struct WordSpan {
  size_t start{0};
  size_t end{0};
};
WordSpan word_range_at(std::u16string_view s, size_t i);
// The end of the next word after i, and the start of the word before i.
size_t next_word_end(std::u16string_view s, size_t i);
size_t prev_word_start(std::u16string_view s, size_t i);

// Character classes used by line breaking.
bool is_ideographic(char32_t cp);     // Han, kana, Hangul, fullwidth forms
bool is_east_asian_wide(char32_t cp);  // East_Asian_Width W or F
bool is_grapheme_extend(char32_t cp);  // combining marks, ZWJ, variation selectors
bool is_word_char(char32_t cp);

}  // namespace bkl_sys::utf16
