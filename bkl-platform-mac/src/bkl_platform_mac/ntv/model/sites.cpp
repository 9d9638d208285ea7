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
  // A rule or image object character of the current line, with the value of its own run.
  struct LineObject {
    size_t seg{0};
    NtvPara para{};
    std::optional<std::string> img{};
  };
  std::vector<LineObject> objects{};
  // The source line of the current line's text: set by its first piece that names one, dropped
  // when a piece names another one.
  std::optional<std::string> line_src{};
  bool src_seen{false};
  // The paragraph token of the line feed that ends the current line; none for the text's last
  // line.
  std::optional<std::string> feed{};

  // A line keeps the file's line its text was read from; text typed or pasted into it has none
  // and leaves it so, but two lines of the file joined into one keep neither.
  void note_src(const std::optional<std::string>& src) {
    if (!src) return;
    if (!src_seen) {
      line_src = src;
      src_seen = true;
    } else if (line_src != src) {
      line_src.reset();
    }
  }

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

  // The canonical block of a rule or image; an image takes its alt and path from `img_value`.
  void push_object(const NtvPara& kind, const std::optional<std::string>& img_value, size_t start, size_t end) {
    NtvPara para = kind;
    if (para.is<NtvPara::Image>()) {
      auto [alt, path] = img_value ? tokens::img_from_attr(*img_value) : std::pair<std::string, std::string>{};
      para.v = NtvPara::Image{std::move(alt), std::move(path)};
    }
    push(para, project_segs(para, {}), start, end);
  }

  // An object's image value: its own run's, else the line's.
  const std::optional<std::string>& img_of(const LineObject& o) const { return o.img ? o.img : pending_img; }

  // Text typed beside rules or images goes to lines of its own and every object keeps a line,
  // so typing next to an object, or joining two object lines, never deletes one. The text
  // before the first object keeps the line's kind `before_kind`; text after an object becomes
  // a body line.
  void split_at_objects(const NtvPara& before_kind, size_t start, size_t end) {
    const bool rule = std::any_of(objects.begin(), objects.end(),
                                  [](const LineObject& o) { return o.para.is<NtvPara::Rule>(); });
    const std::u16string_view filler = rule ? RULE_FILLER : IMAGE_FILLER;
    auto at_of = [&](size_t seg) { return std::min(start + seg_len(line, 0, seg), end > start ? end - 1 : start); };
    auto piece = [&](size_t from, size_t to) {
      return std::vector<NtvSeg>(line.begin() + static_cast<std::ptrdiff_t>(from),
                                 line.begin() + static_cast<std::ptrdiff_t>(to));
    };
    std::vector<NtvSeg> before = piece(0, objects.front().seg);
    bool before_is_item = std::any_of(before.begin(), before.end(), [](const NtvSeg& s) { return s.marker; }) &&
                          !before_kind.is<NtvPara::Body>();
    if (before_is_item || !segs_only_filler(before, filler, false)) {
      push(before_kind, project_line_segs(before_kind, strip_objects(before, rule)), start, at_of(objects.front().seg));
    }
    for (size_t k = 0; k < objects.size(); ++k) {
      const LineObject& o = objects[k];
      const size_t at = at_of(o.seg);
      push_object(o.para, img_of(o), at, at + 1);
      const size_t next = k + 1 < objects.size() ? objects[k + 1].seg : line.size();
      std::vector<NtvSeg> after = piece(o.seg + 1, next);
      if (!segs_only_filler(after, filler, false)) {
        push_body(strip_objects(after, rule), at + 1, k + 1 < objects.size() ? at_of(next) : end);
      }
    }
  }

  // A line without text has no kind of its own: it continues the code above it, unless the line
  // feed that ends it names another kind. The blank line after a code block's closing fence is a
  // line of text, its line feed says so, and typing into it gives a line after the code; a line
  // feed typed inside the code takes the code's kind.
  bool feed_leaves_code() const { return feed && !tokens::para_from_token(*feed).is<NtvPara::Code>(); }

  void end_line(size_t start, size_t end) {
    NtvPara kind{};
    if (pending) {
      kind = std::move(*pending);
    } else if (in_code && !feed_leaves_code()) {
      kind.v = NtvPara::Code{};
    }
    pending.reset();
    if (!kind.is<NtvPara::Code>() && in_code) close_code();
    const bool object_kind = kind.is<NtvPara::Rule>() || kind.is<NtvPara::Image>();
    const size_t sites_before = out.size();
    if (object_kind && objects.empty()) {
      // An object character without its marker value still stands for the line's object.
      auto obj = std::find_if(line.begin(), line.end(),
                              [](const NtvSeg& s) { return s.text.size() == 1 && s.text[0] == OBJECT_CHAR; });
      if (obj != line.end()) objects.push_back(LineObject{static_cast<size_t>(obj - line.begin()), kind, std::nullopt});
    }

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
    } else if (kind.is<NtvPara::Rule>() && objects.size() <= 1 &&
               (objects.empty() || objects.front().para.is<NtvPara::Rule>()) && segs_only_filler(line, RULE_FILLER, false)) {
      push_object(kind, std::nullopt, start, end);
    } else if (kind.is<NtvPara::Image>() && objects.size() == 1 && objects.front().para.is<NtvPara::Image>() &&
               segs_only_filler(line, IMAGE_FILLER, true)) {
      push_object(kind, img_of(objects.front()), start, end);
    } else if (!objects.empty()) {
      split_at_objects(object_kind ? NtvPara{} : kind, start, end);
    } else if (object_kind) {
      // The object itself was deleted: what is left is plain text.
      push_body(strip_objects(line, kind.is<NtvPara::Rule>()), start, end);
    } else {
      push(kind, project_line_segs(kind, line), start, end);
    }
    // A line read back as one block keeps the file's line it came from.
    if (out.size() == sites_before + 1 && !kind.is<NtvPara::Code>()) out.back().src = std::move(line_src);
    line.clear();
    pending_img.reset();
    objects.clear();
    line_src.reset();
    src_seen = false;
    feed.reset();
  }

  // Remembers every rule or image object character the last push added to the line, with the
  // kind and image value of the run that holds it.
  void note_objects(const NtvRun& run, size_t first_new_seg) {
    std::optional<NtvPara> para;
    if (run.marker && *run.marker == "rule") para = NtvPara{NtvPara::Rule{}};
    if (run.marker && *run.marker == "img") para = NtvPara{NtvPara::Image{}};
    if (!para) return;
    for (size_t k = first_new_seg; k < line.size(); ++k) {
      if (line[k].marker && line[k].text.size() == 1 && line[k].text[0] == OBJECT_CHAR) {
        objects.push_back(LineObject{k, *para, run.img});
      }
    }
  }
};

}  // namespace

