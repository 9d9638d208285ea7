/*
 * Builds and keeps up to date the line fragments of a TextLayout. lay_out_paragraphs splits the
 * text at line feeds, measures each paragraph, breaks it into lines and stacks them downward from
 * a given y. build fills the line store from that, while apply_edit lays out again only the
 * paragraphs an edit touched and moves the later lines by a pending step. replace_lines and finish
 * keep the multiset of right edges and the used rect in step with the store. The drawing methods
 * measure one line again on demand, giving caret x positions, glyph runs, backgrounds, decorations
 * and attachment boxes.
 */
#include "bkl_sys/text/text_layout.hpp"

#include <algorithm>
#include <iterator>

#include "bkl_sys/text/layout_steps.hpp"
#include "bkl_sys/text/utf16.hpp"

namespace bkl_sys {

using namespace layout_steps;

// [SECTION] Building: paragraphs are measured, broken into lines and placed one at a time.

TextLayout TextLayout::build(const AttributedString& s, const LayoutParams& params, const FontProvider& fonts) {
  // The layout is computed while reading s directly, then the copy takes its place and over_ is
  // cleared, so laid_text reads own_ from then on.
  TextLayout out = build_over(s, params, fonts);
  out.own_ = s;
  out.over_ = nullptr;
  return out;
}

TextLayout TextLayout::build_over(const AttributedString& s, const LayoutParams& params, const FontProvider& fonts) {
  TextLayout out;
  out.over_ = &s;
  out.length_ = s.length();
  out.params_ = params;
  out.params_.typing_attributes = nullptr;
  // The attributes are copied into typing_, so the layout never reads through the caller's pointer
  // afterwards.
  if (params.typing_attributes) out.typing_ = *params.typing_attributes;
  out.fonts_ = fonts;
  const double pad = params.line_fragment_padding;
  // This is the right end of selection rects for whole lines. For example, width 100 and padding 5
  // give 5 + 90 = 95; the usable width never drops below 1.
  out.right_edge_ = pad + std::max(params.container_width - 2 * pad, 1.0);
  // The store starts empty, so replacing the range [0, 0) inserts every line.
  out.replace_lines(0, 0, out.lay_out_paragraphs(0, s.length(), 0));
  out.finish();
  return out;
}

Size TextLayout::bounding_size(const AttributedString& s, double width, const FontProvider& fonts) {
  LayoutParams p;
  p.container_width = width;
  p.extra_line_fragment = false;
  // The default padding is 0, and the extra fragment is turned off so that a final line feed adds
  // no height.
  TextLayout l = build(s, p, fonts);
  return l.used_.size();
}

std::vector<LineFragment> TextLayout::lay_out_paragraphs(size_t from, size_t to, double y) const {
  std::vector<LineFragment> out;
  const std::u16string& text = laid_text().string();
  const size_t n = text.size();
  // About one line per 40 units, so that a long text is not copied again and again as it grows.
  out.reserve(std::min(to, n) / 40 - std::min(from, to) / 40 + 4);
  const double pad = params_.line_fragment_padding;
  const double width = std::max(params_.container_width - 2 * pad, 1.0);
  MetricsCache metrics{fonts_};
  // Serves as the fallback attributes of a trailing empty line when no typing attributes are set.
  const Attributes* last_attrs = n > 0 ? &laid_text().attributes_at(n - 1) : nullptr;
  const Attributes* typing = typing_ ? &*typing_ : nullptr;
  auto attrs_at = [&](size_t i) -> const Attributes* { return i < n ? &laid_text().attributes_at(i) : nullptr; };

  size_t ps = from;
  while (true) {
    const size_t found = text.find(u'\n', ps);
    const size_t pe = found == std::u16string::npos ? n : found;
    const bool has_nl = pe < n;
    // The extra line exists once ps reaches the end of an empty text or of a text ending in a line
    // feed. For "ab\n", ps becomes 3 after the first paragraph and text[2] is '\n'.
    const bool extra = ps == n && (n == 0 || text[n - 1] == u'\n');
    if (ps == n && !extra) break;
    if (extra && !params_.extra_line_fragment) break;
    // A non-empty paragraph takes its first character's attributes, an empty one takes those of
    // its line feed, and the final empty line takes the typing attributes or else the last
    // character's.
    const Attributes* pattrs = pe > ps ? attrs_at(ps) : has_nl ? attrs_at(pe) : (typing ? typing : last_attrs);
    const ParagraphStyle& style = style_of(pattrs);

    const Measured m = measure(laid_text(), Range{ps, pe - ps}, fonts_, metrics, params_.container_width);
    // An empty paragraph gets a single end at pe, so it still yields one line.
    const std::vector<size_t> ends = pe > ps ? break_lines(text, m, width, style) : std::vector<size_t>{pe};

    size_t start = ps;
    for (size_t li = 0; li < ends.size(); ++li) {
      const size_t end = ends[li];
      const bool last = li + 1 == ends.size();
      LineFragment line;
      line.extra = extra;
      line.paragraph_end = last;
      // Only the last line of a paragraph with a line feed includes it. For "ab\ncd", the first
      // line's range is {0, 3}.
      line.hard_break = last && has_nl;
      line.range = Range{start, end - start + (line.hard_break ? 1 : 0)};
      // Metrics: every unit of the line, or the paragraph's font when the line is empty.
      double asc = 0, desc = 0, lead = 0;
      bool any = false;
      for (size_t i = start; i < end; ++i) {
        // A surrogate pair's style is read at its high surrogate. A low surrogate is counted only
        // when it opens the line.
        if (utf16::is_low_surrogate(text[i]) && i > start) continue;
        const RunStyle& st = m.style_at(i);
        double a = st.metrics.ascent;
        double d = st.metrics.descent;
        // An attachment raises the ascent to its top and the descent to its bottom. A box with y =
        // -2 and height 20 gives an ascent of at least 18 and a descent of at least 2.
        if (const Rect* b = st.attachment ? m.attachment_at(i) : nullptr) {
          a = std::max(a, b->y + b->height);
          d = std::max(d, -b->y);
        }
        asc = std::max(asc, a);
        desc = std::max(desc, d);
        lead = std::max(lead, st.metrics.leading);
        any = true;
      }
      if (!any) {
        // An empty line still takes the height of its line feed's or paragraph's font, so a caret
        // there has a height.
        LineMetrics lm = metrics.get(font_of(has_nl ? attrs_at(pe) : pattrs));
        asc = lm.ascent;
        desc = lm.descent;
        lead = lm.leading;
      }
      // Space before a paragraph is skipped for the text's first paragraph. It applies the same
      // way when apply_edit lays out again from p0.
      const double before = li == 0 && ps != 0 ? style.paragraph_spacing_before : 0;
      const double after = last ? style.paragraph_spacing : 0;
      line.glyph_height = asc + desc + lead;
      // For example, ascent 12, descent 3 and leading 1 give a glyph height of 16. With line
      // spacing 2, no space before and 4 after, the fragment is 22 high.
      line.rect = Rect{0, y, params_.container_width, before + line.glyph_height + style.line_spacing + after};
      line.glyph_top = y + before;
      line.baseline = line.glyph_top + asc;
      y += line.rect.height;

      // Horizontal placement.
      line.indent = li == 0 ? style.first_line_head_indent : style.head_indent;
      const double content_right = line_xs(text, m, start, end, line.indent).content_right;
      double offset = pad + line.indent;
      const double avail = std::max(width - line.indent, 0.0);
      // For example, with avail 100 and content 40, centring adds 30 and right alignment adds 60.
      // Content wider than avail adds nothing.
      if (style.alignment == TextAlignment::Center) offset += std::max((avail - content_right) / 2, 0.0);
      if (style.alignment == TextAlignment::Right) offset += std::max(avail - content_right, 0.0);
      line.origin_x = offset;
      line.used_right = offset + content_right;
      out.push_back(line);
      start = end;
    }
    // Stops after the paragraph that reaches to. When a line feed ends before to, ps may become n,
    // and the next pass yields the extra line.
    if (!has_nl || pe >= to) break;
    ps = pe + 1;
  }
  return out;
}

std::vector<LineFragment> TextLayout::lines() const {
  std::vector<LineFragment> out;
  out.reserve(lines_.size());
  for (size_t k = 0; k < lines_.size(); ++k) out.push_back(lines_[k]);
  return out;
}

void TextLayout::replace_lines(size_t first, size_t last, const std::vector<LineFragment>& fresh) {
  // find followed by erase removes one copy of an equal width, not all of them. The hpp notes that
  // steps move no widths, so the stored value is the one inserted.
  for (size_t k = first; k < last; ++k) rights_.erase(rights_.find(lines_.stored(k).used_right));
  for (const LineFragment& l : fresh) rights_.insert(l.used_right);
  // As many lines as there were are replaced in place (most keystrokes); only the difference is
  // inserted or erased.
  const size_t old_n = last - first;
  const size_t same = std::min(old_n, fresh.size());
  for (size_t j = 0; j < same; ++j) lines_.put(first + j, fresh[j]);
  if (fresh.size() > old_n) {
    // The fresh lines beyond the reused slots are inserted right after them; when the fresh lines
    // are fewer, the leftover old slots are erased instead.
    lines_.insert(first + same, fresh.begin() + static_cast<std::ptrdiff_t>(same), fresh.size() - same);
  } else {
    lines_.erase(first + same, old_n - same);
  }
}

void TextLayout::finish() {
  used_ = Rect{};
  // The width is the widest line's right edge plus padding; the height is the bottom of the last
  // line.
  if (!rights_.empty()) used_.width = std::max(0.0, *rights_.rbegin() + params_.line_fragment_padding);
  used_.height = lines_.empty() ? 0 : lines_.back().rect.max_y();
}

// [SECTION] Keeping up with edits

void TextLayout::apply_edit(const AttributedString& s, Range edited, std::ptrdiff_t change_in_length) {
  const size_t old_len = length_;
  // The number of characters the edit replaced: an edited length of 5 with a change of +3 means 2
  // old characters.
  const std::ptrdiff_t old_edit_len = static_cast<std::ptrdiff_t>(edited.length) - change_in_length;
  // The edit must agree with both the old length and the new string; otherwise the whole text is
  // laid out again.
  const bool fits = edited.end() <= s.length() && old_edit_len >= 0 &&
                    edited.location + static_cast<size_t>(old_edit_len) <= old_len &&
                    static_cast<std::ptrdiff_t>(old_len) + change_in_length == static_cast<std::ptrdiff_t>(s.length());
  auto rebuild = [&] {
    if (over_) {
      over_ = &s;
    } else {
      own_ = s;
    }
    length_ = s.length();
    replace_lines(0, lines_.size(), lay_out_paragraphs(0, s.length(), 0));
    finish();
  };
  if (!fits || lines_.empty()) {
    rebuild();
    return;
  }
  if (over_) {
    // The caller's string holds the edit already.
    over_ = &s;
  } else {
    // The copy replaces the old characters {location, old_edit_len} with the new ones taken from
    // s.
    own_.replace(Range{edited.location, static_cast<size_t>(old_edit_len)}, s.substring(edited));
  }
  length_ = s.length();

  const std::u16string& text = laid_text().string();
  const size_t n = text.size();
  // From the start of the paragraph holding the edit to the end of the one holding its end.
  size_t p0 = edited.location;
  while (p0 > 0 && text[p0 - 1] != u'\n') --p0;
  const size_t found = text.find(u'\n', edited.end());
  const size_t pe = found == std::u16string::npos ? n : found;

  const size_t la = line_index_for(p0);
  // If no stored line starts at p0, the store cannot be spliced there, so it is rebuilt.
  if (lines_[la].range.location != p0) {
    rebuild();
    return;
  }
  size_t lb = lines_.size();
  if (pe < n) {
    // Lines after the edit still hold old locations, so pe is mapped back. For example, pe 50 with
    // a change of +3 becomes 47; lb is the line after the one holding that line feed.
    const size_t pe_old = static_cast<size_t>(static_cast<std::ptrdiff_t>(pe) - change_in_length);
    lb = line_index_for(pe_old) + 1;
  }
  const double y0 = lines_[la].rect.y;
  const double old_bottom = lb > la ? lines_[lb - 1].rect.max_y() : y0;
  // When pe is the end of the text, lb covers every line and the fresh lines include the extra
  // fragment.
  std::vector<LineFragment> fresh = lay_out_paragraphs(p0, pe, y0);
  const double new_bottom = fresh.empty() ? y0 : fresh.back().rect.max_y();
  const double dy = new_bottom - old_bottom;
  // The lines after the edit move by a pending step, applied as later edits reach them.
  lines_.shift(lb, LineSteps::Step{static_cast<size_t>(change_in_length), dy});
  replace_lines(la, lb, fresh);
  finish();
}

void TextLayout::set_typing_attributes(const Attributes* typing) {
  // The attributes count as the same when both are absent, or both are present and equal.
  const bool same = typing ? typing_ && *typing_ == *typing : !typing_;
  if (same) return;
  if (typing) {
    typing_ = *typing;
  } else {
    typing_.reset();
  }
  // Typing attributes are read only by an empty final paragraph with no line feed, which is always
  // the extra fragment. With no such line there is nothing to redo.
  if (lines_.empty() || !lines_.back().extra) return;
  const double y = lines_.back().rect.y;
  // Laying out from n to n yields only the extra line, placed at its old y.
  replace_lines(lines_.size() - 1, lines_.size(), lay_out_paragraphs(laid_text().length(), laid_text().length(), y));
  finish();
}

// [SECTION] Drawing data, made for the lines a renderer shows

std::vector<double> TextLayout::caret_positions(size_t li) const {
  const LineFragment& l = lines_[li];
  const size_t start = l.range.location;
  const size_t end = l.range.end() - (l.hard_break ? 1 : 0);
  MetricsCache metrics{fonts_};
  const Measured m = measure(laid_text(), Range{start, end - start}, fonts_, metrics, params_.container_width);
  LineXs xs = line_xs(laid_text().string(), m, start, end, l.indent);
  // Slots beyond what line_xs returns, such as the line feed and the slot after it, take its last
  // x.
  std::vector<double> out(l.range.length + 1, xs.xs.back() + l.origin_x);
  for (size_t k = 0; k < xs.xs.size(); ++k) out[k] = xs.xs[k] + l.origin_x;
  return out;
}

LineDrawing TextLayout::drawing(size_t li) const {
  LineDrawing d;
  d.line = li;
  d.fragment = lines_[li];
  const LineFragment& line = d.fragment;
  const std::u16string& text = laid_text().string();
  const size_t start = line.range.location;
  const size_t end = line.range.end() - (line.hard_break ? 1 : 0);
  MetricsCache metrics{fonts_};
  const Measured m = measure(laid_text(), Range{start, end - start}, fonts_, metrics, params_.container_width);
  LineXs xs = line_xs(text, m, start, end, line.indent);
  d.caret_x.assign(line.range.length + 1, xs.xs.back() + line.origin_x);
  for (size_t k = 0; k < xs.xs.size(); ++k) d.caret_x[k] = xs.xs[k] + line.origin_x;

  for (size_t i = start; i < end;) {
    const size_t len = utf16::code_point_len(text, i);
    const char32_t cp = utf16::code_point_at(text, i);
    const RunStyle& st = m.style_at(i);
    // A code point's x span runs from its start unit to its end unit, so a surrogate pair covers
    // two slots.
    const double x0 = d.caret_x[i - start];
    const double x1 = d.caret_x[i + len - start];
    const FontSpec& font = st.font;
    if (st.background) {
      const Rgba bg = *st.background;
      // A background of the same colour that touches the previous one extends it, instead of
      // adding another rect.
      if (!d.backgrounds.empty() && d.backgrounds.back().color == bg && d.backgrounds.back().rect.max_x() == x0) {
        d.backgrounds.back().rect.width += x1 - x0;
      } else {
        d.backgrounds.push_back(ColoredRect{Rect{x0, line.glyph_top, x1 - x0, line.glyph_height}, bg});
      }
    }
    const Rgba color = st.color;
    auto decorate = [&](std::vector<DecorationLine>& v, double yy) {
      if (!v.empty() && v.back().color == color && v.back().y == yy && v.back().x1 == x0) {
        v.back().x1 = x1;
      } else {
        // Thickness is size / 14 with a floor of 1, so size 28 gives 2.
        v.push_back(DecorationLine{x0, x1, yy, std::max(font.size / 14.0, 1.0), color});
      }
    };
    // Strikes sit 0.3 of the ascent above the baseline; underlines sit 0.1 of the size below it,
    // at least 1.
    if (st.strike) decorate(d.strikes, line.baseline - st.metrics.ascent * 0.3);
    if (st.underline) decorate(d.underlines, line.baseline + std::max(font.size * 0.1, 1.0));
    if (const Rect* b = st.attachment && cp == ATTACHMENT_CHAR ? m.attachment_at(i) : nullptr) {
      d.attachments.push_back(AttachmentBox{i, Rect{x0, line.baseline - (b->y + b->height), b->width, b->height}, st.attachment});
    } else if (cp != u'\t' && cp != u'\r' && !is_blank(cp)) {
      // A new run starts whenever the font or colour changes.
      if (d.runs.empty() || !(d.runs.back().font == font) || !(d.runs.back().color == color)) {
        d.runs.push_back(GlyphRun{font, color, line.baseline, {}, {}, {}});
      }
      d.runs.back().glyphs.push_back(cp);
      d.runs.back().x.push_back(x0);
      d.runs.back().index.push_back(i);
    }
    i += len;
  }
  return d;
}

std::vector<LineDrawing> TextLayout::drawings_in(Rect r) const {
  std::vector<LineDrawing> out;
  // Starts at the first line reaching below r.y and stops at the first whose top is at or below
  // r.max_y().
  for (size_t li = line_index_at_y(r.y); li < lines_.size() && lines_[li].rect.y < r.max_y(); ++li) {
    out.push_back(drawing(li));
  }
  return out;
}

}  // namespace bkl_sys
