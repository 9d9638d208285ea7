#include "minimd.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "unicode.hpp"

namespace bkl_core::minimd {

namespace {

// Splits at "\n"; a final line feed does not start another line.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      f(text.substr(start));
      return;
    }
    f(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string_view strip_trailing_cr(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool is_fence(std::string_view line) { return line.starts_with("```"); }

bool is_rule(std::string_view t) {
  if (t.size() < 3 || !(t.starts_with("---") || t.starts_with("***"))) return false;
  return t.find_first_not_of("-* ") == std::string_view::npos;
}

// The task prefixes md_parse recognises, with the kind they give. A line is read trimmed, so
// an empty task ("- [ ] " as written) arrives as the box alone: it is still a task.
std::optional<MdListKind> task_prefix(std::string_view t) {
  if (t.size() < 5) return std::nullopt;
  if (t[0] != '-' && t[0] != '*') return std::nullopt;
  if (t.size() > 5 && t[5] != ' ') return std::nullopt;
  std::string_view rest = t.substr(1, 4);
  if (rest == " [ ]") return MdListKind::Unchecked;
  if (rest == " [x]") return MdListKind::Checked;
  return std::nullopt;
}

// Digits and a dot alone: an empty numbered item, as a trimmed "2. " reads.
bool lone_ordinal(std::string_view t) {
  if (t.size() < 2 || t.size() > 19 || t.back() != '.') return false;
  return t.substr(0, t.size() - 1).find_first_not_of("0123456789") == std::string_view::npos;
}

struct Marker {
  std::string_view text;
  bool MdStyle::*flag;
};

// Consulted in this order: "**" before "*", and "~~" before the backtick.
constexpr std::array<Marker, 4> MARKERS{{
    {"**", &MdStyle::bold},
    {"~~", &MdStyle::strike},
    {"`", &MdStyle::code},
    {"*", &MdStyle::italic},
}};

// Index into MARKERS of the marker starting at byte i, if any.
std::optional<size_t> marker_at(std::string_view s, size_t i) {
  bool two = i + 1 < s.size();
  switch (s[i]) {
    case '*': return two && s[i + 1] == '*' ? 0 : 3;
    case '~': return two && s[i + 1] == '~' ? std::optional<size_t>(1) : std::nullopt;
    case '`': return 2;
    default: return std::nullopt;
  }
}

// Whether the four characters at i are an empty bold or strike pair that says nothing a reader
// can see: "****" or "~~~~" alone, not part of a longer run. Other Markdown readers show such a
// pair as the text it is, and so does this one, except for an empty bold pair between two "~",
// where it keeps a "~" of text from joining a strike marker (what the editor's writer puts
// there).
bool empty_pair_text(std::string_view s, size_t i) {
  const char c = s[i];
  if (c != '*' && c != '~') return false;
  if (s.size() - i < 4 || s.substr(i, 4) != std::string_view(c == '*' ? "****" : "~~~~")) return false;
  if ((i > 0 && s[i - 1] == c) || (i + 4 < s.size() && s[i + 4] == c)) return false;
  const bool between_tildes = i > 0 && s[i - 1] == '~' && i + 4 < s.size() && s[i + 4] == '~';
  return !(c == '*' && between_tildes);
}

// The inline scan behind inline_src; `emit(text, style, marker)` gets each run.
template <class Emit>
void tokenise(std::string_view s, Emit&& emit) {
  // A marker opens only when the same marker text starts again later in the line. Knowing the
  // last start of each marker makes that test constant time, so the scan stays linear even on a
  // line made of nothing but asterisks.
  std::array<size_t, MARKERS.size()> last{};
  std::array<bool, MARKERS.size()> seen{};
  for (size_t m = 0; m < MARKERS.size(); ++m) {
    size_t p = s.rfind(MARKERS[m].text);
    seen[m] = p != std::string_view::npos;
    last[m] = seen[m] ? p : 0;
  }

  MdStyle style{};
  std::string buf;
  size_t i = 0;
  while (i < s.size()) {
    std::optional<size_t> m = marker_at(s, i);
    if (!m) {
      // Markers are ASCII, so copying up to the next candidate byte keeps characters whole.
      size_t next = s.find_first_of("*~`", i + 1);
      if (next == std::string_view::npos) next = s.size();
      buf.append(s.substr(i, next - i));
      i = next;
      continue;
    }
    const Marker& mk = MARKERS[*m];
    // Two or more backticks where no code run is open are text, as other Markdown readers take
    // an empty or unmatched backtick run: a note that says "type `` to start code" keeps them.
    if (mk.flag == &MdStyle::code && !style.code && i + 1 < s.size() && s[i + 1] == '`') {
      const size_t run_end = std::min(s.find_first_not_of('`', i), s.size());
      buf.append(s.substr(i, run_end - i));
      i = run_end;
      continue;
    }
    size_t end = i + mk.text.size();
    bool open = style.*mk.flag;
    if (!open && mk.text.size() == 2 && empty_pair_text(s, i)) {
      buf.append(s.substr(i, 4));
      i += 4;
      continue;
    }
    bool partner_later = seen[*m] && last[*m] >= end;
    if (open || partner_later) {
      if (!buf.empty()) {
        emit(std::string_view(buf), style, false);
        buf.clear();
      }
      emit(mk.text, style, true);
      style.*mk.flag = !(style.*mk.flag);
    } else {
      buf.append(mk.text);
    }
    i = end;
  }
  if (!buf.empty()) emit(std::string_view(buf), style, false);
}

MdBlock block_of_line(std::string_view t) {
  if (is_rule(t)) return {MdBlock::Rule{}};

  size_t hashes = 0;
  while (hashes < t.size() && t[hashes] == '#') ++hashes;
  if (hashes >= 1 && hashes <= 6 && hashes < t.size() && t[hashes] == ' ') {
    return {MdBlock::Heading{inline_spans(t.substr(hashes + 1)), static_cast<uint8_t>(hashes)}};
  }

  if (auto kind = task_prefix(t)) return {MdBlock::ListItem{inline_spans(t.substr(std::min<size_t>(t.size(), 6))), *kind}};
  // A marker alone is an empty item: written "- ", a trimmed line holds only the marker.
  if (t.starts_with("- ") || t.starts_with("* ") || t == "-" || t == "*") {
    return {MdBlock::ListItem{inline_spans(t.substr(std::min<size_t>(t.size(), 2))), MdListKind::Bullet}};
  }

  size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  if (digits >= 1 && digits <= 18 && (t.substr(digits).starts_with(". ") || lone_ordinal(t))) {
    uint64_t n = 0;
    std::from_chars(t.data(), t.data() + digits, n);  // 18 digits always fit
    return {MdBlock::Ordered{inline_spans(t.substr(std::min<size_t>(t.size(), digits + 2))), n}};
  }

  if (t.starts_with("> ")) {
    // An empty bold pair in front of white space keeps that space the quote's text starts with,
    // which reading would trim (the editor's writer puts it there).
    const std::string_view rest = t.substr(2);
    if (rest.starts_with("****") && rest.size() > 4 && (rest[4] == ' ' || rest[4] == '\t')) {
      return {MdBlock::Quote{inline_spans(rest.substr(4))}};
    }
    return {MdBlock::Quote{inline_spans(unicode::trim_start(rest))}};
  }

  if (auto img = strip_image(t)) return {MdBlock::Image{std::move(img->first), std::move(img->second)}};

  return {MdBlock::Paragraph{inline_spans(t)}};
}

std::string join_lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::vector<MdBlock> md_parse(std::string_view text) {
  std::vector<MdBlock> out;
  bool in_fence = false;
  std::vector<std::string_view> code;
  for_each_line(text, [&](std::string_view raw) {
    std::string_view line = strip_trailing_cr(raw);
    if (is_fence(line)) {
      if (in_fence) {
        out.push_back({MdBlock::Code{join_lines(code)}});
        code.clear();
      }
      in_fence = !in_fence;
      return;
    }
    if (in_fence) {
      code.push_back(line);
      return;
    }
    std::string_view t = unicode::trim(line);
    if (t.empty()) return;
    out.push_back(block_of_line(t));
  });
  if (in_fence && !code.empty()) out.push_back({MdBlock::Code{join_lines(code)}});
  return out;
}

std::vector<MdSrcSpan> inline_src(std::string_view line) {
  std::vector<MdSrcSpan> out;
  tokenise(line, [&](std::string_view text, MdStyle style, bool marker) {
    out.push_back({std::string(text), style, marker});
  });
  return out;
}

std::vector<MdSpan> inline_spans(std::string_view line) {
  std::vector<MdSpan> out;
  for (MdSrcSpan& r : inline_src(line)) {
    if (!r.marker) out.push_back({std::move(r.text), r.style});
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> strip_image(std::string_view line) {
  if (!line.starts_with("![")) return std::nullopt;
  size_t close = line.find("](", 2);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view alt = line.substr(2, close - 2);
  if (alt.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  size_t path_start = close + 2;
  if (path_start >= line.size() || line.back() != ')') return std::nullopt;
  std::string_view path = line.substr(path_start, line.size() - 1 - path_start);
  if (path.empty()) return std::nullopt;
  if (path.find_first_of(") ") != std::string_view::npos) return std::nullopt;
  if (path.starts_with("/") || path.find("://") != std::string_view::npos) return std::nullopt;
  return std::pair{std::string(alt), std::string(path)};
}

std::optional<std::string> flip_body_checkbox(std::string_view body, size_t index) {
  // Counts the same task items md_parse produces (fenced code skipped), so the k-th rendered
  // checkbox flips the k-th box in the text. Only the three bytes of the box change: line
  // endings and everything else stay as they were.
  bool in_fence = false;
  size_t count = 0;
  std::optional<size_t> box;
  for_each_line(body, [&](std::string_view raw) {
    if (box) return;
    std::string_view bare = strip_trailing_cr(raw);
    if (is_fence(bare)) {
      in_fence = !in_fence;
      return;
    }
    if (in_fence) return;
    std::string_view t = unicode::trim(bare);
    if (!is_rule(t) && task_prefix(t) && count++ == index) box = static_cast<size_t>(t.data() - body.data()) + 2;
  });
  if (!box) return std::nullopt;
  std::string out(body);
  out.replace(*box, 3, out.compare(*box, 3, "[ ]") == 0 ? "[x]" : "[ ]");
  return out;
}

}  // namespace bkl_core::minimd
