/*
 * Applies the editor's toolbar commands and a few editing helpers to a document held as a vector
 * of blocks. The document is addressed by UTF-16 positions in which every block is followed by one
 * line feed. locate, block_starts and content_start convert between positions and blocks, and
 * affected picks the blocks a selection touches. toolbar_transform pads the document with empty
 * blocks up to the selection start, dispatches to one command, and returns the new blocks with a
 * selection mapped into them. A command yields none when it would change nothing.
 * backspace_outdent, split_utf16 and paste_plain support typing and pasting.
 */
#include "transform.hpp"

#include <algorithm>
#include <array>

#include "bkl_core/utf8.hpp"
#include "serialize.hpp"

namespace bkl_platform_mac::ntv::model::transform {

namespace utf8 = bkl_core::utf8;
using blocks::project_segs;

namespace {

// The ids the toolbar sends, matched exactly by parse_toolbar_cmd. Undo and Redo parse, but
// toolbar_transform returns none for them.
constexpr std::array<std::pair<ToolbarCmd, std::string_view>, 11> CMD_IDS{{
    {ToolbarCmd::Undo, "undo"},
    {ToolbarCmd::Redo, "redo"},
    {ToolbarCmd::Bold, "bold"},
    {ToolbarCmd::Italic, "italic"},
    {ToolbarCmd::StrikeThrough, "strikeThrough"},
    {ToolbarCmd::Code, "code"},
    {ToolbarCmd::Heading, "h"},
    {ToolbarCmd::BulletList, "ul"},
    {ToolbarCmd::Checklist, "ck"},
    {ToolbarCmd::Quote, "bq"},
    {ToolbarCmd::Rule, "hr"},
}};

// The style flag an inline command toggles, as a pointer to member. It is null for every other
// command, and callers test it before use.
bool MdStyle::*flag_of(ToolbarCmd cmd) {
  switch (cmd) {
    case ToolbarCmd::Bold: return &MdStyle::bold;
    case ToolbarCmd::Italic: return &MdStyle::italic;
    case ToolbarCmd::Code: return &MdStyle::code;
    case ToolbarCmd::StrikeThrough: return &MdStyle::strike;
    default: return nullptr;
  }
}

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A cut between the halves of a surrogate pair moves past the pair, so no character is split.
size_t whole_char_cut(std::u16string_view s, size_t n) {
  // Example: in "a" followed by a surrogate pair, a cut at 2 falls between the halves and becomes
  // 3. A cut past the end becomes the text's length.
  if (n > 0 && n < s.size() && is_high_surrogate(s[n - 1]) && is_low_surrogate(s[n])) return n + 1;
  return std::min(n, s.size());
}

NtvBlock reprojected(const NtvBlock& b, NtvPara para) {
  NtvBlock out;
  // The block's content is kept and its segments are rebuilt for the new kind.
  out.spans = project_segs(para, content_spans(b));
  out.para = std::move(para);
  return out;
}

// Blocks a selection touches: overlap for a range, the block holding it (edges included) for a caret.
std::vector<size_t> affected(const std::vector<NtvBlock>& doc, size_t s, size_t e) {
  std::vector<size_t> out;
  size_t b = 0;
  for (size_t i = 0; i < doc.size(); ++i) {
    size_t n = block_len(doc[i]);
    // Example with blocks of lengths 3 and 2, which start at 0 and 4. A caret at 3 hits only block
    // 0, and a caret at 4 only block 1. The range [3,5) hits only block 1, and [2,4) only block 0.
    bool hit = s < e ? (s < b + n && b < e) : (b <= s && s <= b + n);
    if (hit) out.push_back(i);
    b += n + 1;
  }
  return out;
}

std::vector<size_t> without_images(const std::vector<NtvBlock>& doc, std::vector<size_t> idx) {
  std::erase_if(idx, [&](size_t i) { return doc[i].para.is<NtvPara::Image>(); });
  return idx;
}

// The new list, or none when no block differs from its old value.
std::optional<std::vector<NtvBlock>> if_changed(const std::vector<NtvBlock>& old, std::vector<NtvBlock> now) {
  if (now == old) return std::nullopt;
  return now;
}

}  // namespace

std::vector<size_t> block_starts(const std::vector<NtvBlock>& doc) {
  std::vector<size_t> out;
  out.reserve(doc.size());
  size_t p = 0;
  for (const NtvBlock& b : doc) {
    out.push_back(p);
    // The +1 is the line feed after each block, so lengths 3 and 2 start at 0 and 4.
    p += block_len(b) + 1;
  }
  return out;
}

std::pair<size_t, size_t> locate(const std::vector<NtvBlock>& doc, size_t pos) {
  if (doc.empty()) return {0, 0};
  size_t b = 0;
  for (size_t i = 0; i < doc.size(); ++i) {
    size_t n = block_len(doc[i]);
    // A position at a block's end belongs to that block, not the next. With lengths 3 and 2: 3
    // gives (0,3), 4 gives (1,0), and anything past 6 gives the last block at offset 0.
    if (b + n >= pos) return {i, pos - std::min(pos, b)};
    b += n + 1;
  }
  return {doc.size() - 1, 0};
}

size_t content_start(const std::vector<NtvBlock>& doc, size_t n) {
  size_t p = 0;
  for (size_t i = 0; i < doc.size(); ++i) {
    if (i == n) {
      const auto& segs = doc[i].spans;
      // A leading marker segment is skipped, so the result is where the typed text begins. An n
      // past the last block gives the full length, counting a line feed after every block.
      return p + (!segs.empty() && segs.front().marker ? segs.front().text.size() : 0);
    }
    p += block_len(doc[i]) + 1;
  }
  return p;
}

MdStyle dominant_sem(const std::vector<NtvBlock>& doc, size_t pos) {
  if (doc.empty()) return {};
  auto [i, offset] = locate(doc, pos);
  const NtvBlock& b = doc[i];
  size_t j = leading_marker_len(b);
  // The offset becomes relative to the text after the marker; a position inside the marker counts
  // as the text's start.
  offset = offset > j ? offset - j : 0;
  const NtvSeg* first = nullptr;
  size_t at = 0;
  for (const NtvSeg& s : b.spans) {
    if (s.marker) continue;
    size_t n = s.text.size();
    if (n > 0) {
      if (!first) first = &s;
      // The style comes from the segment whose range holds the offset. An offset at the very end
      // of the text matches no segment and falls back to the first text segment.
      if (at <= offset && offset < at + n) return s.style;
    }
    at += n;
  }
  if (first) return first->style;
  // A block without text takes the style of the first text in a later block, or no style if there
  // is none.
  for (size_t k = i + 1; k < doc.size(); ++k) {
    for (const NtvSeg& s : doc[k].spans) {
      if (!s.marker && !s.text.empty()) return s.style;
    }
  }
  return {};
}

std::optional<ToolbarCmd> parse_toolbar_cmd(std::string_view id) {
  for (const auto& [c, text] : CMD_IDS) {
    if (text == id) return c;
  }
  return std::nullopt;
}

std::vector<MdSpan> toggle_inline(const std::vector<MdSpan>& spans, size_t start, size_t end, ToolbarCmd cmd,
                                  bool on) {
  bool MdStyle::*flag = flag_of(cmd);
  std::vector<MdSpan> out;
  size_t b = 0;
  for (const MdSpan& sp : spans) {
    std::u16string t = utf8::to_utf16(sp.text);
    size_t n = t.size();
    size_t lo = std::max(start, b), hi = std::min(end, b + n);
    if (lo >= hi) {
      out.push_back(sp);
      b += n;
      continue;
    }
    size_t cut1 = whole_char_cut(t, lo - b);
    // Cuts are taken within this span, never split a surrogate pair, and cut2 never falls before
    // cut1. Example: span "hello" at 0 with start 1 and end 3 gives "h", "el" (toggled) and "lo".
    size_t cut2 = std::max(cut1, whole_char_cut(t, hi - b));
    auto piece = [&](size_t from, size_t to, bool toggled) {
      if (from >= to) return;
      MdSpan p{utf8::from_utf16(std::u16string_view(t).substr(from, to - from)), sp.style};
      // Without a flag the middle piece keeps its style, though the span is still split.
      if (toggled && flag) p.style.*flag = on;
      out.push_back(std::move(p));
    };
    piece(0, cut1, false);
    piece(cut1, cut2, true);
    piece(cut2, n, false);
    b += n;
  }
  return out;
}

std::optional<std::vector<NtvBlock>> toggle_inline_cmd(const std::vector<NtvBlock>& doc, size_t s, size_t e,
                                                       ToolbarCmd cmd) {
  bool MdStyle::*flag = flag_of(cmd);
  // The new state is the opposite of the style at the selection's start. So a mixed selection
  // turns a flag on if its first character lacks it, and off if it has it.
  bool on = flag ? !(dominant_sem(doc, s).*flag) : true;
  std::vector<NtvBlock> out;
  out.reserve(doc.size());
  bool changed = false;
  size_t b = 0;
  for (const NtvBlock& blk : doc) {
    size_t n = block_len(blk);
    size_t lo = std::max(s, b), hi = std::min(e, b + n);
    // Code and rule blocks, and blocks outside the range, are copied as they are.
    if (blk.para.is<NtvPara::Code>() || blk.para.is<NtvPara::Rule>() || lo >= hi) {
      out.push_back(blk);
      b += n + 1;
      continue;
    }
    size_t j = leading_marker_len(blk);
    // Range edges are made relative to the text after the leading marker; an edge inside the
    // marker becomes 0.
    size_t from = lo - b > j ? lo - b - j : 0;
    size_t to = hi - b > j ? hi - b - j : 0;
    NtvBlock nb;
    nb.para = blk.para;
    nb.spans = project_segs(blk.para, toggle_inline(content_spans(blk), from, to, cmd, on));
    // A change counts only when the written Markdown differs, so splitting spans without a visible
    // new style reports nothing.
    if (serialize::serialize_md({nb}) != serialize::serialize_md({blk})) changed = true;
    out.push_back(std::move(nb));
    b += n + 1;
  }
  if (!changed) return std::nullopt;
  return out;
}

std::optional<std::vector<NtvBlock>> h_cmd(const std::vector<NtvBlock>& doc, size_t pos) {
  if (doc.empty()) return std::nullopt;
  size_t i = locate(doc, pos).first;
  const NtvPara& p = doc[i].para;
  if (p.is<NtvPara::Image>()) return std::nullopt;
  NtvPara next{NtvPara::Heading{1}};
  // Headings step from H1 to H2 to H3 and then back to Body. Levels 4 to 6 also go to Body, and
  // any other kind becomes H1.
  if (const auto* h = p.as<NtvPara::Heading>()) {
    if (h->level == 1) next.v = NtvPara::Heading{2};
    else if (h->level == 2) next.v = NtvPara::Heading{3};
    else next.v = NtvPara::Body{};
  }
  std::vector<NtvBlock> out = doc;
  out[i] = reprojected(doc[i], next);
  return out;
}

std::optional<std::vector<NtvBlock>> ul_cmd(const std::vector<NtvBlock>& doc, size_t s, size_t e) {
  std::vector<size_t> idx = without_images(doc, affected(doc, s, e));
  if (idx.empty()) return std::nullopt;
  // Only bullets without a check are plain. A selection that mixes them with checklist items
  // therefore becomes plain bullets.
  bool all_plain = std::all_of(idx.begin(), idx.end(), [&](size_t i) {
    const auto* b = doc[i].para.as<NtvPara::Bullet>();
    return b && !b->check;
  });
  NtvPara to = all_plain ? NtvPara{NtvPara::Body{}} : NtvPara{NtvPara::Bullet{}};
  std::vector<NtvBlock> out = doc;
  for (size_t i : idx) out[i] = reprojected(doc[i], to);
  return if_changed(doc, std::move(out));
}

std::optional<std::vector<NtvBlock>> ck_cmd(const std::vector<NtvBlock>& doc, size_t s, size_t e) {
  std::vector<size_t> idx = without_images(doc, affected(doc, s, e));
  if (idx.empty()) return std::nullopt;
  std::vector<NtvBlock> out = doc;
  // Only the first affected block decides. When it is a task, just that block becomes a plain
  // bullet; otherwise every affected block becomes an unchecked task.
  if (doc[idx.front()].para.is_task()) {
    out[idx.front()] = reprojected(doc[idx.front()], NtvPara{NtvPara::Bullet{}});
  } else {
    for (size_t i : idx) out[i] = reprojected(doc[i], NtvPara{NtvPara::Bullet{false}});
  }
  return if_changed(doc, std::move(out));
}

std::optional<std::vector<NtvBlock>> bq_cmd(const std::vector<NtvBlock>& doc, size_t s, size_t e) {
  std::vector<NtvBlock> out = doc;
  for (size_t i : affected(doc, s, e)) {
    const NtvPara& p = doc[i].para;
    // Quotes are never turned back into body here, so a selection of only quotes and images yields
    // none.
    if (p.is<NtvPara::Quote>() || p.is<NtvPara::Image>()) continue;
    out[i] = reprojected(doc[i], NtvPara{NtvPara::Quote{}});
  }
  return if_changed(doc, std::move(out));
}

std::vector<NtvBlock> hr_cmd(const std::vector<NtvBlock>& doc, size_t pos) {
  NtvBlock rule;
  rule.para.v = NtvPara::Rule{};
  rule.spans = project_segs(rule.para, {});
  std::vector<NtvBlock> out = doc;
  // The rule goes after the block that holds pos, or first in an empty document.
  size_t at = doc.empty() ? 0 : locate(doc, pos).first + 1;
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), std::move(rule));
  // Typing on a rule's line would turn the rule into text, so a rule at the end gets a line after it.
  if (at + 1 == out.size()) out.push_back(NtvBlock{});
  return out;
}

