/*
 * Resolves each attribute run into a `RunStyle` with cached line metrics, measures the advance of
 * every UTF-16 unit in a span, breaks a paragraph greedily into lines and computes caret x
 * positions for one line. `measure` must run first: `break_lines` and `line_xs` read only its
 * widths, and add the width of each tab themselves from its x, since `measure` leaves tabs at 0.
 * `MetricsCache` keeps one entry per distinct font spec, so each is asked of the provider once.
 */
#include "bkl_sys/text/layout_steps.hpp"

#include <algorithm>
#include <cmath>

#include "bkl_sys/text/utf16.hpp"

namespace bkl_sys::layout_steps {

namespace {

// Returned by reference from `font_of` and `style_of`, so they need static storage.
const FontSpec DEFAULT_FONT{};
const ParagraphStyle DEFAULT_STYLE{};

// Characters that must not start a line (closing punctuation) or end one (opening punctuation).
bool no_break_before(char32_t cp) {
  switch (cp) {
    case u'，': case u'。': case u'、': case u'；': case u'：': case u'？': case u'！': case u'）': case u'」':
    case u'』': case u'】': case u'》': case u'〉': case u'”': case u'’': case u'…': case u'.': case u',':
    case u';': case u':': case u'!': case u'?': case u')': case u']': case u'}':
      return true;
    default:
      return false;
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

// No-break spaces and joiners hold their neighbours together.
bool is_glue(char32_t cp) { return cp == 0xA0 || cp == 0x202F || cp == 0x2007 || cp == 0x2060; }

bool can_break_between(char32_t prev, char32_t cp) {
  // Glue and the punctuation rules win over everything else; ideographs may break on either side,
  // and other text only after a hyphen. Breaks after spaces are taken in `break_lines`.
  if (is_glue(prev) || is_glue(cp) || no_break_before(cp) || no_break_after(prev)) return false;
  if (utf16::is_ideographic(prev) || utf16::is_ideographic(cp)) return true;
  return prev == u'-' && !is_hanging_space(cp);
}

}  // namespace

LineMetrics MetricsCache::get(const FontSpec& f) {
  // A linear search; a span holds few distinct fonts.
  for (const auto& [spec, m] : entries) {
    if (spec == f) return m;
  }
  LineMetrics m = fonts.line_metrics(f);
  entries.emplace_back(f, m);
  return m;
}

const FontSpec& font_of(const Attributes* a) {
  const FontSpec* f = a ? a->font() : nullptr;
  return f ? *f : DEFAULT_FONT;
}

const ParagraphStyle& style_of(const Attributes* a) {
  const ParagraphStyle* p = a ? a->paragraph_style() : nullptr;
  return p ? *p : DEFAULT_STYLE;
}

RunStyle resolve_style(const Attributes& attrs, MetricsCache& metrics) {
  RunStyle st;
  // The style keeps a pointer, so it is usable only while that `Attributes` object lives.
  st.attrs = &attrs;
  st.font = font_of(&attrs);
  st.metrics = metrics.get(st.font);
  if (const Rgba* bg = attrs.color(ATTR_BACKGROUND_COLOR)) st.background = *bg;
  if (const Rgba* fg = attrs.color(ATTR_COLOR)) st.color = *fg;
  // Either strikethrough key with any non-zero value turns striking on.
  st.strike = attrs.get_int(ATTR_STRIKETHROUGH) || attrs.get_int(ATTR_STRIKETHROUGH_STYLE);
  st.underline = attrs.get_int(ATTR_UNDERLINE) != 0;
  if (const AttrValue* v = attrs.get(ATTR_ATTACHMENT); v && std::holds_alternative<AttachmentPtr>(*v)) {
    st.attachment = std::get<AttachmentPtr>(*v);
  }
  return st;
}

bool is_hanging_space(char32_t cp) { return cp == u' ' || cp == u'\t' || cp == 0x3000; }

bool is_blank(char32_t cp) { return is_hanging_space(cp) || cp == 0xA0 || cp == 0x202F || cp == 0x2007; }

double tab_width(double indent, double x) {
  // Tab stops fall every 28 points from the indent: indent 10, x 20 gives (1 + 1) * 28 - 30 = 26;
  // at an exact stop (x 28, indent 0) the tab takes a full 28, so a tab is never zero width.
  return (std::floor((indent + x) / TAB_INTERVAL) + 1) * TAB_INTERVAL - (indent + x);
}

const Rect* Measured::attachment_at(size_t i) const {
  // A binary search, which relies on `measure` pushing bounds in ascending text order.
  auto it = std::lower_bound(attachment_bounds.begin(), attachment_bounds.end(), i,
                             [](const std::pair<size_t, Rect>& a, size_t k) { return a.first < k; });
  return it != attachment_bounds.end() && it->first == i ? &it->second : nullptr;
}

Measured measure(const AttributedString& s, Range span, const FontProvider& fonts, MetricsCache& metrics,
                 double container_width) {
  Measured m;
  m.span = span;
  m.style.assign(span.length, 0);
  m.width.assign(span.length, 0);
  if (span.length == 0) return m;
  const std::u16string& text = s.string();
  // The run holding the span's first unit, then every run up to its end.
  for (size_t r = s.run_index(span.location); r < s.run_count() && s.run_range(r).location < span.end(); ++r) {
    const Range run = s.run_range(r);
    const RunStyle st = resolve_style(s.run_attributes(r), metrics);
    const uint32_t idx = static_cast<uint32_t>(m.styles.size());
    m.styles.push_back(st);
    const size_t a = std::max(run.location, span.location);
    const size_t b = std::min(run.end(), span.end());
    std::fill(m.style.begin() + static_cast<std::ptrdiff_t>(a - span.location),
              m.style.begin() + static_cast<std::ptrdiff_t>(b - span.location), idx);
    for (size_t i = a; i < b;) {
      const size_t len = utf16::code_point_len(text, i);
      const char32_t cp = utf16::code_point_at(text, i);
      // An attachment's bounds are used only for U+FFFC inside a run carrying one; other
      // characters of that run are measured from the font.
      if (st.attachment && cp == ATTACHMENT_CHAR) {
        // The proposed line spans the container at the run's line height, with a zero glyph
        // position, since the line is not yet placed.
        AttachmentPlacement place{container_width, Rect{0, 0, container_width, st.metrics.line_height()}, Point{}, i};
        const Rect bounds = st.attachment->layout_bounds(place);
        m.attachment_bounds.emplace_back(i, bounds);
        // Width is clamped at zero; the low half of a surrogate pair and tabs keep the 0 assigned
        // above.
        m.width[i - span.location] = std::max(bounds.width, 0.0);
      } else if (cp != u'\t') {
        m.width[i - span.location] = fonts.advance(st.font, cp);
      }
      i += len;
    }
  }
  return m;
}

std::vector<size_t> break_lines(const std::u16string& text, const Measured& m, double width, const ParagraphStyle& style) {
  const size_t ps = m.span.location;
  const size_t pe = m.span.end();
  // `starts` is indexed relative to the paragraph start, hence the `- ps` in `next_cluster`.
  const std::vector<uint8_t> starts = utf16::grapheme_starts(std::u16string_view(text).substr(ps, pe - ps));
  auto next_cluster = [&](size_t i) {
    ++i;
    while (i < pe && !starts[i - ps]) ++i;
    return i;
  };
  std::vector<size_t> ends;
  size_t pos = ps;
  // A do-while, so an empty paragraph still yields one line ending at its start.
  do {
    const size_t start = pos;
    const double indent = ends.empty() ? style.first_line_head_indent : style.head_indent;
    // At least one point, so a container narrower than the indent still lays out clusters one per
    // line instead of stalling.
    const double avail = std::max(width - indent, 1.0);
    double x = 0;
    size_t last_break = 0;
    size_t end = pe;
    char32_t prev = 0;
    for (size_t i = start; i < pe;) {
      const size_t j = next_cluster(i);
      const char32_t cp = utf16::code_point_at(text, i);
      double w = 0;
      if (cp == u'\t') {
        w = tab_width(indent, x);
      } else {
        for (size_t k = i; k < j; ++k) w += m.width_at(k);
      }
      // Spaces add their width but never trigger overflow, and a break may fall right after them.
      if (is_hanging_space(cp)) {
        x += w;
        i = j;
        last_break = i;
        prev = cp;
        continue;
      }
      if (i > start && can_break_between(prev, cp)) last_break = i;
      // The first cluster of a line is always placed, so each line advances by at least one
      // cluster; without an earlier break point the line ends before the overflowing cluster.
      if (x + w > avail && i > start) {
        end = last_break > start ? last_break : i;
        break;
      }
      x += w;
      i = j;
      prev = cp;
    }
    ends.push_back(end);
    pos = end;
  } while (pos < pe);
  return ends;
}

LineXs line_xs(const std::u16string& text, const Measured& m, size_t start, size_t end, double indent) {
  LineXs out;
  // One entry per unit plus one for the line's end; an empty line gets the single entry 0.
  out.xs.assign(end - start + 1, 0);
  double x = 0;
  for (size_t i = start; i < end; ++i) {
    out.xs[i - start] = x;
    // The low half of a pair gets the x after the pair, its width having been added at the high
    // half.
    if (utf16::is_low_surrogate(text[i]) && i > start && utf16::is_high_surrogate(text[i - 1])) continue;
    const char32_t cp = utf16::code_point_at(text, i);
    const double w = cp == u'\t' ? tab_width(indent, x) : m.width_at(i);
    x += w;
    // Trailing spaces and no-break spaces move x but not `content_right`.
    if (!is_blank(cp)) out.content_right = x;
  }
  out.xs[end - start] = x;
  return out;
}

}  // namespace bkl_sys::layout_steps
