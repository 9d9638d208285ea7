/*
 * Converts text between UTF-8 and UTF-16 through bkl_core and encodes and decodes surrogate pairs.
 * It also finds grapheme-cluster and word boundaries, all as UTF-16 unit indices. Each boundary
 * function borrows a per-thread ICU break iterator from `iterator`, wraps the string in a stack
 * UText, and closes that UText before returning. When ICU gives no iterator, the functions fall
 * back to stepping one code point at a time. Word-wise caret moves combine scans with is_word_char
 * and calls to word_range_at, and the character-class predicates query ICU properties.
 */
#include "bkl_sys/text/utf16.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "bkl_core/utf8.hpp"

namespace bkl_sys::utf16 {

namespace {

enum class BreakKind { Character, Word };

// Break iterators are costly to create, so each thread keeps one of each kind.
icu::BreakIterator* iterator(BreakKind kind, std::u16string_view s, UText* ut) {
  // Created lazily on first use and rebound to new text on every call, so a result must be read
  // before the next boundary call on the same thread.
  thread_local std::unique_ptr<icu::BreakIterator> chars;
  thread_local std::unique_ptr<icu::BreakIterator> words;
  auto& slot = kind == BreakKind::Character ? chars : words;
  UErrorCode status = U_ZERO_ERROR;
  if (!slot) {
    slot.reset(kind == BreakKind::Character ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
                                            : icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    // On a failed creation the slot is emptied, so a later call tries again; until then callers
    // use their fallback steps.
    if (U_FAILURE(status)) {
      slot.reset();
      return nullptr;
    }
  }
  // Cleared so that a warning left by creation does not carry into the checks that follow.
  status = U_ZERO_ERROR;
  // Wraps the caller's units in `ut`; each caller closes `ut` with utext_close once it has its
  // answer.
  utext_openUChars(ut, s.data(), static_cast<int64_t>(s.size()), &status);
  if (U_FAILURE(status)) return nullptr;
  slot->setText(ut, status);
  if (U_FAILURE(status)) return nullptr;
  return slot.get();
}

// Fallback steps when ICU is unavailable: keep surrogate pairs together.
size_t step_forward(std::u16string_view s, size_t i) { return i + code_point_len(s, i); }
// Steps over a whole pair only when both halves are present; a lone low surrogate steps back one
// unit. Requires i >= 1, and every caller ensures it.
size_t step_back(std::u16string_view s, size_t i) {
  if (i >= 2 && is_low_surrogate(s[i - 1]) && is_high_surrogate(s[i - 2])) return i - 2;
  return i - 1;
}

}  // namespace

std::u16string from_utf8(std::string_view s) { return bkl_core::utf8::to_utf16(s); }

std::string to_utf8(std::u16string_view s) { return bkl_core::utf8::from_utf16(s); }

// Requires i < size. For D83D DE00: (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
char32_t code_point_at(std::u16string_view s, size_t i) {
  char16_t u = s[i];
  if (is_high_surrogate(u) && i + 1 < s.size() && is_low_surrogate(s[i + 1])) {
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(s[i + 1]) - 0xDC00);
  }
  return u;
}

size_t code_point_len(std::u16string_view s, size_t i) {
  // A high surrogate at the last index, or one not followed by a low surrogate, counts as one
  // unit, the same as in code_point_at.
  return is_high_surrogate(s[i]) && i + 1 < s.size() && is_low_surrogate(s[i + 1]) ? 2 : 1;
}

void append(std::u16string& out, char32_t cp) {
  // For 0x1F600: 0x1F600 - 0x10000 = 0xF600, which gives 0xD800 + 0x3D and 0xDC00 + 0x200.
  if (cp >= 0x10000 && cp <= 0x10FFFF) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out.push_back(u'\uFFFD');
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

size_t next_grapheme(std::u16string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  UText ut = UTEXT_INITIALIZER;
  icu::BreakIterator* it = iterator(BreakKind::Character, s, &ut);
  size_t r = step_forward(s, i);
  if (it) {
    // following gives the first boundary strictly after i; the fallback result stays when ICU
    // reports none.
    int32_t b = it->following(static_cast<int32_t>(i));
    if (b != icu::BreakIterator::DONE) r = static_cast<size_t>(b);
  }
  utext_close(&ut);
  return std::min(r, s.size());
}

size_t prev_grapheme(std::u16string_view s, size_t i) {
  if (i == 0) return 0;
  // An index past the end is clamped, so stepping back from beyond the text gives the last
  // cluster's start.
  i = std::min(i, s.size());
  UText ut = UTEXT_INITIALIZER;
  icu::BreakIterator* it = iterator(BreakKind::Character, s, &ut);
  size_t r = step_back(s, i);
  if (it) {
    // preceding gives the last boundary strictly before i.
    int32_t b = it->preceding(static_cast<int32_t>(i));
    if (b != icu::BreakIterator::DONE) r = static_cast<size_t>(b);
  }
  utext_close(&ut);
  return r;
}

size_t grapheme_floor(std::u16string_view s, size_t i) {
  // Index 0 and offsets at or past the end are returned unchanged, clamped to the size.
  if (i == 0 || i >= s.size()) return std::min(i, s.size());
  // ICU pins an offset inside a surrogate pair to the pair's start; do it first ourselves.
  if (is_low_surrogate(s[i]) && is_high_surrogate(s[i - 1])) --i;
  // Reached when i was 1 and the first two units form a pair.
  if (i == 0) return 0;
  UText ut = UTEXT_INITIALIZER;
  icu::BreakIterator* it = iterator(BreakKind::Character, s, &ut);
  size_t r = i;
  if (it) {
    // A non-boundary moves back to the boundary before it, the start of the cluster that contains
    // i.
    if (!it->isBoundary(static_cast<int32_t>(i))) r = static_cast<size_t>(it->preceding(static_cast<int32_t>(i)));
  } else if (is_low_surrogate(s[i]) && is_high_surrogate(s[i - 1])) {
    r = i - 1;
  }
  utext_close(&ut);
  return r;
}

std::vector<uint8_t> grapheme_starts(std::u16string_view s) {
  std::vector<uint8_t> out(s.size(), 1);
  // Below U+0300 every unit starts a cluster except the line feed of a CR LF pair.
  bool simple = true;
  // Any CR, or any unit at U+0300 or above, sends the whole string to ICU.
  for (size_t i = 0; i < s.size() && simple; ++i) simple = s[i] < 0x300 && s[i] != u'\r';
  if (simple) return out;
  UText ut = UTEXT_INITIALIZER;
  icu::BreakIterator* it = iterator(BreakKind::Character, s, &ut);
  if (it) {
    std::fill(out.begin(), out.end(), 0);
    // Marks each boundary; the loop stops before the final boundary at s.size(), which has no
    // flag.
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE && static_cast<size_t>(b) < s.size(); b = it->next()) {
      out[static_cast<size_t>(b)] = 1;
    }
  } else {
    // Without ICU only the second half of each surrogate pair is marked as a non-start.
    for (size_t i = 1; i < s.size(); ++i) {
      if (is_low_surrogate(s[i]) && is_high_surrogate(s[i - 1])) out[i] = 0;
    }
  }
  utext_close(&ut);
  return out;
}

WordSpan word_range_at(std::u16string_view s, size_t i) {
  if (s.empty()) return {0, 0};
  // An index past the end is moved to the last unit.
  if (i >= s.size()) i = s.size() - 1;
  // A line feed is never part of a word: double-clicking it selects just the break.
  if (s[i] == u'\n') return {i, i + 1};
  UText ut = UTEXT_INITIALIZER;
  icu::BreakIterator* it = iterator(BreakKind::Word, s, &ut);
  // The default span is the grapheme at i; it stays when there is no word iterator or no
  // boundaries.
  WordSpan span{i, next_grapheme(s, i)};
  if (it) {
    // following gives the boundary after i, and previous then steps back to the one at or before
    // i, so the span contains i. In "foo bar" at 5: end 7, start 4.
    int32_t end = it->following(static_cast<int32_t>(i));
    int32_t start = it->previous();
    if (end != icu::BreakIterator::DONE && start != icu::BreakIterator::DONE) {
      span = {static_cast<size_t>(start), static_cast<size_t>(end)};
    }
  }
  utext_close(&ut);
  return span;
}

size_t next_word_end(std::u16string_view s, size_t i) {
  // Skip what is not a word, then to the end of the word.
  while (i < s.size() && !is_word_char(code_point_at(s, i))) i += code_point_len(s, i);
  if (i >= s.size()) return s.size();
  return word_range_at(s, i).end;
}

size_t prev_word_start(std::u16string_view s, size_t i) {
  i = std::min(i, s.size());
  // Walks back over non-word code points. For "foo  " from 5 this stops at 3, and the word at unit
  // 2 gives 0.
  while (i > 0) {
    size_t p = step_back(s, i);
    if (is_word_char(code_point_at(s, p))) break;
    i = p;
  }
  if (i == 0) return 0;
  return word_range_at(s, step_back(s, i)).start;
}

bool is_ideographic(char32_t cp) {
  // A fixed set of inclusive ranges, checked without an ICU lookup.
  return (cp >= 0x2E80 && cp <= 0x2FDF) || (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3100 && cp <= 0x31FF) ||
         (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x20000 && cp <= 0x3FFFF) || (cp >= 0x3000 && cp <= 0x303F) ||
         (cp >= 0xFF00 && cp <= 0xFFEF);
}

bool is_east_asian_wide(char32_t cp) {
  // Code points below U+1100 are answered false without an ICU lookup.
  if (cp < 0x1100) return false;
  int w = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_EAST_ASIAN_WIDTH);
  return w == U_EA_WIDE || w == U_EA_FULLWIDTH;
}

bool is_grapheme_extend(char32_t cp) {
  if (cp < 0x300) return false;
  // Besides Grapheme_Extend this also counts U+200D, spacing combining marks and one fixed range
  // of code points.
  return cp == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND) ||
         u_charType(static_cast<UChar32>(cp)) == U_COMBINING_SPACING_MARK ||
         (cp >= 0x1F3FB && cp <= 0x1F3FF);
}

bool is_word_char(char32_t cp) {
  // Combining marks count as word characters, so a mark after a letter stays inside the word.
  return u_isalnum(static_cast<UChar32>(cp)) || u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC) ||
         cp == u'_' || is_grapheme_extend(cp);
}

}  // namespace bkl_sys::utf16
