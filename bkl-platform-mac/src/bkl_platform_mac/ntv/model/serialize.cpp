#include "serialize.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "bkl_core/utf8.hpp"

namespace bkl_platform_mac::ntv::model::serialize {

namespace utf8 = bkl_core::utf8;

namespace {

// An empty bold pair reads as nothing whether bold is open or not (closed and opened again, or
// opened and closed).
constexpr std::string_view APART = "****";

// Inline Markdown being written, with the "~" rule of `TextForm`.
struct InlineOut {
  TextForm form{TextForm::AsTyped};
  std::string s{};
  // The last thing written is a "~" of text, of styled text.
  bool text_tilde_end{false};
  bool styled_tilde_end{false};

  // A "~" of text followed by a strike marker would read as the marker ("~~~" is the marker,
  // then "~"); the other way round it reads right.
  void marker(std::string_view m) {
    if (form == TextForm::Kept && text_tilde_end && m.front() == '~') s += APART;
    s += m;
    text_tilde_end = styled_tilde_end = false;
  }
  void text(std::string_view t, bool styled) {
    for (char c : t) {
      const bool apart = text_tilde_end && (styled || styled_tilde_end);
      if (form == TextForm::Kept && c == '~' && apart) s += APART;
      s += c;
      text_tilde_end = c == '~';
      styled_tilde_end = text_tilde_end && styled;
    }
  }
};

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

// A line as the reader gives it back: its kind and content runs; none when the line reads as
// anything but one block (a blank line, or a fence that would take the lines after it).
struct ReadLine {
  NtvPara para;
  std::vector<MdSpan> spans;
};

std::optional<ReadLine> read_line(const std::string& line) {
  const std::vector<minimd::MdBlock> bl = minimd::md_parse(line);
  if (bl.size() != 1) return std::nullopt;
  const minimd::MdBlock& b = bl.front();
  ReadLine out;
  if (const auto* h = b.as<minimd::MdBlock::Heading>()) {
    out.para.v = NtvPara::Heading{h->level};
    out.spans = h->spans;
  } else if (const auto* p = b.as<minimd::MdBlock::Paragraph>()) {
    out.spans = p->spans;
  } else if (const auto* l = b.as<minimd::MdBlock::ListItem>()) {
    out.para.v = NtvPara::Bullet{l->kind == minimd::MdListKind::Bullet ? std::nullopt
                                                                        : std::optional<bool>(l->kind == minimd::MdListKind::Checked)};
    out.spans = l->spans;
  } else if (const auto* o = b.as<minimd::MdBlock::Ordered>()) {
    out.para.v = NtvPara::Ordered{o->number};
    out.spans = o->spans;
  } else if (const auto* q = b.as<minimd::MdBlock::Quote>()) {
    out.para.v = NtvPara::Quote{};
    out.spans = q->spans;
  } else if (b.is<minimd::MdBlock::Rule>()) {
    out.para.v = NtvPara::Rule{};
  } else if (const auto* im = b.as<minimd::MdBlock::Image>()) {
    out.para.v = NtvPara::Image{im->alt, im->path};
  } else {
    return std::nullopt;
  }
  return out;
}

std::string plain_text(const std::vector<NtvSeg>& segs) {
  std::string out;
  for (const NtvSeg& s : segs) {
    if (!s.marker) out += utf8::from_utf16(s.text);
  }
  return out;
}

std::string plain_text(const std::vector<MdSpan>& spans) {
  std::string out;
  for (const MdSpan& s : spans) out += s.text;
  return out;
}

std::vector<MdSpan> styled_spans(const std::vector<MdSpan>& spans) { return joined_spans(spans); }
std::vector<MdSpan> styled_spans(const std::vector<NtvSeg>& segs) { return joined_spans(content_spans(segs)); }

// Whether a settled line holds as many characters as the line it was settled from, and no more,
// white space left out: only a list item's "*" may have become "-". (An empty pair the settling
// read as text can come back with a marker beside it: "*`**`" settles as "`****`".)
bool keeps_every_character(std::string_view settled, std::string_view line) {
  const auto count = [](std::string_view s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return c != ' ' && c != '\t'; }));
  };
  return count(settled) == count(line);
}

