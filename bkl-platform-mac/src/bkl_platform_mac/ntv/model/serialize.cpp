#include "serialize.hpp"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <utility>

#include "bkl_core/utf8.hpp"

namespace bkl_platform_mac::ntv::model::serialize {

namespace utf8 = bkl_core::utf8;

namespace {

bool only_chars(const std::vector<NtvSeg>& segs, std::u16string_view allowed) {
  for (const NtvSeg& s : segs) {
    for (char16_t c : s.text) {
      if (allowed.find(c) == std::u16string_view::npos) return false;
    }
  }
  return true;
}

constexpr std::u16string_view RULE_FILLER = u"\t \uFFFC\u2500";
constexpr std::u16string_view IMAGE_FILLER = u"\t \uFFFC";

// A rule line that holds typed text is written as that text.
std::vector<NtvSeg> without_rule_chars(const std::vector<NtvSeg>& segs) {
  std::vector<NtvSeg> out;
  for (const NtvSeg& s : segs) {
    NtvSeg t = s;
    std::erase_if(t.text, [](char16_t c) { return c == OBJECT_CHAR || c == RULE_LINE_CHAR; });
    if (!t.text.empty()) out.push_back(std::move(t));
  }
  return out;
}

namespace minimd = bkl_core::minimd;

std::string_view trim_ws(std::string_view s) {
  constexpr std::string_view WS = " \t\r\n\v\f";
  const size_t a = s.find_first_not_of(WS);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(WS) - a + 1);
}

// The text of a block as the reader gives it back, with the kind it reads as; none when the
// line reads as anything but one block.
std::optional<std::pair<NtvPara, std::string>> read_line(const std::string& line) {
  const std::vector<minimd::MdBlock> bl = minimd::md_parse(line);
  if (bl.size() != 1) return std::nullopt;
  std::string text;
  const auto join = [&](const std::vector<MdSpan>& spans) {
    for (const MdSpan& s : spans) text += s.text;
  };
  const minimd::MdBlock& b = bl.front();
  NtvPara para;
  if (const auto* h = b.as<minimd::MdBlock::Heading>()) {
    para.v = NtvPara::Heading{h->level};
    join(h->spans);
  } else if (const auto* p = b.as<minimd::MdBlock::Paragraph>()) {
    join(p->spans);
  } else if (const auto* l = b.as<minimd::MdBlock::ListItem>()) {
    para.v = NtvPara::Bullet{l->kind == minimd::MdListKind::Bullet ? std::nullopt
                                                                    : std::optional<bool>(l->kind == minimd::MdListKind::Checked)};
    join(l->spans);
  } else if (const auto* o = b.as<minimd::MdBlock::Ordered>()) {
    para.v = NtvPara::Ordered{o->number};
    join(o->spans);
  } else if (const auto* q = b.as<minimd::MdBlock::Quote>()) {
    para.v = NtvPara::Quote{};
    join(q->spans);
  } else {
    return std::nullopt;
  }
  return std::pair{std::move(para), std::move(text)};
}

std::string plain_text(const std::vector<NtvSeg>& segs) {
  std::string out;
  for (const NtvSeg& s : segs) {
    if (!s.marker) out += utf8::from_utf16(s.text);
  }
  return out;
}

bool has_any(std::string_view text, std::string_view chars) { return text.find_first_of(chars) != std::string_view::npos; }

// The line of a block whose text is inline Markdown. The dialect has no escapes, so text that
// holds markup characters, or starts like another kind of line, can read back as something
// else: text lost from the note. Each form below is read back, and the first that keeps the
// block's kind and text (up to the white space reading trims) is written: the styled text, the
// styled text behind an empty code span (which stops a start like "- " or "[ ] " from being
// read as a line kind), then the plain text in both forms. Where none keeps it (the trimming
// limits), the styled text is written as before.
void write_inline_line(std::string& out, const std::string& prefix, const NtvPara& kind, const std::vector<NtvSeg>& segs) {
  const std::string styled = ser_inline(segs);
  const std::string text = plain_text(segs);
  // Text without markup characters or a line-start risk always reads back as written.
  if (!has_any(text, "*`~-#>[0123456789!")) {
    out += prefix + styled;
    return;
  }
  const std::string want = std::string(trim_ws(text));
  // An item without text keeps its plain prefix; that it reads back as body text is a limit of
  // the dialect, and a guard would put markup into every empty item of the file.
  if (want.empty()) {
    out += prefix + styled;
    return;
  }
  // Both backticks of the empty span pair with each other whatever follows, so the text after
  // it reads as it would at the line's start.
  const std::string guard = "``";
  for (const std::string* body : {&styled, &text}) {
    for (bool guarded : {false, true}) {
      std::string line = prefix + (guarded ? guard : std::string()) + *body;
      if (auto back = read_line(line); back && back->first == kind && trim_ws(back->second) == want) {
        out += line;
        return;
      }
    }
  }
  out += prefix + styled;
}

void write_block(std::string& out, const NtvBlock& b) {
  struct V {
    std::string& out;
    const NtvBlock& b;
    void operator()(const NtvPara::Body&) const { write_inline_line(out, "", b.para, b.spans); }
    void operator()(const NtvPara::Heading& h) const {
      write_inline_line(out, std::string(h.level, '#') + " ", b.para, b.spans);
    }
    void operator()(const NtvPara::Quote&) const { write_inline_line(out, "> ", b.para, b.spans); }
    void operator()(const NtvPara::Code&) const {
      // Code is written as its plain text: a style in code would put "**" or "*" into the code.
      out += "```\n";
      for (const NtvSeg& s : b.spans) {
        if (!s.marker) out += utf8::from_utf16(s.text);
      }
      out += "\n```";
    }
    void operator()(const NtvPara::Bullet& bl) const {
      write_inline_line(out, !bl.check ? "- " : *bl.check ? "- [x] " : "- [ ] ", b.para, b.spans);
    }
    void operator()(const NtvPara::Ordered& o) const { write_inline_line(out, fmt::format("{}. ", o.number), b.para, b.spans); }
    void operator()(const NtvPara::Rule&) const {
      if (only_chars(b.spans, RULE_FILLER)) {
        out += "---";
      } else {
        write_inline_line(out, "", NtvPara{}, without_rule_chars(b.spans));
      }
    }
    void operator()(const NtvPara::Image& im) const {
      if (only_chars(b.spans, IMAGE_FILLER)) {
        out += fmt::format("![{}]({})", im.alt, im.path);
      } else {
        write_inline_line(out, "", NtvPara{}, b.spans);
      }
    }
  };
  std::visit(V{out, b}, b.para.v);
}

}  // namespace

std::string serialize_md(const std::vector<NtvBlock>& blocks) {
  std::string out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i) out += '\n';
    write_block(out, blocks[i]);
  }
  return out;
}

std::string ser_inline(const std::vector<NtvSeg>& segs) {
  std::string out;
  MdStyle cur{};
  bool bold = false, italic = false, code = false, strike = false;
  for (const NtvSeg& s : segs) {
    if (s.marker) continue;
    const MdStyle& st = s.style;
    if (st != cur) {
      if (italic && !st.italic) {
        out += '*';
        italic = false;
      }
      if (code && !st.code) {
        out += '`';
        code = false;
      }
      if (strike && !st.strike) {
        out += "~~";
        strike = false;
      }
      if (st.bold != bold) out += "**";
      if (!strike && st.strike) out += "~~";
      if (!code && st.code) out += '`';
      if (!italic && st.italic) {
        out += '*';
        italic = true;
      }
      bold = st.bold;
      strike = st.strike;
      code = st.code;
      cur = st;
    }
    out += utf8::from_utf16(s.text);
  }
  if (italic) out += '*';
  if (code) out += '`';
  if (strike) out += "~~";
  if (bold) out += "**";
  return out;
}

}  // namespace bkl_platform_mac::ntv::model::serialize
