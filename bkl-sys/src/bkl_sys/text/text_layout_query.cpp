// TextLayout: geometry queries (lines by index and height, carets, hit-testing, selections).
#include <algorithm>

#include "bkl_sys/text/text_layout.hpp"
#include "bkl_sys/text/utf16.hpp"

namespace bkl_sys {

namespace {

// The first of n lines for which `after` holds, given that it holds for every line after one for
// which it holds.
template <class F>
size_t first_line_where(size_t n, F&& after) {
  // Halves the span like lower_bound and returns n when no line qualifies. For n = 5 with true
  // from 3: lo becomes 3, then after(4) and after(3) narrow n to 0, giving 3.
  size_t lo = 0;
  while (n > 0) {
    const size_t half = n / 2;
    if (after(lo + half)) {
      n = half;
    } else {
      lo += half + 1;
      n -= half + 1;
    }
  }
  return lo;
}

}  // namespace

size_t TextLayout::line_index_for(size_t index) const {
  if (lines_.empty()) return 0;
  const size_t it = first_line_where(lines_.size(), [&](size_t k) { return index < lines_[k].range.location; });
  // The line before the first one starting after index holds index. An index on a boundary belongs
  // to the line starting there.
  return it == 0 ? 0 : it - 1;
}

size_t TextLayout::line_index_at_y(double y) const {
  const size_t li = first_line_where(lines_.size(), [&](size_t k) { return y < lines_[k].rect.max_y(); });
  // A y past the bottom clamps to the last line.
  return lines_.empty() ? 0 : std::min(li, lines_.size() - 1);
}

double TextLayout::x_for_index(size_t index) const {
  if (lines_.empty()) return 0;
  const size_t li = line_index_for(index);
  const LineFragment& l = lines_[li];
  const std::vector<double> xs = caret_positions(li);
  // An index before the line start maps to slot 0; one past the slots maps to the last slot.
  size_t off = std::min(index > l.range.location ? index - l.range.location : 0, xs.size() - 1);
  return xs[off];
}

size_t TextLayout::line_limit(size_t li) const {
  const LineFragment& l = lines_[li];
  size_t end = l.range.end();
  // The caret stops before the line feed: a range of {10, 5} gives 14.
  if (l.hard_break) return end - 1;
  // A last line without a line feed, or an empty line, ends at its own end.
  if (l.paragraph_end || end == l.range.location) return end;
  // A wrapped line: its end is the next line's start, so the caret stays before the last
  // character (the hanging space, or the last grapheme of a broken word).
  return std::max(utf16::prev_grapheme(laid_text().string(), end), l.range.location);
}

size_t TextLayout::index_on_line(size_t li, double x) const {
  const LineFragment& l = lines_[li];
  const std::u16string& text = laid_text().string();
  const std::vector<double> xs = caret_positions(li);
  const size_t limit = line_limit(li);
  size_t best = l.range.location;
  size_t i = l.range.location;
  while (i < limit) {
    // Steps by grapheme so the caret never splits a cluster. With left 10 and right 20, x 14
    // returns i and x 16 moves on.
    size_t next = utf16::next_grapheme(text, i);
    if (next > limit) break;
    const double left = xs[i - l.range.location];
    const double right = xs[next - l.range.location];
    if (x < (left + right) / 2) return i;
    best = next;
    i = next;
  }
  // A point past every midpoint lands on the last boundary within the limit.
  return best;
}

size_t TextLayout::insertion_index_for_point(Point p) const {
  if (lines_.empty()) return 0;
  return index_on_line(line_index_at_y(p.y), p.x);
}

size_t TextLayout::char_index_at_point(Point p) const {
  if (lines_.empty()) return NOT_FOUND;
  const size_t li = line_index_at_y(p.y);
  const LineFragment& l = lines_[li];
  // line_index_at_y clamps to the last line, so a point below all lines is rejected here.
  if (p.y < l.rect.y || p.y >= l.rect.max_y()) return NOT_FOUND;
  const std::u16string& text = laid_text().string();
  const std::vector<double> xs = caret_positions(li);
  const size_t end = l.range.end() - (l.hard_break ? 1 : 0);
  for (size_t i = l.range.location; i < end; ++i) {
    const double x0 = xs[i - l.range.location];
    double x1 = xs[i + 1 - l.range.location];
    // A surrogate pair's hit area spans both units.
    if (utf16::is_high_surrogate(text[i]) && i + 2 <= end) x1 = xs[i + 2 - l.range.location];
    if (p.x >= x0 && p.x < x1) return utf16::grapheme_floor(text, i);
  }
  return NOT_FOUND;
}

Rect TextLayout::caret_rect(size_t index) const {
  if (lines_.empty()) return Rect{0, 0, 1, 0};
  index = std::min(index, laid_text().length());
  const LineFragment& l = lines_[line_index_for(index)];
  return Rect{x_for_index(index), l.glyph_top, 1, l.glyph_height};
}

Rect TextLayout::first_rect_for_range(Range r, Range* actual) const {
  if (lines_.empty()) {
    if (actual) *actual = Range{0, 0};
    return Rect{};
  }
  const size_t start = std::min(r.location, laid_text().length());
  const size_t li = line_index_for(start);
  const LineFragment& l = lines_[li];
  // The end is clipped to the line. For r = {8, 10} on a line {5, 6}, end is 11 and actual is {8,
  // 3}.
  const size_t end = std::min({r.location + r.length, l.range.end(), laid_text().length()});
  // Keeps an empty range from ending before its start.
  const size_t e = std::max(end, start);
  if (actual) *actual = Range{start, e - start};
  const std::vector<double> xs = caret_positions(li);
  const double x0 = xs[start - l.range.location];
  const double x1 = xs[e - l.range.location];
  return Rect{x0, l.glyph_top, x1 - x0, l.glyph_height};
}

std::vector<Rect> TextLayout::selection_rects(Range r) const {
  std::vector<Rect> out;
  if (r.length == 0 || lines_.empty()) return out;
  for (size_t li = line_index_for(r.location); li < lines_.size(); ++li) {
    const LineFragment& l = lines_[li];
    if (l.range.location >= r.end()) break;
    // Empty lines, such as the extra fragment, add no rect.
    if (l.range.end() <= r.location || l.range.length == 0) continue;
    const size_t s = std::max(r.location, l.range.location);
    const size_t e = std::min(r.end(), l.range.end());
    // A selection that runs past the line (its line feed or onto the next line) reaches the edge.
    const bool runs_on = r.end() >= l.range.end() && (l.hard_break || r.end() > l.range.end());
    // Only the two ends of a selection need caret positions; the lines between span the width.
    const bool whole = s == l.range.location && runs_on;
    double x0 = l.origin_x;
    double x1 = right_edge_;
    if (!whole) {
      const std::vector<double> xs = caret_positions(li);
      x0 = xs[s - l.range.location];
      if (!runs_on) x1 = xs[e - l.range.location];
    }
    out.push_back(Rect{x0, l.glyph_top, std::max(x1 - x0, 0.0), l.glyph_height});
  }
  return out;
}

size_t TextLayout::line_start(size_t index) const {
  return lines_.empty() ? 0 : lines_[line_index_for(std::min(index, laid_text().length()))].range.location;
}

size_t TextLayout::line_end(size_t index) const {
  return lines_.empty() ? 0 : line_limit(line_index_for(std::min(index, laid_text().length())));
}

size_t TextLayout::index_above(size_t index, double goal_x) const {
  if (lines_.empty()) return 0;
  size_t li = line_index_for(std::min(index, laid_text().length()));
  // Moving up from the top line goes to the start of the text.
  if (li == 0) return 0;
  return index_on_line(li - 1, goal_x);
}

size_t TextLayout::index_below(size_t index, double goal_x) const {
  if (lines_.empty()) return 0;
  size_t li = line_index_for(std::min(index, laid_text().length()));
  // Moving down from the last line goes to the end of the text.
  if (li + 1 >= lines_.size()) return laid_text().length();
  return index_on_line(li + 1, goal_x);
}

}  // namespace bkl_sys
