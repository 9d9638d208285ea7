/*
 * Lays out an attributed UTF-16 string into line fragments and answers caret, hit and selection
 * queries on the result. build resolves each attribute run once and measures every code point. It
 * then splits the text into paragraphs at line feeds and wraps each one at break opportunities.
 * Finally it stacks the lines vertically and fills each with caret positions, alignment offsets
 * and drawing data. The queries find a line by binary search on range starts and map between
 * indices and points through each line's caret_x table, which has one x per UTF-16 unit plus one
 * for the end.
 */
#include "bkl_sys/text/text_layout.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "bkl_sys/text/utf16.hpp"

namespace bkl_sys {

namespace {

// Tab stops fall every 28 points measured from the paragraph indent: with indent 0 and x = 30,
// floor(30/28)+1 = 2, so the tab is 56 - 30 = 26 wide.
constexpr double TAB_INTERVAL = 28;
const FontSpec DEFAULT_FONT{};
const ParagraphStyle DEFAULT_STYLE{};

// Spaces end a word. The line breaker lets them hang past the edge, and alignment leaves them out
// of content_right.
bool is_space(char32_t cp) { return cp == u' ' || cp == u'\t' || cp == 0x3000 || cp == 0xA0; }

// Characters that must not start a line (closing punctuation) or end one (opening punctuation).
bool no_break_before(char32_t cp) {
  switch (cp) {
    case u'，': case u'。': case u'、': case u'；': case u'：': case u'？': case u'！': case u'）': case u'」':
    case u'』': case u'】': case u'》': case u'〉': case u'”': case u'’': case u'…': case u'.': case u',':
    case u';': case u':': case u'!': case u'?': case u')': case u']': case u'}':
      return true;
    default:
      return utf16::is_grapheme_extend(cp);
  }
}
bool no_break_after(char32_t cp) {
  switch (cp) {
    case u'（': case u'「': case u'『': case u'【': case u'《': case u'〈': case u'“': case u'‘': case u'(': case u'[':
    case u'{':
      return true;
    default:
      return false;
  }
}

// Spaces are handled by the breaker itself. Other breaks are allowed only beside an ideographic
// character, or after a hyphen that no space follows; in "well-known" a line may end after the
// hyphen. The punctuation rules override both.
bool can_break_between(char32_t prev, char32_t cp) {
  if (no_break_before(cp) || no_break_after(prev)) return false;
  if (utf16::is_ideographic(prev) || utf16::is_ideographic(cp)) return true;
  return prev == u'-' && !is_space(cp);
}

// Per-unit facts gathered once per layout.
struct Unit {
  // One entry per UTF-16 unit. Every unit gets its run's attributes, but width and metrics are
  // filled only at a code point's first unit, so a low surrogate keeps zeros.
  const Attributes* attrs{nullptr};
  double width{0};
  double ascent{0};
  double descent{0};
  double leading{0};
  AttachmentPtr attachment{};
  Rect attachment_bounds{};
};

// Each distinct font asks the provider for its metrics once per build; lookup is a linear scan of
// the fonts seen so far.
struct MetricsCache {
  const FontProvider& fonts;
  std::vector<std::pair<FontSpec, LineMetrics>> entries{};
  LineMetrics get(const FontSpec& f) {
    for (const auto& [spec, m] : entries) {
      if (spec == f) return m;
    }
    LineMetrics m = fonts.line_metrics(f);
    entries.emplace_back(f, m);
    return m;
  }
};

// Missing attributes or a missing font fall back to a default-constructed FontSpec; style_of does
// the same for paragraph styles.
const FontSpec& font_of(const Attributes* a) {
  const FontSpec* f = a ? a->font() : nullptr;
  return f ? *f : DEFAULT_FONT;
}

const ParagraphStyle& style_of(const Attributes* a) {
  const ParagraphStyle* p = a ? a->paragraph_style() : nullptr;
  return p ? *p : DEFAULT_STYLE;
}

}  // namespace

TextLayout TextLayout::build(const AttributedString& s, const LayoutParams& params, const FontProvider& fonts) {
  TextLayout out;
  out.text_ = s.string();
  const std::u16string& text = out.text_;
  const size_t n = text.size();
  const double pad = params.line_fragment_padding;
  // The wrapping width leaves the padding on both sides and is never below 1, so even a zero-width
  // container still places text. right_edge_ is where selections that run on end.
  const double width = std::max(params.container_width - 2 * pad, 1.0);
  out.right_edge_ = pad + width;
  MetricsCache metrics{fonts};

  // What each attribute run means for layout and drawing, resolved once per run.
  struct RunStyle {
    const Attributes* attrs{nullptr};
    FontSpec font{};
    LineMetrics metrics{};
    std::optional<Rgba> background{};
    Rgba color{0, 0, 0, 255};
    bool strike{false};
    bool underline{false};
    const TextAttachment* attachment{nullptr};
  };
  std::vector<RunStyle> styles;
  styles.reserve(s.runs().size());
  // Runs are resolved in order, so styles[r] matches s.runs()[r] and unit_style can refer to it by
  // index. Strikethrough is on when either of its attributes is nonzero.
  for (const auto& run : s.runs()) {
    RunStyle st;
    st.attrs = &run.attrs;
    st.font = font_of(&run.attrs);
    st.metrics = metrics.get(st.font);
    if (const Rgba* bg = run.attrs.color(ATTR_BACKGROUND_COLOR)) st.background = *bg;
    if (const Rgba* fg = run.attrs.color(ATTR_COLOR)) st.color = *fg;
    st.strike = run.attrs.get_int(ATTR_STRIKETHROUGH) || run.attrs.get_int(ATTR_STRIKETHROUGH_STYLE);
    st.underline = run.attrs.get_int(ATTR_UNDERLINE) != 0;
    st.attachment = run.attrs.attachment();
    styles.push_back(st);
  }

  // Widths and metrics of every unit; the low half of a surrogate pair gets width 0.
  std::vector<Unit> units(n);
  std::vector<uint32_t> unit_style(n, 0);
  // Every unit in a run's range gets that run's index and attributes; run ranges are taken to lie
  // within the text.
  for (size_t r = 0; r < s.runs().size(); ++r) {
    const auto& run = s.runs()[r];
    for (size_t i = run.start; i < run.start + run.length; ++i) {
      unit_style[i] = static_cast<uint32_t>(r);
      units[i].attrs = &run.attrs;
    }
  }
  for (size_t i = 0; i < n;) {
    Unit& u = units[i];
    const RunStyle& st = styles[unit_style[i]];
    const size_t len = utf16::code_point_len(text, i);
    const char32_t cp = utf16::code_point_at(text, i);
    u.ascent = st.metrics.ascent;
    u.descent = st.metrics.descent;
    u.leading = st.metrics.leading;
    // An attachment character in an attachment run takes its width from the attachment's bounds,
    // whose y is relative to the baseline. Bounds with y = -4 and height 20 raise the ascent to at
    // least 16 and the descent to at least 4.
    if (st.attachment && cp == ATTACHMENT_CHAR) {
      u.attachment = std::get<AttachmentPtr>(*st.attrs->get(ATTR_ATTACHMENT));
      AttachmentPlacement place{params.container_width, Rect{0, 0, params.container_width, st.metrics.line_height()}, Point{}, i};
      u.attachment_bounds = st.attachment->layout_bounds(place);
      u.width = std::max(u.attachment_bounds.width, 0.0);
      u.ascent = std::max(u.ascent, u.attachment_bounds.y + u.attachment_bounds.height);
      u.descent = std::max(u.descent, -u.attachment_bounds.y);
    } else if (cp != u'\t') {
      // Other code points take the font's advance. Tabs stay at 0 here because their width depends
      // on where they start, which is known only while breaking and placing.
      u.width = fonts.advance(st.font, cp);
    }
    i += len;
  }

  auto attrs_at = [&](size_t i) -> const Attributes* { return i < n ? units[i].attrs : nullptr; };
  const Attributes* last_attrs = n > 0 ? units[n - 1].attrs : nullptr;
  double y = 0;
  size_t ps = 0;
  bool first_paragraph = true;
  while (true) {
    size_t pe = ps;
    while (pe < n && text[pe] != u'\n') ++pe;
    const bool has_nl = pe < n;
    // Text that is empty or ends with a line feed gets one more empty paragraph, built only when
    // extra_line_fragment is set. For "ab" plus a line feed, the paragraphs are [0,2) with its
    // line feed, then an empty one at 3.
    const bool extra = ps == n && (n == 0 || text[n - 1] == u'\n');
    if (ps == n && !extra) break;
    if (extra && !params.extra_line_fragment) break;
    // A paragraph's attributes come from its first unit, else from its line feed, else, for the
    // extra paragraph, from the typing attributes or the text's last unit.
    const Attributes* pattrs = pe > ps ? attrs_at(ps) : has_nl ? attrs_at(pe) : (params.typing_attributes ? params.typing_attributes : last_attrs);
    const ParagraphStyle& style = style_of(pattrs);

    // Break the paragraph into lines.
    std::vector<std::pair<size_t, size_t>> spans;
    size_t pos = ps;
    // A do-while, so an empty paragraph still gets one empty line.
    do {
      const size_t start = pos;
      const double indent = spans.empty() ? style.first_line_head_indent : style.head_indent;
      const double avail = std::max(width - indent, 1.0);
      double x = 0;
      size_t last_break = 0;
      size_t i = start;
      size_t end = pe;
      char32_t prev = 0;
      while (i < pe) {
        const char32_t cp = utf16::code_point_at(text, i);
        const size_t len = utf16::code_point_len(text, i);
        double w = units[i].width;
        if (cp == u'\t') w = (std::floor((indent + x) / TAB_INTERVAL) + 1) * TAB_INTERVAL - (indent + x);
        if (is_space(cp)) {
          // Spaces hang past the edge and never push a line over.
          x += w;
          i += len;
          last_break = i;
          prev = cp;
          continue;
        }
        if (i > start && can_break_between(prev, cp)) last_break = i;
        // A line can overflow only once it holds something, and never just before a combining
        // mark, so each line takes at least one code point with its marks. It then ends at the
        // last break opportunity, or mid-word at i if there was none. With avail 50 and 10-point
        // letters, "aaa bbb" reaches x = 50 after the first b; the second b overflows, and the
        // line ends at 4, after the hanging space.
        if (x + w > avail && i > start && !utf16::is_grapheme_extend(cp)) {
          end = last_break > start ? last_break : i;
          break;
        }
        x += w;
        i += len;
        prev = cp;
      }
      spans.emplace_back(start, end);
      pos = end;
    } while (pos < pe);

    // Place the lines.
    for (size_t li = 0; li < spans.size(); ++li) {
      auto [start, end] = spans[li];
      const bool last = li + 1 == spans.size();
      LineFragment line;
      line.extra = extra;
      line.paragraph_end = last;
      line.hard_break = last && has_nl;
      // A hard-broken line's range takes in its line feed, one unit past end.
      line.range = Range{start, end - start + (line.hard_break ? 1 : 0)};
      // Metrics: every unit of the line, or the paragraph's font when the line is empty.
      double asc = 0, desc = 0, lead = 0;
      bool any = false;
      for (size_t i = start; i < end; ++i) {
        if (utf16::is_low_surrogate(text[i]) && i > start) continue;
        asc = std::max(asc, units[i].ascent);
        desc = std::max(desc, units[i].descent);
        lead = std::max(lead, units[i].leading);
        any = true;
      }
      if (!any) {
        LineMetrics m = metrics.get(font_of(has_nl ? attrs_at(pe) : pattrs));
        asc = m.ascent;
        desc = m.descent;
        lead = m.leading;
      }
      // Spacing before applies to the first line of every paragraph but the first; spacing after
      // applies to a paragraph's last line. With ascent 12, descent 4, leading 0 and line_spacing
      // 2, the line is 18 tall, its baseline sits 12 below glyph_top, and the next line starts 18
      // lower.
      const double before = li == 0 && !first_paragraph ? style.paragraph_spacing_before : 0;
      const double after = last ? style.paragraph_spacing : 0;
      line.glyph_height = asc + desc + lead;
      line.rect = Rect{0, y, params.container_width, before + line.glyph_height + style.line_spacing + after};
      line.glyph_top = y + before;
      line.baseline = line.glyph_top + asc;
      y += line.rect.height;

      // Horizontal positions.
      const double indent = li == 0 ? style.first_line_head_indent : style.head_indent;
      // One caret x per unit plus one for the end. A low surrogate gets the x after its pair. The
      // slots past the visible text, for the line feed and the end, take the line's final x.
      std::vector<double> xs(line.range.length + 1, 0);
      double x = 0;
      double content_right = 0;
      for (size_t i = start; i < end; ++i) {
        xs[i - start] = x;
        if (utf16::is_low_surrogate(text[i]) && i > start && utf16::is_high_surrogate(text[i - 1])) continue;
        const char32_t cp = utf16::code_point_at(text, i);
        double w = units[i].width;
        if (cp == u'\t') w = (std::floor((indent + x) / TAB_INTERVAL) + 1) * TAB_INTERVAL - (indent + x);
        x += w;
        // Trailing spaces do not count toward content_right, so hanging spaces never shift centred
        // or right-aligned text.
        if (!is_space(cp)) content_right = x;
      }
      for (size_t k = end - start; k < xs.size(); ++k) xs[k] = x;
      double offset = pad + indent;
      const double avail = std::max(width - indent, 0.0);
      // Alignment shifts the whole line: with avail 100 and content 60, centring adds 20 and right
      // alignment adds 40. The shift is clamped at 0, so an overfull line stays at its indent.
      if (style.alignment == TextAlignment::Center) offset += std::max((avail - content_right) / 2, 0.0);
      if (style.alignment == TextAlignment::Right) offset += std::max(avail - content_right, 0.0);
      for (double& v : xs) v += offset;
      line.caret_x = std::move(xs);
      line.used_right = offset + content_right;

      // Drawing data: glyph runs, backgrounds, decorations and attachment boxes.
      for (size_t i = start; i < end;) {
        const size_t len = utf16::code_point_len(text, i);
        const char32_t cp = utf16::code_point_at(text, i);
        const RunStyle& st = styles[unit_style[i]];
        const double x0 = line.caret_x[i - start];
        const double x1 = line.caret_x[i + len - start];
        const FontSpec& font = st.font;
        if (st.background) {
          const Rgba bg = *st.background;
          // Touching units with the same background merge into one rect as tall as the line's
          // glyphs.
          if (!line.backgrounds.empty() && line.backgrounds.back().color == bg && line.backgrounds.back().rect.max_x() == x0) {
            line.backgrounds.back().rect.width += x1 - x0;
          } else {
            line.backgrounds.push_back(ColoredRect{Rect{x0, line.glyph_top, x1 - x0, line.glyph_height}, bg});
          }
        }
        const Rgba color = st.color;
        // Touching decorations with the same colour and y merge into one line. Thickness is
        // size/14 but at least 1, so a 14-point font gets 1.
        auto decorate = [&](std::vector<DecorationLine>& v, double yy) {
          if (!v.empty() && v.back().color == color && v.back().y == yy && v.back().x1 == x0) {
            v.back().x1 = x1;
          } else {
            v.push_back(DecorationLine{x0, x1, yy, std::max(font.size / 14.0, 1.0), color});
          }
        };
        // The strike sits 30% of the ascent above the baseline; the underline sits 10% of the font
        // size below it, at least 1.
        if (st.strike) decorate(line.strikes, line.baseline - st.metrics.ascent * 0.3);
        if (st.underline) decorate(line.underlines, line.baseline + std::max(font.size * 0.1, 1.0));
        if (units[i].attachment) {
          const Rect& b = units[i].attachment_bounds;
          // The box's top is the baseline minus the bounds' top, undoing the baseline-relative y
          // measured earlier.
          line.attachments.push_back(
              AttachmentBox{i, Rect{x0, line.baseline - (b.y + b.height), b.width, b.height}, units[i].attachment});
        } else if (cp != u'\t' && cp != u'\r' && !is_space(cp)) {
          // A new glyph run starts whenever the font or colour changes. Tabs, carriage returns,
          // spaces and attachments get no glyph, but their widths still move the x of the glyphs
          // after them.
          if (line.runs.empty() || !(line.runs.back().font == font) || !(line.runs.back().color == color)) {
            line.runs.push_back(GlyphRun{font, color, line.baseline, {}, {}, {}});
          }
          line.runs.back().glyphs.push_back(cp);
          line.runs.back().x.push_back(x0);
          line.runs.back().index.push_back(i);
        }
        i += len;
      }
      // The used width is the rightmost content plus the right padding; the used height, set after
      // the loop, is the sum of all line heights.
      out.used_.width = std::max(out.used_.width, line.used_right + pad);
      out.lines_.push_back(std::move(line));
    }
    first_paragraph = false;
    if (!has_nl) break;
    ps = pe + 1;
  }
  out.used_.height = y;
  return out;
}

Size TextLayout::bounding_size(const AttributedString& s, double width, const FontProvider& fonts) {
  LayoutParams p;
  p.container_width = width;
  // With no extra line fragment, a trailing line feed adds no height to the measured size.
  p.extra_line_fragment = false;
  TextLayout l = build(s, p, fonts);
  return l.used_.size();
}

size_t TextLayout::line_index_for(size_t index) const {
  if (lines_.empty()) return 0;
  // upper_bound finds the first line starting after index, and the answer is the line before it.
  // So an index equal to a wrapped line's end falls on the next line. For "ab" plus a line feed
  // and the extra line, index 3 lands on the extra line.
  auto it = std::upper_bound(lines_.begin(), lines_.end(), index,
                             [](size_t i, const LineFragment& l) { return i < l.range.location; });
  return it == lines_.begin() ? 0 : static_cast<size_t>(it - lines_.begin()) - 1;
}

double TextLayout::x_for_index(size_t index) const {
  if (lines_.empty()) return 0;
  const LineFragment& l = lines_[line_index_for(index)];
  // The offset is clamped to the table, so an index past the line's end gets the line's last x.
  size_t off = std::min(index > l.range.location ? index - l.range.location : 0, l.caret_x.size() - 1);
  return l.caret_x[off];
}

size_t TextLayout::line_limit(size_t li) const {
  const LineFragment& l = lines_[li];
  size_t end = l.range.end();
  if (l.hard_break) return end - 1;
  if (l.paragraph_end || end == l.range.location) return end;
  // A wrapped line: its end is the next line's start, so the caret stays before the last
  // character (the hanging space, or the last grapheme of a broken word).
  return std::max(utf16::prev_grapheme(text_, end), l.range.location);
}

size_t TextLayout::index_on_line(size_t li, double x) const {
  const LineFragment& l = lines_[li];
  const size_t limit = line_limit(li);
  size_t best = l.range.location;
  size_t i = l.range.location;
  while (i < limit) {
    size_t next = utf16::next_grapheme(text_, i);
    if (next > limit) break;
    const double left = l.caret_x[i - l.range.location];
    const double right = l.caret_x[next - l.range.location];
    // The caret goes before a grapheme when x is left of its midpoint: with edges 10 and 20, x =
    // 14 gives i and x = 16 moves past it. Past every midpoint the result is the last grapheme
    // boundary at or before the line limit.
    if (x < (left + right) / 2) return i;
    best = next;
    i = next;
  }
  return best;
}

size_t TextLayout::insertion_index_for_point(Point p) const {
  if (lines_.empty()) return 0;
  size_t li = lines_.size() - 1;
  for (size_t k = 0; k < lines_.size(); ++k) {
    if (p.y < lines_[k].rect.max_y()) {
      li = k;
      break;
    }
  }
  return index_on_line(li, p.x);
}

size_t TextLayout::char_index_at_point(Point p) const {
  for (const LineFragment& l : lines_) {
    if (p.y < l.rect.y || p.y >= l.rect.max_y()) continue;
    // Unlike the insertion queries, this needs the point inside a line and inside a character's
    // box. The line feed has no box, and a point outside every box yields NOT_FOUND.
    size_t end = l.range.end() - (l.hard_break ? 1 : 0);
    for (size_t i = l.range.location; i < end; ++i) {
      double x0 = l.caret_x[i - l.range.location];
      double x1 = l.caret_x[i + 1 - l.range.location];
      // A surrogate pair's box spans both units, and the result is snapped back to its grapheme's
      // start.
      if (utf16::is_high_surrogate(text_[i]) && i + 2 <= end) x1 = l.caret_x[i + 2 - l.range.location];
      if (p.x >= x0 && p.x < x1) return utf16::grapheme_floor(text_, i);
    }
    return NOT_FOUND;
  }
  return NOT_FOUND;
}

Rect TextLayout::caret_rect(size_t index) const {
  // An empty layout gives a caret of zero height at the origin.
  if (lines_.empty()) return Rect{0, 0, 1, 0};
  index = std::min(index, text_.size());
  const LineFragment& l = lines_[line_index_for(index)];
  return Rect{x_for_index(index), l.glyph_top, 1, l.glyph_height};
}

Rect TextLayout::first_rect_for_range(Range r, Range* actual) const {
  if (lines_.empty()) {
    if (actual) *actual = Range{0, 0};
    return Rect{};
  }
  const size_t start = std::min(r.location, text_.size());
  const LineFragment& l = lines_[line_index_for(start)];
  // The rect stops at the end of the line that holds the start, and actual reports the clipped
  // range: on a line [0,10), r = {8,5} gives actual {8,2}.
  const size_t end = std::min({r.location + r.length, l.range.end(), text_.size()});
  const size_t e = std::max(end, start);
  if (actual) *actual = Range{start, e - start};
  const double x0 = l.caret_x[start - l.range.location];
  const double x1 = l.caret_x[e - l.range.location];
  return Rect{x0, l.glyph_top, x1 - x0, l.glyph_height};
}

std::vector<Rect> TextLayout::selection_rects(Range r) const {
  std::vector<Rect> out;
  if (r.length == 0) return out;
  for (const LineFragment& l : lines_) {
    // Lines outside the range, and empty lines, get no rect; each other line gets one starting at
    // its first selected unit.
    if (l.range.end() <= r.location || l.range.location >= r.end()) continue;
    if (l.range.length == 0) continue;
    const size_t s = std::max(r.location, l.range.location);
    const size_t e = std::min(r.end(), l.range.end());
    const double x0 = l.caret_x[s - l.range.location];
    // A selection that runs past the line (its line feed or onto the next line) reaches the edge.
    const bool runs_on = r.end() >= l.range.end() && (l.hard_break || r.end() > l.range.end());
    // On a wrapped line [0,4), r = {2,5} goes on past 4, so the rect runs from the x of index 2 to
    // right_edge_.
    const double x1 = runs_on ? right_edge_ : l.caret_x[e - l.range.location];
    out.push_back(Rect{x0, l.glyph_top, std::max(x1 - x0, 0.0), l.glyph_height});
  }
  return out;
}

size_t TextLayout::line_start(size_t index) const {
  return lines_.empty() ? 0 : lines_[line_index_for(std::min(index, text_.size()))].range.location;
}

size_t TextLayout::line_end(size_t index) const {
  return lines_.empty() ? 0 : line_limit(line_index_for(std::min(index, text_.size())));
}

size_t TextLayout::index_above(size_t index, double goal_x) const {
  if (lines_.empty()) return 0;
  size_t li = line_index_for(std::min(index, text_.size()));
  // There is no line above the first, so moving up from it goes to the text's start; index_below
  // likewise goes to the text's end from the last line.
  if (li == 0) return 0;
  return index_on_line(li - 1, goal_x);
}

size_t TextLayout::index_below(size_t index, double goal_x) const {
  if (lines_.empty()) return 0;
  size_t li = line_index_for(std::min(index, text_.size()));
  if (li + 1 >= lines_.size()) return text_.size();
  return index_on_line(li + 1, goal_x);
}

}  // namespace bkl_sys