namespace {

// Where a position of `doc` lies in `out`, a document with the same blocks whose markers may have
// changed: the same place in the same block's text, so the caret stays where the user was typing.
// A position inside a marker goes to the start of the block's text.
size_t same_place(const std::vector<NtvBlock>& doc, const std::vector<NtvBlock>& out, size_t pos) {
  // When the block count differs, positions no longer line up, so the result is the start of the
  // first block's text.
  if (doc.empty() || out.size() != doc.size()) return content_start(out, 0);
  const size_t i = locate(doc, pos).first;
  const size_t from = content_start(doc, i);
  const size_t text_len = block_len(doc[i]) + block_starts(doc)[i] - from;
  // text_len is the block's length after its marker, and the offset is clamped into it. Example:
  // in "• abc", a position 3 past the block start has offset 1; once the bullet is gone it lands
  // after "a".
  const size_t offset = std::min(pos > from ? pos - from : 0, text_len);
  return content_start(out, i) + offset;
}

ToolbarResult keeping_selection(const std::vector<NtvBlock>& doc, std::vector<NtvBlock> out, size_t s, size_t e) {
  const size_t a = same_place(doc, out, s);
  // Both ends are mapped the same way, and b is kept at or after a so the length cannot underflow.
  const size_t b = std::max(a, same_place(doc, out, e));
  return ToolbarResult{std::move(out), a, b - a};
}

// The text view's empty lines after the last block have no blocks of their own; a caret (or the
// start of a selection) there is on a line of its own, so the lines up to it get empty blocks to
// act on.
std::vector<NtvBlock> with_trailing_lines(const std::vector<NtvBlock>& doc, size_t end) {
  std::vector<NtvBlock> out = doc;
  size_t len = out.empty() ? 0 : block_starts(out).back() + block_len(out.back());
  // len is where the last block ends. An empty document needs one block more than the count of
  // positions after 0, because its first line has no line feed before it. With end 2, three empty
  // blocks start at 0, 1 and 2.
  if (out.empty() && end > 0) {
    out.push_back(NtvBlock{});
  }
  // Each added empty block adds one line feed, so every position up to end starts a block.
  while (len < end) {
    out.push_back(NtvBlock{});
    ++len;
  }
  return out;
}

}  // namespace

