#include "serialize.hpp"

#include <fmt/format.h>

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

void write_block(std::string& out, const NtvBlock& b) {
  struct V {
    std::string& out;
    const NtvBlock& b;
    void operator()(const NtvPara::Body&) const { out += ser_inline(b.spans); }
    void operator()(const NtvPara::Heading& h) const {
      out.append(h.level, '#');
      out += ' ';
      out += ser_inline(b.spans);
    }
    void operator()(const NtvPara::Quote&) const {
      out += "> ";
      out += ser_inline(b.spans);
    }
    void operator()(const NtvPara::Code&) const {
      // Code is written as its plain text: a style in code would put "**" or "*" into the code.
      out += "```\n";
      for (const NtvSeg& s : b.spans) {
        if (!s.marker) out += utf8::from_utf16(s.text);
      }
      out += "\n```";
    }
    void operator()(const NtvPara::Bullet& bl) const {
      out += !bl.check ? "- " : *bl.check ? "- [x] " : "- [ ] ";
      out += ser_inline(b.spans);
    }
    void operator()(const NtvPara::Ordered& o) const {
      out += fmt::format("{}. ", o.number);
      out += ser_inline(b.spans);
    }
    void operator()(const NtvPara::Rule&) const {
      if (only_chars(b.spans, RULE_FILLER)) {
        out += "---";
      } else {
        out += ser_inline(without_rule_chars(b.spans));
      }
    }
    void operator()(const NtvPara::Image& im) const {
      if (only_chars(b.spans, IMAGE_FILLER)) {
        out += fmt::format("![{}]({})", im.alt, im.path);
      } else {
        out += ser_inline(b.spans);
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
