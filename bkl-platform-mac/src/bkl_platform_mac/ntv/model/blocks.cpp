#include "blocks.hpp"

#include <fmt/format.h>

#include <utility>

#include "bkl_core/utf8.hpp"
#include "transform.hpp"

namespace bkl_platform_mac::ntv::model {

namespace minimd = bkl_core::minimd;
namespace utf8 = bkl_core::utf8;

bool NtvPara::is_task() const {
  const Bullet* b = as<Bullet>();
  return b && b->check.has_value();
}

std::string debug_text(const NtvPara& para) {
  struct V {
    std::string operator()(const NtvPara::Body&) const { return "Body"; }
    std::string operator()(const NtvPara::Heading& h) const { return fmt::format("Heading({})", h.level); }
    std::string operator()(const NtvPara::Quote&) const { return "Quote"; }
    std::string operator()(const NtvPara::Code&) const { return "Code"; }
    std::string operator()(const NtvPara::Bullet& b) const {
      if (!b.check) return "Bullet(None)";
      return *b.check ? "Bullet(Some(true))" : "Bullet(Some(false))";
    }
    std::string operator()(const NtvPara::Ordered& o) const { return fmt::format("Ordered({})", o.number); }
    std::string operator()(const NtvPara::Rule&) const { return "Rule"; }
    std::string operator()(const NtvPara::Image& i) const {
      return fmt::format("Image {{ alt: \"{}\", path: \"{}\" }}", i.alt, i.path);
    }
  };
  return std::visit(V{}, para.v);
}

size_t block_len(const NtvBlock& block) {
  size_t n = 0;
  for (const NtvSeg& s : block.spans) n += s.text.size();
  return n;
}

size_t leading_marker_len(const NtvBlock& block) {
  size_t n = 0;
  for (const NtvSeg& s : block.spans) {
    if (!s.marker) break;
    n += s.text.size();
  }
  return n;
}

std::vector<MdSpan> content_spans(const std::vector<NtvSeg>& segs) {
  std::vector<MdSpan> out;
  for (const NtvSeg& s : segs) {
    if (!s.marker) out.push_back({utf8::from_utf16(s.text), s.style});
  }
  return out;
}

std::vector<MdSpan> joined_spans(std::vector<MdSpan> spans) {
  std::vector<MdSpan> out;
  for (MdSpan& s : spans) {
    if (s.text.empty()) continue;
    if (!out.empty() && out.back().style == s.style) {
      out.back().text += s.text;
    } else {
      out.push_back(std::move(s));
    }
  }
  return out;
}

namespace blocks {

namespace {

NtvSeg marker_seg(std::u16string text, uint8_t role) {
  NtvSeg s;
  s.text = std::move(text);
  s.size = 14.0;
  s.marker = true;
  s.background = BG_NONE;
  s.colour_role = role;
  return s;
}

NtvSeg code_block_seg(std::u16string text) {
  NtvSeg s;
  s.text = std::move(text);
  s.size = 12.6;
  s.monospace = true;
  s.background = BG_CODE_BLOCK;
  s.colour_role = ROLE_TEXT;
  return s;
}

// One content span of a text kind; `text_role` is the colour of text that is not inline code.
NtvSeg text_seg(const MdSpan& span, double size, uint8_t weight, uint8_t code_weight, double code_size,
                uint8_t text_role) {
  NtvSeg s;
  s.text = utf8::to_utf16(span.text);
  s.style = span.style;
  s.strike_shown = span.style.strike;
  if (span.style.code) {
    s.size = code_size;
    s.weight = code_weight;
    s.monospace = true;
    s.background = BG_INLINE_CODE;
    s.colour_role = ROLE_ACCENT;
  } else {
    s.size = size;
    s.weight = weight;
    s.oblique = span.style.italic;
    s.background = BG_NONE;
    s.colour_role = text_role;
  }
  return s;
}

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::vector<NtvSeg> project_segs(const NtvPara& para, const std::vector<MdSpan>& spans) {
  std::vector<NtvSeg> out;

  if (para.is<NtvPara::Code>()) {
    std::string all;
    for (const MdSpan& sp : spans) all += sp.text;
    out.push_back(code_block_seg(utf8::to_utf16(all)));
    return out;
  }
  if (para.is<NtvPara::Rule>()) {
    out.push_back(marker_seg(std::u16string(1, OBJECT_CHAR), ROLE_RULE));
    return out;
  }
  if (para.is<NtvPara::Image>()) {
    out.push_back(marker_seg(std::u16string(1, OBJECT_CHAR), ROLE_TEXT));
    return out;
  }

  uint8_t text_role = ROLE_TEXT;
  if (const auto* o = para.as<NtvPara::Ordered>()) {
    out.push_back(marker_seg(utf8::to_utf16(fmt::format("{}. ", o->number)), ROLE_TEXT));
  } else if (const auto* b = para.as<NtvPara::Bullet>()) {
    if (!b->check) {
      out.push_back(marker_seg(u"\u2022 ", ROLE_TEXT));
    } else {
      out.push_back(marker_seg(std::u16string(1, OBJECT_CHAR), *b->check ? ROLE_ACCENT : ROLE_MUTED));
      if (*b->check) text_role = ROLE_MUTED;
    }
  } else if (para.is<NtvPara::Quote>()) {
    text_role = ROLE_MUTED;
  }

  if (const auto* h = para.as<NtvPara::Heading>()) {
    double size = h->level == 1 ? 18.0 : h->level == 2 ? 16.0 : 14.0;
    uint8_t w = h->level <= 2 ? 2 : 1;
    for (const MdSpan& sp : spans) {
      // A bold span inside bold heading text is drawn semibold.
      out.push_back(text_seg(sp, size, sp.style.bold ? 1 : w, sp.style.bold ? 0 : w, 0.9 * size, ROLE_TEXT));
    }
    return out;
  }
  for (const MdSpan& sp : spans) {
    out.push_back(text_seg(sp, 14.0, sp.style.bold ? 1 : 0, 0, 12.6, text_role));
  }
  return out;
}

std::vector<NtvBlock> blocks(std::string_view markdown) {
  using minimd::MdBlock;
  std::vector<NtvBlock> out;
  for (const MdBlock& mb : minimd::md_parse(markdown)) {
    NtvPara para;
    std::vector<MdSpan> spans;
    if (auto* h = mb.as<MdBlock::Heading>()) {
      para.v = NtvPara::Heading{h->level};
      spans = h->spans;
    } else if (auto* p = mb.as<MdBlock::Paragraph>()) {
      spans = p->spans;
    } else if (auto* li = mb.as<MdBlock::ListItem>()) {
      NtvPara::Bullet b;
      if (li->kind == minimd::MdListKind::Unchecked) b.check = false;
      if (li->kind == minimd::MdListKind::Checked) b.check = true;
      para.v = b;
      spans = li->spans;
    } else if (auto* o = mb.as<MdBlock::Ordered>()) {
      para.v = NtvPara::Ordered{o->number};
      spans = o->spans;
    } else if (auto* q = mb.as<MdBlock::Quote>()) {
      para.v = NtvPara::Quote{};
      spans = q->spans;
    } else if (auto* c = mb.as<MdBlock::Code>()) {
      para.v = NtvPara::Code{};
      std::string text = c->text;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      spans.push_back({std::move(text), {}});
    } else if (mb.is<MdBlock::Rule>()) {
      para.v = NtvPara::Rule{};
    } else if (auto* im = mb.as<MdBlock::Image>()) {
      para.v = NtvPara::Image{im->alt, im->path};
    }
    NtvBlock b;
    b.spans = project_segs(para, spans);
    b.para = std::move(para);
    out.push_back(std::move(b));
  }
  return out;
}

std::optional<NtvBlock> reflip_block(const NtvBlock& block) {
  const auto* b = block.para.as<NtvPara::Bullet>();
  if (!b || !b->check) return std::nullopt;
  NtvBlock out;
  out.para.v = NtvPara::Bullet{!*b->check};
  out.spans = project_segs(out.para, content_spans(block));
  return out;
}

std::pair<bool, size_t> leaked_marker_head_len(const NtvPara& para, std::u16string_view text) {
  if (para.is<NtvPara::Ordered>()) {
    size_t d = 0;
    while (d < text.size() && is_digit(text[d])) ++d;
    if (d > 0 && text.substr(d).starts_with(u". ")) return {true, d + 2};
    return {false, 0};
  }
  if (const auto* b = para.as<NtvPara::Bullet>()) {
    if (b->check) return {text.starts_with(OBJECT_CHAR), 1};
    return {text.starts_with(u"\u2022 "), 2};
  }
  return {false, 0};
}

std::optional<NtvBlock> restore_marker_literal(const NtvBlock& block) {
  if (!block.para.is<NtvPara::Bullet>() && !block.para.is<NtvPara::Ordered>()) return std::nullopt;
  if (block.spans.empty()) return std::nullopt;
  size_t c = 0;
  while (c < block.spans.size() && block.spans[c].marker) ++c;
  if (c == block.spans.size()) return std::nullopt;
  // An ordered item that has its marker already holds the digits after it as text the user
  // typed: "2. 1. second" is item 2 whose text starts with "1. ".
  if (c > 0 && block.para.is<NtvPara::Ordered>()) return std::nullopt;
  const NtvSeg& first = block.spans[c];
  auto [found, len] = leaked_marker_head_len(block.para, first.text);
  if (!found) return std::nullopt;

  NtvBlock out;
  out.para = block.para;
  if (c > 0) {
    out.spans.assign(block.spans.begin(), block.spans.begin() + static_cast<std::ptrdiff_t>(c));
  } else {
    out.spans.push_back(project_segs(block.para, {}).front());
  }
  NtvSeg tail = first;
  tail.text = transform::split_utf16(first.text, len).second;
  if (!tail.text.empty()) out.spans.push_back(std::move(tail));
  out.spans.insert(out.spans.end(), block.spans.begin() + static_cast<std::ptrdiff_t>(c) + 1, block.spans.end());
  return out;
}

namespace {

// One or more digits followed by ". ", and nothing else.
bool is_ordinal_text(std::u16string_view t) {
  size_t d = 0;
  while (d < t.size() && is_digit(t[d])) ++d;
  return d > 0 && t.substr(d) == u". ";
}

}  // namespace

std::optional<NtvBlock> typed_markers_as_text(const NtvBlock& block) {
  if (!block.para.is<NtvPara::Bullet>() && !block.para.is<NtvPara::Ordered>()) return std::nullopt;
  bool changed = false;
  std::vector<NtvSeg> segs = block.spans;
  for (size_t i = 1; i < segs.size(); ++i) {
    // Text typed right after a marker carries the marker's attributes; an ordinal right after
    // the block's own marker is that text, never a second marker. One after the item's text is
    // the marker of an item joined to this one, which goes with the join.
    if (segs[i].marker && segs[i - 1].marker && is_ordinal_text(segs[i].text)) {
      segs[i].marker = false;
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return NtvBlock{project_segs(block.para, content_spans(segs)), block.para};
}

namespace {

bool same_read(const std::vector<NtvBlock>& read, const NtvBlock& block) {
  return read.size() == 1 && read.front().para == block.para &&
         joined_spans(content_spans(read.front())) == joined_spans(content_spans(block));
}

}  // namespace

bool reads_as(std::string_view line, const NtvBlock& block) { return same_read(blocks(line), block); }

std::optional<std::string> in_line_form(std::string_view line, const NtvBlock& block, std::string_view written) {
  const auto* bullet = block.para.as<NtvPara::Bullet>();
  if (bullet == nullptr && !block.para.is<NtvPara::Ordered>()) return std::nullopt;
  const std::vector<NtvBlock> read = blocks(line);
  if (read.size() != 1 || read.front().para.v.index() != block.para.v.index()) return std::nullopt;
  // A plain bullet and a task are different markers: the one the user chose is written.
  if (bullet && read.front().para.as<NtvPara::Bullet>()->check.has_value() != bullet->check.has_value()) return std::nullopt;
  const size_t indent = line.find_first_not_of(" \t");
  if (indent == std::string_view::npos) return std::nullopt;
  std::string out(line.substr(0, indent));
  if (bullet && line[indent] == '*' && written.starts_with('-')) {
    out += '*';
    out += written.substr(1);
  } else {
    out += written;
  }
  if (!reads_as(out, block)) return std::nullopt;
  return out;
}

namespace {

// The file's line of each block, and how many blank lines stand before it (see `source_lines`
// and `note_lines`).
struct LineWalk {
  std::vector<std::optional<std::string>> src{};
  std::vector<size_t> blanks_before{};
};

LineWalk walk_lines(std::string_view markdown, const std::vector<NtvBlock>& bl) {
  // The lines as the reader takes them: a fence line opens or closes a code block, blank lines
  // give no block, every other line outside a fence gives one.
  LineWalk walk{std::vector<std::optional<std::string>>(bl.size()), std::vector<size_t>(bl.size(), 0)};
  std::vector<std::optional<std::string>>& out = walk.src;
  size_t blanks = 0;
  size_t j = 0;
  bool fence = false;
  size_t pos = 0;
  while (pos < markdown.size()) {
    const size_t nl = markdown.find('\n', pos);
    std::string_view line = markdown.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? markdown.size() : nl + 1;
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("```")) {
      if (fence) {
        if (j >= bl.size() || !bl[j].para.is<NtvPara::Code>()) break;
        ++j;
      } else if (j < bl.size()) {
        walk.blanks_before[j] = std::exchange(blanks, 0);
      }
      fence = !fence;
      continue;
    }
    if (fence) continue;
    const std::vector<NtvBlock> read = blocks(line);
    if (read.empty()) {
      ++blanks;
      continue;
    }
    // Out of step with the blocks: the rest is written in the writer's own form.
    if (j >= bl.size() || !same_read(read, bl[j])) break;
    walk.blanks_before[j] = std::exchange(blanks, 0);
    out[j++] = std::string(line);
  }
  return walk;
}

}  // namespace

std::vector<std::optional<std::string>> source_lines(std::string_view markdown, const std::vector<NtvBlock>& bl) {
  return walk_lines(markdown, bl).src;
}

NoteLines note_lines(std::string_view markdown) {
  const std::vector<NtvBlock> bl = blocks(markdown);
  LineWalk walk = walk_lines(markdown, bl);
  NoteLines out;
  for (size_t i = 0; i < bl.size(); ++i) {
    // Blank lines before the first block are the text's first lines (another editor's blank line
    // after the title). One after a code block is a line of text after the code: the line feed
    // that ends it says so (`sites::runs_to_sites`).
    for (size_t k = 0; k < walk.blanks_before[i]; ++k) {
      out.blocks.push_back(NtvBlock{});
      out.src.emplace_back();
    }
    out.blocks.push_back(bl[i]);
    out.src.push_back(std::move(walk.src[i]));
  }
  return out;
}

std::optional<NtvBlock> without_inner_markers(const NtvBlock& block) {
  if (block.para.is<NtvPara::Rule>() || block.para.is<NtvPara::Image>()) return std::nullopt;
  // Only a list item starts with markers of its own, as many as its kind draws: a second task box
  // in front of its text (an empty task joined to the one above it) is a marker of no line.
  bool lead = block.para.is<NtvPara::Bullet>() || block.para.is<NtvPara::Ordered>();
  size_t own = 0;
  for (const NtvSeg& s : project_segs(block.para, {})) own += s.marker ? 1 : 0;
  NtvBlock out{{}, block.para};
  for (const NtvSeg& s : block.spans) {
    lead = lead && s.marker && own > 0;
    if (s.marker && !lead) continue;
    if (lead) --own;
    out.spans.push_back(s);
  }
  if (out.spans.size() == block.spans.size()) return std::nullopt;
  return out;
}

}  // namespace blocks

}  // namespace bkl_platform_mac::ntv::model
