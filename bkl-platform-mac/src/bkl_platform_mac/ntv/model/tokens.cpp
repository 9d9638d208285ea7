/*
 * Converts between the editor's block model and the string values it keeps in custom text
 * attributes, and cuts one attribute run's text into segments. Paragraph, style, marker and image
 * values each have a writer and a reader. The readers fall back to an empty result (Body, no
 * style, path only) for values they do not recognise. push_part_segs gives each U+FFFC a segment
 * of its own and passes the text between them to flush_text_seg. That function decides whether a
 * piece of a marker run is a whole marker, several joined markers, a remnant to drop, or content.
 */
#include "tokens.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

namespace bkl_platform_mac::ntv::model::tokens {

namespace {

// An unsigned decimal with an optional leading "+", nothing else, fitting in T.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
  // Example: "+12" and "12" both give 12. "", "+", "1x" and a value too large for T ("300" for
  // uint8_t) give none, since from_chars must consume every character and report no error.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool is_whole_marker(std::u16string_view t) {
  if (t == u"\u2022 " || t == std::u16string_view(&OBJECT_CHAR, 1)) return true;
  size_t d = 0;
  while (d < t.size() && is_digit(t[d])) ++d;
  // Any number of digits is accepted, so "3. " and "120. " are whole, while "3." and ". " are not.
  return d > 0 && t.substr(d) == u". ";
}

// What can remain of a marker after some of its characters were deleted.
bool is_marker_remnant(std::u16string_view t, std::string_view marker_value) {
  if (t.empty()) return false;
  if (marker_value == "bullet") return t == u"\u2022" || t == u" ";
  // Digits, then at most one "." and then at most one space, in that order, must use up the text.
  // So "12", "12.", "12 " and even ". " qualify. A whole "12. " would also pass, which is why
  // flush_text_seg tests is_whole_marker first.
  if (marker_value == "ol") {
    size_t i = 0;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i < t.size() && t[i] == u'.') ++i;
    if (i < t.size() && t[i] == u' ') ++i;
    return i == t.size();
  }
  return false;
}

// The length of the whole marker `t` starts with ("• ", "12. "), or 0.
size_t whole_marker_head(std::u16string_view t) {
  if (t.starts_with(u"\u2022 ")) return 2;
  size_t d = 0;
  while (d < t.size() && is_digit(t[d])) ++d;
  // Example: "12. x" gives 4, while "12x" and "x" give 0.
  return d > 0 && t.substr(d).starts_with(u". ") ? d + 2 : 0;
}

// Whether `t` is two or more whole markers one after the other, as a line joined to the item
// above it leaves them ("• • " when Delete takes the line break after an empty item).
bool joined_markers(std::u16string_view t) {
  size_t n = 0;
  while (!t.empty()) {
    const size_t k = whole_marker_head(t);
    if (k == 0) return false;
    t.remove_prefix(k);
    ++n;
  }
  // One marker alone is not joined. "• " gives false and "• 2. " gives true. "• x" gives false
  // because "x" starts no marker.
  return n > 1;
}

void flush_text_seg(std::vector<NtvSeg>& segs, std::u16string& pending, std::optional<std::string_view> style_token,
                    std::optional<std::string_view> marker_value) {
  if (pending.empty()) return;
  // Each joined marker is a marker of its own: read as text, the ones the line does not start
  // with would be shown and written as characters the user never typed.
  if (marker_value && joined_markers(pending)) {
    // Every piece here is a whole marker, since joined_markers already walked the same text. Each
    // recursive call therefore pushes one marker segment, and the loop never meets a head of
    // length 0.
    std::u16string_view rest = pending;
    while (!rest.empty()) {
      const size_t k = whole_marker_head(rest);
      std::u16string one(rest.substr(0, k));
      rest.remove_prefix(k);
      flush_text_seg(segs, one, style_token, marker_value);
    }
    pending.clear();
    return;
  }
  // Only text in a run that has a marker value can become a marker; the same text in a plain run
  // stays content.
  bool whole = marker_value && is_whole_marker(pending);
  if (marker_value && !whole && is_marker_remnant(pending, *marker_value)) {
    pending.clear();
    return;
  }
  NtvSeg s;
  s.text = std::move(pending);
  s.style = md_from_token(style_token);
  s.strike_shown = s.style.strike;
  s.marker = whole;
  segs.push_back(std::move(s));
  pending.clear();
}

}  // namespace

std::string para_token(const NtvPara& para) {
  struct V {
    std::string operator()(const NtvPara::Body&) const { return "body"; }
    std::string operator()(const NtvPara::Heading& h) const { return fmt::format("h{}", h.level); }
    std::string operator()(const NtvPara::Quote&) const { return "quote"; }
    std::string operator()(const NtvPara::Code&) const { return "code"; }
    std::string operator()(const NtvPara::Bullet& b) const {
      if (!b.check) return "bullet";
      return *b.check ? "ck-1" : "ck-0";
    }
    std::string operator()(const NtvPara::Ordered& o) const { return fmt::format("ol-{}", o.number); }
    std::string operator()(const NtvPara::Rule&) const { return "rule"; }
    std::string operator()(const NtvPara::Image&) const { return "img"; }
  };
  return std::visit(V{}, para.v);
}

