/*
 * Turns a flat list of styled text runs into sites, each a block with paragraph kind, projected
 * spans, and start and end offsets in UTF-16 units. runs_to_sites cuts the runs at each '\n' and
 * feeds the pieces to a Reader, which builds up the current line. The Reader also tracks the kind
 * taken from the line's first non-empty run and the first rule or image object character in it. At
 * each line end it emits a site; consecutive code lines merge into one code site. Rule and image
 * lines holding other text are split so the object keeps a site of its own. Trailing sites without
 * text are trimmed.
 */
#include "sites.hpp"

#include <algorithm>

#include "tokens.hpp"

namespace bkl_platform_mac::ntv::model::sites {

using blocks::project_segs;

namespace {

// Characters that may stand beside an object on its line: tab, space and the object replacement
// character, plus the box-drawing line for rules.
constexpr std::u16string_view RULE_FILLER = u"\t \uFFFC\u2500";
constexpr std::u16string_view IMAGE_FILLER = u"\t \uFFFC";

bool only_filler(std::u16string_view text, std::u16string_view filler) {
  // Empty text counts as only filler.
  return std::all_of(text.begin(), text.end(), [&](char16_t c) { return filler.find(c) != std::u16string_view::npos; });
}

bool segs_only_filler(const std::vector<NtvSeg>& segs, std::u16string_view filler, bool skip_markers) {
  // With skip_markers, marker segments pass whatever their text.
  return std::all_of(segs.begin(), segs.end(),
                     [&](const NtvSeg& s) { return (skip_markers && s.marker) || only_filler(s.text, filler); });
}

// The segments with the rule or image characters taken out; segments left empty are dropped.
std::vector<NtvSeg> strip_objects(std::vector<NtvSeg> segs, bool rule_chars) {
  for (NtvSeg& s : segs) {
    // The object character is always removed; the rule line character is removed only when
    // rule_chars is set.
    std::erase_if(s.text, [&](char16_t c) { return c == OBJECT_CHAR || (rule_chars && c == RULE_LINE_CHAR); });
  }
  std::erase_if(segs, [](const NtvSeg& s) { return s.text.empty(); });
  return segs;
}

// Total UTF-16 length of segments [from, to).
size_t seg_len(const std::vector<NtvSeg>& segs, size_t from, size_t to) {
  size_t n = 0;
  for (size_t k = from; k < to; ++k) n += segs[k].text.size();
  return n;
}

// Per-line state (line, pending, pending_img, object) is reset by end_line. The code fields
// persist across lines until close_code.
struct Reader {
  std::vector<NtvSite> out{};
  std::vector<NtvSeg> line{};
  std::optional<NtvPara> pending{};
  std::optional<std::string> pending_img{};
  std::vector<NtvSeg> code{};
  bool in_code{false};
  size_t code_start{0};
  size_t code_end{0};
  struct LineObject {
    size_t seg{0};
    NtvPara para{};
    std::optional<std::string> img{};
  };
  std::optional<LineObject> object{};

  // Emits one Code site covering code_start to code_end, with its lines joined by the "\n"
  // segments added in end_line.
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
      // Without an image value, alt and path are both empty.
      auto [alt, path] = img_value ? tokens::img_from_attr(*img_value) : std::pair<std::string, std::string>{};
      para.v = NtvPara::Image{std::move(alt), std::move(path)};
    }
    // The object is projected from no spans: its filler characters are not carried into the site.
    push(para, project_segs(para, {}), start, end);
  }

  // Text typed beside a rule or an image goes to lines of its own and the object keeps its line,
  // so typing next to an object never deletes it. `k` is the object's segment; the text before it
  // keeps the line's kind `before_kind`, the text after it becomes a body line.
  void split_at_object(size_t k, const NtvPara& before_kind, const NtvPara& object,
                       const std::optional<std::string>& img_value, size_t start, size_t end) {
    bool rule = object.is<NtvPara::Rule>();
    std::u16string_view filler = rule ? RULE_FILLER : IMAGE_FILLER;
    // The object's offset is start plus the text before it, clamped to the line's last unit. If
    // the line starts at 10 and 4 units precede the object, the object site is 14 to 15, text
    // before runs 10 to 14 and text after runs from 15.
    size_t at = std::min(start + seg_len(line, 0, k), end > start ? end - 1 : start);
    std::vector<NtvSeg> before(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(k));
    std::vector<NtvSeg> after(line.begin() + static_cast<std::ptrdiff_t>(k) + 1, line.end());
    // Text before the object is kept if it carries a marker on a non-body line, such as a list
    // item's bullet, even when it is all filler.
    bool before_is_item = std::any_of(before.begin(), before.end(), [](const NtvSeg& s) { return s.marker; }) &&
                          !before_kind.is<NtvPara::Body>();
    if (before_is_item || !segs_only_filler(before, filler, false)) {
      std::vector<NtvSeg> text = strip_objects(before, rule);
      push(before_kind, project_line_segs(before_kind, text), start, at);
    }
    push_object(object, img_value, at, at + 1);
    // Text after the object becomes a site only if it holds more than filler.
    if (!segs_only_filler(after, filler, false)) push_body(strip_objects(after, rule), at + 1, end);
  }