std::optional<ToolbarResult> toolbar_transform(const std::vector<NtvBlock>& given, size_t s, size_t e,
                                               ToolbarCmd cmd) {
  // Padding follows only the selection start, so the end of a selection may still lie past the
  // last block.
  const std::vector<NtvBlock> doc = with_trailing_lines(given, s);
  switch (cmd) {
    case ToolbarCmd::Bold:
    case ToolbarCmd::Italic:
    case ToolbarCmd::StrikeThrough:
    case ToolbarCmd::Code: {
      // Inline styles need a non-empty range, and the selection comes back as it was given.
      if (s >= e) return std::nullopt;
      auto nb = toggle_inline_cmd(doc, s, e, cmd);
      if (!nb) return std::nullopt;
      return ToolbarResult{std::move(*nb), s, e - s};
    }
    case ToolbarCmd::Heading: {
      auto nb = h_cmd(doc, s);
      if (!nb) return std::nullopt;
      return keeping_selection(doc, std::move(*nb), s, e);
    }
    case ToolbarCmd::BulletList:
    case ToolbarCmd::Checklist:
    case ToolbarCmd::Quote: {
      std::vector<size_t> idx = affected(doc, s, e);
      if (idx.empty()) return std::nullopt;
      auto nb = cmd == ToolbarCmd::BulletList  ? ul_cmd(doc, s, e)
                : cmd == ToolbarCmd::Checklist ? ck_cmd(doc, s, e)
                                               : bq_cmd(doc, s, e);
      if (!nb) return std::nullopt;
      return keeping_selection(doc, std::move(*nb), s, e);
    }
    case ToolbarCmd::Rule: {
      std::vector<NtvBlock> nb = hr_cmd(doc, s);
      // The caret goes to the block after the new rule, which hr_cmd makes sure exists. doc can be
      // empty here only when given was empty and s was 0.
      size_t caret = doc.empty() ? content_start(nb, 1) : content_start(nb, locate(doc, s).first + 2);
      return ToolbarResult{std::move(nb), caret, 0};
    }
    case ToolbarCmd::Undo:
    case ToolbarCmd::Redo: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ToolbarResult> toolbar_transform(const std::vector<NtvBlock>& doc, size_t s, size_t e,
                                               std::string_view id) {
  std::optional<ToolbarCmd> cmd = parse_toolbar_cmd(id);
  if (!cmd) return std::nullopt;
  return toolbar_transform(doc, s, e, *cmd);
}

std::optional<Outdent> backspace_outdent(const std::vector<NtvBlock>& doc, size_t caret) {
  if (doc.empty()) return std::nullopt;
  auto [i, offset] = locate(doc, caret);
  const NtvBlock& b = doc[i];
  // Only a bullet (checklist items included) or an ordered item is outdented, and only when the
  // caret sits exactly at the end of its leading marker. The returned caret is the block's start,
  // where the body text now begins.
  if (!b.para.is<NtvPara::Bullet>() && !b.para.is<NtvPara::Ordered>()) return std::nullopt;
  if (offset != leading_marker_len(b)) return std::nullopt;
  // The item's text is kept: removing only part of the marker would leave "•" or "12." behind as
  // text, which a restored marker would then duplicate.
  std::vector<NtvBlock> out = doc;
  out[i] = reprojected(b, NtvPara{NtvPara::Body{}});
  return Outdent{std::move(out), block_starts(doc)[i]};
}

std::pair<std::u16string, std::u16string> split_utf16(std::u16string_view text, size_t n) {
  // An n of 0 puts all the text in the second part. An n at or past the end, or inside a surrogate
  // pair, puts all of it in the first.
  if (n == 0) return {std::u16string(), std::u16string(text)};
  if (n >= text.size() || (is_high_surrogate(text[n - 1]) && is_low_surrogate(text[n]))) {
    return {std::u16string(text), std::u16string()};
  }
  return {std::u16string(text.substr(0, n)), std::u16string(text.substr(n))};
}

std::string paste_plain(std::string_view text) {
  // Line breaks the text view shows (CR, CRLF, U+2028, U+2029) must be line feeds, or the read-back
  // would keep two visible lines as one block.
  std::string norm;
  norm.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      norm += '\n';
      // CRLF is one break, so it gives one line feed, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text.substr(i).starts_with("\xE2\x80\xA8") || text.substr(i).starts_with("\xE2\x80\xA9")) {
      norm += '\n';
      // U+2028 and U+2029 are three bytes in UTF-8, and this skip plus the loop's increment passes
      // all three. U+FFFC is skipped the same way, so pasted text carries no object character.
      i += 2;
    } else if (text.substr(i).starts_with("\xEF\xBF\xBC")) {  // U+FFFC
      i += 2;
    } else {
      norm += c;
    }
  }
  std::string out;
  out.reserve(norm.size());
  size_t start = 0;
  while (true) {
    size_t nl = norm.find('\n', start);
    std::string_view line = std::string_view(norm).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // Only one leading bullet and space per line is removed: "• • x" becomes "• x".
    if (line.starts_with("\xE2\x80\xA2 ")) line.remove_prefix(4);  // U+2022 and a space
    out += line;
    if (nl == std::string::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

}  // namespace bkl_platform_mac::ntv::model::transform