NtvPara para_from_token(std::optional<std::string_view> token) {
  // A missing or empty token gives the default kind.
  if (!token || token->empty()) return {};
  std::string_view t = *token;
  if (t == "img") return {NtvPara::Image{}};
  if (t == "code") return {NtvPara::Code{}};
  if (t == "ck-0") return {NtvPara::Bullet{false}};
  if (t == "ck-1") return {NtvPara::Bullet{true}};
  if (t == "rule") return {NtvPara::Rule{}};
  if (t == "quote") return {NtvPara::Quote{}};
  if (t == "bullet") return {NtvPara::Bullet{}};
  // A number that does not parse gives the default kind instead of falling through to the heading
  // test. "ol-x" and "ol-" give that default, and "ol-+7" gives Ordered 7.
  if (t.starts_with("ol-")) {
    if (auto n = parse_unsigned<uint64_t>(t.substr(3))) return {NtvPara::Ordered{*n}};
    return {};
  }
  // Levels outside 1 to 6, a bare "h", and "h300" (too large for uint8_t) all fall through to the
  // default; "h+2" reads as level 2.
  if (t.starts_with("h")) {
    auto n = parse_unsigned<uint8_t>(t.substr(1));
    if (n && *n >= 1 && *n <= 6) return {NtvPara::Heading{*n}};
  }
  return {};
}

std::optional<std::string> sem_token(const MdStyle& style) {
  std::string out;
  auto add = [&](bool on, std::string_view word) {
    if (!on) return;
    if (!out.empty()) out += ' ';
    out += word;
  };
  // The word order is fixed, so equal flags always give an equal token: bold with italic gives
  // "bold italic".
  add(style.bold, "bold");
  add(style.strike, "strike");
  add(style.code, "code");
  add(style.italic, "italic");
  if (out.empty()) return std::nullopt;
  return out;
}

MdStyle md_from_token(std::optional<std::string_view> token) {
  MdStyle st;
  if (!token) return st;
  std::string_view t = *token;
  size_t start = 0;
  // The `<=` lets the word after the last space be read. Empty words from doubled or trailing
  // spaces, and unknown words, set nothing.
  while (start <= t.size()) {
    size_t sp = t.find(' ', start);
    if (sp == std::string_view::npos) sp = t.size();
    std::string_view w = t.substr(start, sp - start);
    if (w == "bold") st.bold = true;
    else if (w == "italic") st.italic = true;
    else if (w == "code") st.code = true;
    else if (w == "strike") st.strike = true;
    start = sp + 1;
  }
  return st;
}

std::optional<std::string> marker_token(const NtvPara& para) {
  // Unlike para_token, the value for an ordered item carries no number.
  if (const auto* b = para.as<NtvPara::Bullet>()) {
    if (!b->check) return "bullet";
    return *b->check ? "ck-1" : "ck-0";
  }
  if (para.is<NtvPara::Ordered>()) return "ol";
  if (para.is<NtvPara::Rule>()) return "rule";
  if (para.is<NtvPara::Image>()) return "img";
  return std::nullopt;
}

namespace {
constexpr std::string_view UNIT_SEPARATOR_SYMBOL = "\xE2\x90\x9F";  // U+241F
}

std::string img_value(std::string_view alt, std::string_view path) {
  std::string out(alt);
  out += UNIT_SEPARATOR_SYMBOL;
  out += path;
  return out;
}

std::pair<std::string, std::string> img_from_attr(std::string_view value) {
  // Only the first separator splits the value, so the alt can never hold one but the path can.
  size_t at = value.find(UNIT_SEPARATOR_SYMBOL);
  if (at == std::string_view::npos) return {std::string(), std::string(value)};
  return {std::string(value.substr(0, at)), std::string(value.substr(at + UNIT_SEPARATOR_SYMBOL.size()))};
}

void push_part_segs(std::vector<NtvSeg>& segs, std::u16string_view piece, std::optional<std::string_view> style_token,
                    std::optional<std::string_view> marker_value) {
  std::u16string pending;
  for (char16_t c : piece) {
    if (c != OBJECT_CHAR) {
      pending += c;
      continue;
    }
    // Text before the object is flushed first, so segments keep the order they have in the run.
    flush_text_seg(segs, pending, style_token, marker_value);
    NtvSeg s;
    s.text = std::u16string(1, OBJECT_CHAR);
    s.style = md_from_token(style_token);
    s.strike_shown = s.style.strike;
    // The object is a marker whenever the run has any marker value, with no whole-marker test; in
    // a run without one it is content.
    s.marker = marker_value.has_value();
    segs.push_back(std::move(s));
  }
  flush_text_seg(segs, pending, style_token, marker_value);
}

}  // namespace bkl_platform_mac::ntv::model::tokens
