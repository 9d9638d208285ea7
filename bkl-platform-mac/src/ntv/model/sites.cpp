#include "sites.hpp"

#include <algorithm>

#include "tokens.hpp"

namespace bkl_platform_mac::ntv::model::sites {

using blocks::project_segs;

namespace {

constexpr std::u16string_view RULE_FILLER = u"\t \uFFFC\u2500";
constexpr std::u16string_view IMAGE_FILLER = u"\t \uFFFC";

bool only_filler(std::u16string_view text, std::u16string_view filler) {
  return std::all_of(text.begin(), text.end(), [&](char16_t c) { return filler.find(c) != std::u16string_view::npos; });
}

bool segs_only_filler(const std::vector<NtvSeg>& segs, std::u16string_view filler, bool skip_markers) {
  return std::all_of(segs.begin(), segs.end(),
                     [&](const NtvSeg& s) { return (skip_markers && s.marker) || only_filler(s.text, filler); });
}

// The segments with the rule or image characters taken out; segments left empty are dropped.
std::vector<NtvSeg> strip_objects(std::vector<NtvSeg> segs, bool rule_chars) {
  for (NtvSeg& s : segs) {
    std::erase_if(s.text, [&](char16_t c) { return c == OBJECT_CHAR || (rule_chars && c == RULE_LINE_CHAR); });
  }
  std::erase_if(segs, [](const NtvSeg& s) { return s.text.empty(); });
  return segs;
}

size_t seg_len(const std::vector<NtvSeg>& segs, size_t from, size_t to) {
  size_t n = 0;
  for (size_t k = from; k < to; ++k) n += segs[k].text.size();
  return n;
}

struct Reader {
  std::vector<NtvSite> out{};
  std::vector<NtvSeg> line{};
  std::optional<NtvPara> pending{};
  std::optional<std::string> pending_img{};
  std::vector<NtvSeg> code{};
  bool in_code{false};
  size_t code_start{0};
  size_t code_end{0};

  void close_code() {
    NtvSite site;
    site.block.para.v = NtvPara::Code{};
    site.block.spans = project_code_segs(code);
    site.start = code_start;
    site.end = code_end;
    out.push_back(std::move(site));
    code.clear();
    in_code = false;
  }

  void push(NtvPara para, std::vector<NtvSeg> segs, size_t start, size_t end) {
    NtvSite site;
    site.block.spans = std::move(segs);
    site.block.para = std::move(para);
    site.start = start;
    site.end = end;
    out.push_back(std::move(site));
  }

  void push_body(const std::vector<NtvSeg>& segs, size_t start, size_t end) {
    NtvPara body{};
    push(body, project_line_segs(body, segs), start, end);
  }

  void push_object(const NtvPara& kind, size_t start, size_t end) {
    NtvPara para = kind;
    if (para.is<NtvPara::Image>()) {
      auto [alt, path] = pending_img ? tokens::img_from_attr(*pending_img) : std::pair<std::string, std::string>{};
      para.v = NtvPara::Image{std::move(alt), std::move(path)};
    }
    push(para, project_segs(para, {}), start, end);
  }

  // A rule or image line in which text was typed: the object keeps its own line and the text
  // before or after it becomes a body line of its own, so typing beside an image or a rule never
  // deletes it. Without its object character left the line is plain text.
  void split_object_line(const NtvPara& kind, size_t start, size_t end) {
    bool rule = kind.is<NtvPara::Rule>();
    std::u16string_view filler = rule ? RULE_FILLER : IMAGE_FILLER;
    auto obj = std::find_if(line.begin(), line.end(),
                            [](const NtvSeg& s) { return s.text.size() == 1 && s.text[0] == OBJECT_CHAR; });
    if (obj == line.end()) {
      push_body(strip_objects(line, rule), start, end);
      return;
    }
    size_t k = static_cast<size_t>(obj - line.begin());
    size_t at = std::min(start + seg_len(line, 0, k), end > start ? end - 1 : start);
    std::vector<NtvSeg> before(line.begin(), obj);
    std::vector<NtvSeg> after(obj + 1, line.end());
    if (!segs_only_filler(before, filler, false)) push_body(strip_objects(before, rule), start, at);
    push_object(kind, at, at + 1);
    if (!segs_only_filler(after, filler, false)) push_body(strip_objects(after, rule), at + 1, end);
  }

