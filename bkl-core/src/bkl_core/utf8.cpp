/*
 * Validates, repairs and converts UTF-8 text. seq_len checks one sequence against the well-formed
 * byte ranges, and the other functions are built on it. is_valid walks whole sequences with it,
 * lossy copies good sequences and uses bad_len to size each U+FFFD replacement, and next decodes
 * one code point. append encodes a code point back, and the UTF-16 conversions and counters
 * combine next and append. replace_all works on plain bytes and does not look at encoding.
 */
#include "utf8.hpp"

namespace bkl_core::utf8 {

namespace {

// Length of the well-formed sequence starting at i, or 0 when ill-formed (RFC 3629 table).
size_t seq_len(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const size_t n = s.size();
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  auto cont = [&](size_t k) { return k < n && (b(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (i + 1 >= n) return 0;
    unsigned char c1 = b(i + 1);
    // E0 must be followed by A0–BF to rule out overlong forms, and ED by 80–9F to rule out the
    // surrogates D800–DFFF.
    if (c == 0xE0 && (c1 < 0xA0 || c1 > 0xBF)) return 0;
    if (c == 0xED && (c1 < 0x80 || c1 > 0x9F)) return 0;
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (i + 1 >= n) return 0;
    unsigned char c1 = b(i + 1);
    // F0 must be followed by 90–BF to rule out overlong forms, and F4 by 80–8F to stay at or below
    // U+10FFFF.
    if (c == 0xF0 && (c1 < 0x90 || c1 > 0xBF)) return 0;
    if (c == 0xF4 && (c1 < 0x80 || c1 > 0x8F)) return 0;
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    return 4;
  }
  return 0;
}

// Length of the maximal subpart of an ill-formed sequence (at least 1).
size_t bad_len(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  // want is the length the lead byte announces. Any other lead (80–C1, F5–FF) is one bad byte. For
  // "E2 82 41", 82 passes and 41 stops the loop, so k is 2 and one U+FFFD covers E2 82.
  size_t want = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
  size_t k = 1;
  while (k < want && i + k < s.size()) {
    unsigned char ck = b(i + k);
    bool okb = (ck & 0xC0) == 0x80;
    if (k == 1) {
      // The same second-byte limits as seq_len. For "E0 80", 80 fails at once, so E0 alone gets a
      // U+FFFD and 80 later gets its own.
      if (c == 0xE0) okb = ck >= 0xA0 && ck <= 0xBF;
      if (c == 0xED) okb = ck >= 0x80 && ck <= 0x9F;
      if (c == 0xF0) okb = ck >= 0x90 && ck <= 0xBF;
      if (c == 0xF4) okb = ck >= 0x80 && ck <= 0x8F;
    }
    if (!okb) break;
    ++k;
  }
  return k;
}

}  // namespace

bool is_valid(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) { ++i; continue; }
    size_t l = seq_len(s, i);
    if (l == 0) return false;
    i += l;
  }
  return true;
}

std::string lossy(std::string_view s) {
  // Valid input is returned as a plain copy without walking its sequences.
  if (is_valid(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    size_t l = seq_len(s, i);
    if (l == 0) {
      out += "\xEF\xBF\xBD";
      i += bad_len(s, i);
    } else {
      out.append(s.substr(i, l));
      i += l;
    }
  }
  return out;
}

char32_t next(std::string_view s, size_t& i) {
  size_t l = seq_len(s, i);
  auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  char32_t cp;
  switch (l) {
    case 1: cp = b(0); break;
    case 2: cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
    case 3: cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    case 4: cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F); break;
    // Unlike lossy, every byte of a bad sequence is consumed on its own here, so count_chars
    // counts "E2 82" as two characters.
    default: i += 1; return 0xFFFD;
  }
  i += l;
  return cp;
}

void append(std::string& out, char32_t cp) {
  // Surrogates and values above U+10FFFF have no UTF-8 form, so they become U+FFFD before the
  // length is chosen.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t count_chars(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    next(s, i);
    ++n;
  }
  return n;
}

std::u16string to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = next(s, i);
    // U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD83D (0xF600 >> 10 = 0x3D) and
    // the low unit 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string from_utf16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Only a high surrogate directly followed by a low one is combined. A lone or reversed
    // surrogate falls to the next branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append(out, c);
  }
  return out;
}

size_t utf16_len(std::string_view s) {
  size_t n = 0;
  // Gives the length to_utf16 would produce without building the string: two units for each code
  // point above U+FFFF.
  for (size_t i = 0; i < s.size();) n += next(s, i) >= 0x10000 ? 2 : 1;
  return n;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // An empty `from` skips the loop and the text is copied unchanged. Matches never overlap: "aaa"
  // with "aa" matches once at 0, and the last "a" is kept.
  for (size_t hit; !from.empty() && (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace bkl_core::utf8