// Whether `read` is `typed` with some of its characters left out, the rest in their order.
bool within(std::string_view read, std::string_view typed) {
  size_t at = 0;
  for (char c : read) {
    at = typed.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

bool has_any(std::string_view text, std::string_view chars) { return text.find_first_of(chars) != std::string_view::npos; }

// The Markdown start of a line of this kind; a rule or an image line is all start.
std::string line_prefix(const NtvPara& kind) {
  struct V {
    std::string operator()(const NtvPara::Body&) const { return {}; }
    std::string operator()(const NtvPara::Heading& h) const { return std::string(h.level, '#') + " "; }
    std::string operator()(const NtvPara::Quote&) const { return "> "; }
    std::string operator()(const NtvPara::Code&) const { return {}; }
    std::string operator()(const NtvPara::Bullet& b) const { return !b.check ? "- " : *b.check ? "- [x] " : "- [ ] "; }
    std::string operator()(const NtvPara::Ordered& o) const { return fmt::format("{}. ", o.number); }
    std::string operator()(const NtvPara::Rule&) const { return "---"; }
    std::string operator()(const NtvPara::Image& im) const { return fmt::format("![{}]({})", im.alt, im.path); }
  };
  return std::visit(V{}, kind.v);
}

// A line of this kind holding these segments, written as they are. A body line that starts
// with three backticks would open a fence and turn the lines after it into code; one space in
// front keeps it a line of text (a fence starts at the very start of a line).
std::string plain_line(const NtvPara& kind, const std::string& inline_md) {
  if (kind.is<NtvPara::Body>() && inline_md.starts_with("```")) return " " + inline_md;
  return line_prefix(kind) + inline_md;
}

// What a reader of the file sees on the line: its start and its text, white space at the ends
// left out (reading trims it).
std::string shown(const NtvPara& kind, const std::string& text) {
  std::string s(trim_ws(line_prefix(kind) + text));
  // A list item written with "*" is the same line as one written with "-".
  if (s.starts_with("* ")) s[0] = '-';
  return s;
}

// A line of this kind holding these segments (whose plain text is `text`), styles written where
// they change. Empty runs are left out: they would write an empty marker pair, and an empty code
// span is text to a reader. Style markers around white space alone would read as markup of
// their own, so a line without text is its plain start.
std::string styled_line(const NtvPara& kind, const std::vector<NtvSeg>& segs, const std::string& text,
                        TextForm form = TextForm::AsTyped) {
  if (trim_ws(text).empty()) return plain_line(kind, text);
  const bool has_empty = std::any_of(segs.begin(), segs.end(), [](const NtvSeg& s) { return !s.marker && s.text.empty(); });
  std::vector<NtvSeg> kept;
  if (has_empty) {
    for (const NtvSeg& s : segs) {
      if (!s.marker && !s.text.empty()) kept.push_back(s);
    }
  }
  std::string line = plain_line(kind, ser_inline(has_empty ? kept : segs, form));
  // A quote, written as one or typed as "> " on a body line, loses the white space its text
  // starts with when read: the pair in front of it keeps it.
  if (form == TextForm::Kept && line.starts_with("> ") && line.size() > 2 && (line[2] == ' ' || line[2] == '\t')) {
    line.insert(2, APART);
  }
  return line;
}

// The line written for what a line reads back as.
std::string rewrite(const ReadLine& r, TextForm form) {
  if (r.para.is<NtvPara::Rule>() || r.para.is<NtvPara::Image>()) return line_prefix(r.para);
  std::vector<NtvSeg> segs;
  for (const MdSpan& sp : r.spans) segs.push_back(NtvSeg{.text = utf8::to_utf16(sp.text), .style = sp.style});
  return styled_line(r.para, segs, plain_text(r.spans), form);
}

// The line settled: written again as what it reads back as until that gives the same line,
// so that the next save of the note writes what this one wrote. With it, what the settled line
// reads back as (none when it reads as anything but one block).
std::pair<std::string, std::optional<ReadLine>> settle(std::string line, TextForm form) {
  for (int pass = 0; pass < 8; ++pass) {
    std::optional<ReadLine> back = read_line(line);
    if (!back) return {std::move(line), std::nullopt};
    std::string next = rewrite(*back, form);
    if (trim_ws(next) == trim_ws(line)) return {std::move(line), std::move(back)};
    line = std::move(next);
  }
  std::optional<ReadLine> back = read_line(line);
  return {std::move(line), std::move(back)};
}

// The line of a block whose text is inline Markdown. The dialect has no escapes, so text that
// holds markup characters can read back as other text. The styled text is written when the
// file reads as the sticker shows it (the same start and text); otherwise the plain text, on
// the same terms (the styles are lost, the text is kept); otherwise the styled text with what
// would read as markup kept text (`TextForm::Kept`: "~~" typed inside a struck or bold line, a
// space at the start of a quote's text). A body line that starts like a list item, a heading
// or a quote is written as it is and reads back as that kind of line, as in any Markdown
// editor. A form that reads back as shown is written settled. Where no form reads back as shown
// (Markdown typed on a plain line, "**" typed inside bold), the first form that is already
// settled is written, or else the styled form as it is: either holds every character typed, and
// reads back as the Markdown they make. Settling a form that reads as other text would drop the
// characters it reads as markup.
void write_inline_line(std::string& out, const NtvPara& kind, const std::vector<NtvSeg>& segs) {
  const std::string text = plain_text(segs);
  const std::string styled = styled_line(kind, segs, text);
  // An item without text keeps its plain prefix, which reads back as an empty item.
  if (trim_ws(text).empty()) {
    out += styled;
    return;
  }
  // Text without markup characters or a line-start risk reads back as written, unless the
  // first style marker itself starts the line like a list item or a rule ("* x*", "*** x***")
  // or the text of a quote starts with white space.
  const bool quote_space = kind.is<NtvPara::Quote>() && (text.starts_with(' ') || text.starts_with('\t'));
  if (!has_any(text, "*`~-#>[0123456789!") && !styled.starts_with('*') && !quote_space) {
    out += styled;
    return;
  }
  const std::string want = shown(kind, text);
  struct Form {
    std::string line;
    TextForm form;
  };
  const Form forms[] = {{styled, TextForm::AsTyped},
                        {plain_line(kind, text), TextForm::AsTyped},
                        {styled_line(kind, segs, text, TextForm::Kept), TextForm::Kept}};
  // Styled text reads back as shown only in its styles: the plain form of a struck line that
  // holds "~~" reads back as the same text, the strike gone.
  const std::vector<MdSpan> want_spans = styled_spans(segs);
  const bool has_style = std::any_of(want_spans.begin(), want_spans.end(), [](const MdSpan& sp) { return sp.style != MdStyle{}; });
  std::optional<std::string> whole;
  std::optional<std::string> first;
  std::optional<NtvPara> first_kind;
  // The first form that reads back as shown in its text alone, for a line whose styles no form
  // can hold.
  std::optional<std::string> same_text;
  for (const Form& f : forms) {
    auto [settled, back] = settle(f.line, f.form);
    if (!first) first_kind = back ? std::optional<NtvPara>(back->para) : std::nullopt;
    if (back && shown(back->para, plain_text(back->spans)) == want) {
      if (!has_style || styled_spans(back->spans) == want_spans) {
        out += settled;
        return;
      }
      if (!same_text) same_text = settled;
    }
    // A form whose style markers read back as text of their own ("****t****" for "**t**" typed
    // inside bold: an empty pair is text) would show characters nobody typed, or typed elsewhere.
    const bool adds_text = back && !within(plain_text(back->spans), text);
    if (!whole && !adds_text && trim_ws(settled) == trim_ws(f.line)) whole = f.line;
    if (!first) first = std::move(settled);
  }
  if (same_text) {
    out += *same_text;
    return;
  }
  // No form is settled: the styled form settled, when that keeps every character or the line
  // reads as a list item, heading or quote (its start is that line's marker, as in any Markdown
  // editor: "*" alone is an empty item, written "- "); otherwise the line as typed ("a****b"
  // reads as "ab", "****" alone as a rule): settled, the characters it reads as markup would be
  // gone from the file.
  const bool line_start = first_kind && (first_kind->is<NtvPara::Bullet>() || first_kind->is<NtvPara::Ordered>() ||
                                         first_kind->is<NtvPara::Heading>() || first_kind->is<NtvPara::Quote>());
  if (whole) {
    out += *whole;
  } else if ((line_start && kind.is<NtvPara::Body>()) || keeps_every_character(*first, forms[0].line)) {
    out += *first;
  } else {
    out += forms[0].line;
  }
}

void write_block(std::string& out, const NtvBlock& b) {
  struct V {
    std::string& out;
    const NtvBlock& b;
    void operator()(const NtvPara::Body&) const { write_inline_line(out, b.para, b.spans); }
    void operator()(const NtvPara::Heading&) const { write_inline_line(out, b.para, b.spans); }
    void operator()(const NtvPara::Quote&) const { write_inline_line(out, b.para, b.spans); }
    void operator()(const NtvPara::Code&) const {
      // Code is written as its plain text: a style in code would put "**" or "*" into the code.
      out += "```\n";
      for (const NtvSeg& s : b.spans) {
        if (!s.marker) out += utf8::from_utf16(s.text);
      }
      out += "\n```";
    }
    void operator()(const NtvPara::Bullet&) const { write_inline_line(out, b.para, b.spans); }
    void operator()(const NtvPara::Ordered&) const { write_inline_line(out, b.para, b.spans); }
    void operator()(const NtvPara::Rule&) const {
      if (only_chars(b.spans, RULE_FILLER)) {
        out += "---";
      } else {
        write_inline_line(out, NtvPara{}, without_rule_chars(b.spans));
      }
    }
    void operator()(const NtvPara::Image& im) const {
      if (only_chars(b.spans, IMAGE_FILLER)) {
        out += fmt::format("![{}]({})", im.alt, im.path);
      } else {
        write_inline_line(out, NtvPara{}, b.spans);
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

std::string ser_inline(const std::vector<NtvSeg>& segs, TextForm form) {
  InlineOut out{.form = form};
  MdStyle cur{};
  bool bold = false, italic = false, code = false, strike = false;
  for (const NtvSeg& s : segs) {
    if (s.marker) continue;
    const MdStyle& st = s.style;
    if (st != cur) {
      if (italic && !st.italic) {
        out.marker("*");
        italic = false;
      }
      if (code && !st.code) {
        out.marker("`");
        code = false;
      }
      if (strike && !st.strike) {
        out.marker("~~");
        strike = false;
      }
      if (st.bold != bold) out.marker("**");
      if (!strike && st.strike) out.marker("~~");
      if (!code && st.code) out.marker("`");
      if (!italic && st.italic) {
        out.marker("*");
        italic = true;
      }
      bold = st.bold;
      strike = st.strike;
      code = st.code;
      cur = st;
    }
    out.text(utf8::from_utf16(s.text), st != MdStyle{});
  }
  if (italic) out.marker("*");
  if (code) out.marker("`");
  if (strike) out.marker("~~");
  if (bold) out.marker("**");
  return std::move(out.s);
}

}  // namespace bkl_platform_mac::ntv::model::serialize