  void end_line(size_t start, size_t end) {
    NtvPara kind = pending ? std::move(*pending) : in_code ? NtvPara{NtvPara::Code{}} : NtvPara{};
    pending.reset();
    if (!kind.is<NtvPara::Code>() && in_code) close_code();

    if (kind.is<NtvPara::Code>()) {
      if (in_code) {
        NtvSeg nl;
        nl.text = u"\n";
        code.push_back(std::move(nl));
      } else {
        code_start = start;
      }
      std::move(line.begin(), line.end(), std::back_inserter(code));
      in_code = true;
      code_end = end;
    } else if (kind.is<NtvPara::Rule>()) {
      if (segs_only_filler(line, RULE_FILLER, false)) {
        push_object(kind, start, end);
      } else {
        split_object_line(kind, start, end);
      }
    } else if (kind.is<NtvPara::Image>()) {
      if (segs_only_filler(line, IMAGE_FILLER, true)) {
        push_object(kind, start, end);
      } else {
        split_object_line(kind, start, end);
      }
    } else {
      push(kind, project_line_segs(kind, line), start, end);
    }
    line.clear();
    pending_img.reset();
  }
};

}  // namespace

std::vector<NtvSite> runs_to_sites(const std::vector<NtvRun>& runs) {
  Reader r;
  size_t a = 0, i = 0;
  for (const NtvRun& run : runs) {
    std::u16string_view text = run.text;
    size_t from = 0;
    bool first = true;
    while (true) {
      size_t nl = text.find(u'\n', from);
      std::u16string_view piece = text.substr(from, nl == std::u16string_view::npos ? std::u16string_view::npos : nl - from);
      if (!first) {
        r.end_line(a, i);
        a = i + 1;
        i = a;
      }
      first = false;
      if (!piece.empty()) {
        if (!r.pending) {
          r.pending = tokens::para_from_token(run.para);
          r.pending_img = run.img;
        }
        tokens::push_part_segs(r.line, piece, run.md, run.marker);
      }
      i += piece.size();
      if (nl == std::u16string_view::npos) break;
      from = nl + 1;
    }
  }
  r.end_line(a, i);
  if (r.in_code) r.close_code();

  std::vector<NtvSite>& out = r.out;
  while (!out.empty()) {
    const NtvSite& last = out.back();
    bool has_text = std::any_of(last.block.spans.begin(), last.block.spans.end(),
                                [](const NtvSeg& s) { return !s.text.empty(); });
    if (has_text || (last.block.para.is<NtvPara::Code>() && !last.block.spans.empty())) break;
    out.pop_back();
  }
  return std::move(out);
}

std::vector<NtvSeg> project_line_segs(const NtvPara& para, const std::vector<NtvSeg>& segs) {
  std::vector<NtvSeg> p = project_segs(para, content_spans(segs));
  const NtvSeg* m = nullptr;
  for (const NtvSeg& s : p) {
    if (s.marker) {
      m = &s;
      break;
    }
  }
  auto take_look = [](NtvSeg& dst, const NtvSeg& src) {
    dst.size = src.size;
    dst.weight = src.weight;
    dst.monospace = src.monospace;
    dst.oblique = src.oblique;
    dst.strike_shown = src.strike_shown;
    dst.background = src.background;
    dst.colour_role = src.colour_role;
  };
  std::vector<NtvSeg> out;
  out.reserve(segs.size());
  size_t cursor = 0;
  for (const NtvSeg& s : segs) {
    NtvSeg o = s;
    if (s.marker) {
      if (m) take_look(o, *m);
    } else {
      while (cursor < p.size() && p[cursor].marker) ++cursor;
      if (cursor < p.size()) take_look(o, p[cursor++]);
    }
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<NtvSeg> project_code_segs(const std::vector<NtvSeg>& segs) {
  NtvSeg tpl = project_segs(NtvPara{NtvPara::Code{}}, {MdSpan{"x", {}}}).front();
  std::vector<NtvSeg> out;
  out.reserve(segs.size());
  for (const NtvSeg& s : segs) {
    NtvSeg o = tpl;
    o.text = s.text;
    o.marker = s.marker;
    // Code keeps no inline style: bold or italic here would write "**" or "*" into the code.
    o.style = {};
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<NtvBlock> site_blocks(const std::vector<NtvSite>& sites) {
  std::vector<NtvBlock> out;
  out.reserve(sites.size());
  for (const NtvSite& s : sites) out.push_back(s.block);
  return out;
}

}  // namespace bkl_platform_mac::ntv::model::sites