  // A rule or image line holding more than its object and filler.
  void split_object_line(const NtvPara& kind, size_t start, size_t end) {
    // Here any segment that is exactly the object character counts, marker or not.
    auto obj = std::find_if(line.begin(), line.end(),
                            [](const NtvSeg& s) { return s.text.size() == 1 && s.text[0] == OBJECT_CHAR; });
    if (obj == line.end()) {
      // The object itself was deleted: what is left is plain text.
      push_body(strip_objects(line, kind.is<NtvPara::Rule>()), start, end);
      return;
    }
    // The text before the object gets the default kind, since the line's own kind belongs to the
    // object.
    split_at_object(static_cast<size_t>(obj - line.begin()), NtvPara{}, kind, pending_img, start, end);
  }

  void end_line(size_t start, size_t end) {
    // The kind comes from the line's first non-empty run. Failing that, a line inside an open code
    // block stays code, so empty lines do not break the block; otherwise the default kind applies.
    NtvPara kind = pending ? std::move(*pending) : in_code ? NtvPara{NtvPara::Code{}} : NtvPara{};
    pending.reset();
    // A non-code line closes the open code block first, so the code site precedes this line's
    // site.
    if (!kind.is<NtvPara::Code>() && in_code) close_code();

    if (kind.is<NtvPara::Code>()) {
      // The first code line sets the block's start; later lines add a newline segment before their
      // text.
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
        push_object(kind, std::nullopt, start, end);
      } else {
        split_object_line(kind, start, end);
      }
    } else if (kind.is<NtvPara::Image>()) {
      // Unlike a rule, an image line lets marker segments count as filler.
      if (segs_only_filler(line, IMAGE_FILLER, true)) {
        push_object(kind, pending_img, start, end);
      } else {
        split_object_line(kind, start, end);
      }
    } else if (object) {
      // A rule or image whose line was given another kind by text typed before it.
      split_at_object(object->seg, kind, object->para, object->img, start, end);
    } else {
      push(kind, project_line_segs(kind, line), start, end);
    }
    // The per-line state is cleared for the next line.
    line.clear();
    pending_img.reset();
    object.reset();
  }

  // Remembers the first rule or image object character of the line, made by the last push.
  void note_object(const NtvRun& run, size_t first_new_seg) {
    // Only the first object per line is noted, and only from runs marked "rule" or "img"; the scan
    // covers only segments this run just added.
    if (object || !run.marker || (*run.marker != "rule" && *run.marker != "img")) return;
    for (size_t k = first_new_seg; k < line.size(); ++k) {
      if (line[k].marker && line[k].text.size() == 1 && line[k].text[0] == OBJECT_CHAR) {
        NtvPara para = *run.marker == "rule" ? NtvPara{NtvPara::Rule{}} : NtvPara{NtvPara::Image{}};
        // The image value comes from the run holding the object, not the line's first run.
        object = LineObject{k, std::move(para), run.img};
        return;
      }
    }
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
      // A run's first piece continues the line left open by the previous run; each later piece
      // follows a newline, so the line ends first.
      if (!first) {
        r.end_line(a, i);
        // The next line starts after the newline, which belongs to no site. For runs "ab\ncd" the
        // sites span 0 to 2 and 3 to 5.
        a = i + 1;
        i = a;
      }
      first = false;
      if (!piece.empty()) {
        // Only the first run with text in a line sets its kind and image value.
        if (!r.pending) {
          r.pending = tokens::para_from_token(run.para);
          r.pending_img = run.img;
        }
        size_t first_new = r.line.size();
        tokens::push_part_segs(r.line, piece, run.md, run.marker);
        r.note_object(run, first_new);
      }
      i += piece.size();
      if (nl == std::u16string_view::npos) break;
      from = nl + 1;
    }
  }
  // The last line is closed even when empty, then any open code block is flushed.
  r.end_line(a, i);
  if (r.in_code) r.close_code();

  std::vector<NtvSite>& out = r.out;
  // Trailing sites are removed while none of their spans holds text, except code sites that still
  // have spans. A text ending in blank lines loses those empty body sites.
  while (!out.empty()) {
    const NtvSite& last = out.back();
    bool has_text = std::any_of(last.block.spans.begin(), last.block.spans.end(),
                                [](const NtvSeg& s) { return !s.text.empty(); });
    if (has_text || (last.block.para.is<NtvPara::Code>() && !last.block.spans.empty())) break;
    out.pop_back();
  }
  // out is a reference into r, so the move avoids copying the vector on return.
  return std::move(out);
}

// The projected segments supply the look and the original segments keep their text and markers.
// Every marker takes the look of the first projected marker. Other segments take, in order, the
// looks of projected non-marker segments and keep their own once those run out.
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
  // One code segment projected from a placeholder span serves as the look template for every code
  // segment.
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
  // Only the blocks are copied out; the offsets are dropped.
  for (const NtvSite& s : sites) out.push_back(s.block);
  return out;
}

}  // namespace bkl_platform_mac::ntv::model::sites