namespace {

std::vector<NtvSite> read_sites(const std::vector<NtvRun>& runs) {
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
        // An empty line's file line is on the line feed that ends it.
        if (r.line.empty() && !r.src_seen) r.note_src(run.src);
        r.feed = run.para;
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
        r.note_src(run.src);
        size_t first_new = r.line.size();
        tokens::push_part_segs(r.line, piece, run.md, run.marker);
        r.note_objects(run, first_new);
      }
      i += piece.size();
      if (nl == std::u16string_view::npos) break;
      from = nl + 1;
    }
  }
  r.end_line(a, i);
  if (r.in_code) r.close_code();
  return std::move(r.out);
}

}  // namespace

std::vector<NtvSite> runs_to_sites(const std::vector<NtvRun>& runs) {
  std::vector<NtvSite> out = read_sites(runs);
  trim_trailing_empty(out);
  return out;
}

std::vector<NtvSite> runs_to_sites_inside(const std::vector<NtvRun>& runs) { return read_sites(runs); }

bool kept_at_end(const NtvSite& site) {
  const bool has_text =
      std::any_of(site.block.spans.begin(), site.block.spans.end(), [](const NtvSeg& s) { return !s.text.empty(); });
  return has_text || (site.block.para.is<NtvPara::Code>() && !site.block.spans.empty());
}

void trim_trailing_empty(std::vector<NtvSite>& out) {
  while (!out.empty() && !kept_at_end(out.back())) out.pop_back();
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

bool needs_rerender(const std::vector<NtvSite>& sites) {
  size_t line_start = 0;
  for (const NtvSite& s : sites) {
    if (s.start != line_start) return true;
    line_start = s.end + 1;
  }
  return false;
}

std::vector<NtvBlock> site_blocks(const std::vector<NtvSite>& sites) {
  std::vector<NtvBlock> out;
  out.reserve(sites.size());
  for (const NtvSite& s : sites) out.push_back(s.block);
  return out;
}

}  // namespace bkl_platform_mac::ntv::model::sites
