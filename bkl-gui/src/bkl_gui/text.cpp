/*
 * Lays text out into rows of glyphs using advances from a Fonts record, and maps between character
 * indices and caret positions in the result. layout walks the UTF-8 text once, splitting rows at
 * line feeds and wrapping before a glyph that would pass the wrap width, then trims to max_rows,
 * adds the ellipsis when eliding, and finally gives each row its rectangle. Glyph indices count
 * code points, not bytes. pos_from_char, char_at and shown_text only read the finished rows.
 */
#include "bkl_gui/text.hpp"

#include <algorithm>

#include "bkl_core/utf8.hpp"

namespace bkl_gui {

bool is_zero_width(char32_t cp) {
  return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

bool is_wide_char(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1FAFF) || cp >= 0x20000;
}

Fonts fixed_fonts() {
  Fonts f;
  f.advance = [](const FontId& font, char32_t cp) -> float {
    // Monospace glyphs all advance 0.6 x size, wide ones included; size 10 gives 6.
    if (font.family.kind == FontFamily::Kind::Monospace) return font.size * 0.6f;
    return is_wide_char(cp) ? font.size : font.size * 0.5f;
  };
  f.metrics = [](const FontId& font) {
    return FontMetrics{font.size, font.size / 4, font.size * 1.25f};
  };
  return f;
}

namespace {

float glyph_advance(const Fonts& fonts, const FontId& font, char32_t cp) {
  // Line feeds and carriage returns take no width, so row widths ignore them.
  if (is_zero_width(cp) || cp == U'\n' || cp == U'\r') return 0;
  return fonts.advance(font, cp);
}

bool is_break_space(char32_t cp) { return cp == U' ' || cp == U'\t'; }

// The right edge of the last glyph, which holds because glyphs are placed left to right.
float row_width(const Row& r) {
  if (r.glyphs.empty()) return 0;
  const Glyph& g = r.glyphs.back();
  return g.x + g.width;
}

// Lays glyphs out again from x = 0 after they move to a new row.
void place(std::vector<Glyph>& glyphs) {
  float x = 0;
  for (auto& g : glyphs) {
    g.x = x;
    x += g.width;
  }
}

}  // namespace

float text_width(const Fonts& fonts, std::string_view text, const FontId& font) {
  float w = 0;
  for (size_t i = 0; i < text.size();) w += glyph_advance(fonts, font, bkl_core::utf8::next(text, i));
  return w;
}

Galley layout(const Fonts& fonts, LayoutJob job) {
  Galley g;
  g.metrics = fonts.metrics(job.font);
  // Non-positive widths become 0; the default INF means no wrapping.
  const float wrap = job.wrap_width > 0 ? job.wrap_width : 0;

  // Break into rows at line feeds and, when wrapping, before a glyph that would pass the width
  // (after the last space of the row when it has one).
  std::vector<Row> rows(1);
  size_t index = 0;
  const std::string& text = job.text;
  // index counts code points and advances after every one, line feeds too, since continue still
  // runs the increment.
  for (size_t i = 0; i < text.size(); ++index) {
    char32_t cp = bkl_core::utf8::next(text, i);
    Row* row = &rows.back();
    if (cp == U'\n') {
      // The line feed stays as a zero-width glyph at the row's end so caret and hit-testing can
      // reach its index.
      row->glyphs.push_back({cp, index, row_width(*row), 0, false, false});
      row->ends_with_newline = true;
      row->char_end = index + 1;
      // The next row starts right after the line feed.
      rows.push_back(Row{{}, {}, index + 1, index + 1, false});
      continue;
    }
    float w = glyph_advance(fonts, job.font, cp);
    // Only the format characters of is_zero_width are marked invisible here; line feeds are
    // handled above.
    bool visible = w > 0 || !is_zero_width(cp);
    // Spaces and tabs never trigger a wrap, so trailing spaces may pass the width; a row's first
    // glyph always stays, so one glyph wider than the wrap overflows.
    if (wrap < INF && !row->glyphs.empty() && row_width(*row) + w > wrap && !is_break_space(cp)) {
      size_t cut = row->glyphs.size();
      // Stops above index 0 so a leading space never cuts a row to nothing. Example with
      // fixed_fonts size 10 (5 per glyph), wrap 25: row "ab cd" is 25 wide, 'e' would make 30, the
      // space is at 2, cut is 3, so "cd" moves down and "cde" starts the next row. Without a space
      // the whole row stays and the new glyph starts the next.
      for (size_t k = row->glyphs.size(); k-- > 1;) {
        if (is_break_space(row->glyphs[k].ch)) {
          cut = k + 1;
          break;
        }
      }
      Row next;
      next.glyphs.assign(row->glyphs.begin() + long(cut), row->glyphs.end());
      row->glyphs.resize(cut);
      // The kept row ends one past its last glyph, and the moved glyphs' row begins there.
      row->char_end = row->glyphs.empty() ? row->char_begin : row->glyphs.back().index + 1;
      next.char_begin = row->char_end;
      place(next.glyphs);
      rows.push_back(std::move(next));
      row = &rows.back();
    }
    row->glyphs.push_back({cp, index, row_width(*row), w, visible, false});
    row->char_end = index + 1;
  }
  // index now equals the number of code points in the text.
  g.char_count = index;

  // Cut to max_rows and mark the cut with an ellipsis that fits the width.
  bool cut_rows = rows.size() > job.max_rows && job.max_rows > 0;
  if (cut_rows) rows.resize(job.max_rows);
  Row& last = rows.back();
  // Only the last row is tested for sticking out past the wrap width.
  bool overflow_width = wrap < INF && row_width(last) > wrap;
  if (job.elide && (cut_rows || overflow_width)) {
    // A line feed left at the cut would sit before the ellipsis, so it is dropped and the row no
    // longer ends a line.
    if (!last.glyphs.empty() && last.glyphs.back().ch == U'\n') last.glyphs.pop_back();
    last.ends_with_newline = false;
    // Glyphs are dropped until text plus ellipsis fit the wrap width; when only max_rows cut the
    // text and wrap is INF, nothing is dropped for width.
    float ew = text_width(fonts, ELLIPSIS, job.font);
    while (!last.glyphs.empty() && row_width(last) + ew > wrap) last.glyphs.pop_back();
    // Spaces before the ellipsis only push it away from the text.
    while (!last.glyphs.empty() && is_break_space(last.glyphs.back().ch)) last.glyphs.pop_back();
    // The ellipsis takes the index after the last kept glyph, and char_end stops there, so the
    // dropped text has no caret positions.
    size_t at = last.glyphs.empty() ? last.char_begin : last.glyphs.back().index + 1;
    // Marked as the ellipsis so caret placement and hit-testing stop at it.
    last.glyphs.push_back({U'\u2026', at, row_width(last), ew, true, true});
    last.char_end = at;
    g.elided = true;
  }

  float y = 0;
  float max_w = 0;
  for (auto& r : rows) {
    float w = row_width(r);
    // Rows stack from y = 0 at the font's row height; the galley's width is its widest row. With
    // fixed_fonts at size 14 the row height is 17.5, so two rows give a height of 35.
    r.rect = Rect::from_min_size({0, y}, {w, g.metrics.row_height});
    y += g.metrics.row_height;
    max_w = std::max(max_w, w);
  }
  g.rows = std::move(rows);
  g.size = {max_w, y};
  g.job = std::move(job);
  return g;
}

Rect Galley::pos_from_char(size_t index) const {
  // A galley without rows still yields a caret one row high at the origin.
  if (rows.empty()) return Rect::from_min_size({0, 0}, {0, metrics.row_height});
  const Row* row = &rows.back();
  for (const Row& r : rows) {
    // An index equal to a row's end stays on that row unless the row ends with a line feed, in
    // which case the caret moves to the next row; an index past every row uses the last row.
    if (index < r.char_end || (index == r.char_end && !r.ends_with_newline)) {
      row = &r;
      break;
    }
  }
  float x = 0;
  for (const Glyph& gl : row->glyphs) {
    // The caret stops before the ellipsis, so an index in the dropped text lands after the kept
    // text.
    if (gl.ellipsis) break;
    if (gl.index >= index) break;
    x = gl.x + gl.width;
  }
  return Rect::from_min_size({x, row->rect.top()}, {0, row->rect.height()});
}

size_t Galley::char_at(Vec2 pos) const {
  if (rows.empty()) return 0;
  const Row* row = &rows.back();
  for (const Row& r : rows) {
    // A y below every row picks the last row; a y above the first picks the first.
    if (pos.y < r.rect.bottom()) {
      row = &r;
      break;
    }
  }
  for (const Glyph& gl : row->glyphs) {
    // A line feed or the ellipsis returns its own index, keeping the caret on this row.
    if (gl.ch == U'\n' || gl.ellipsis) return gl.index;
    // The left half of a glyph selects before it, the right half moves on; for a glyph at x 10 and
    // width 6, x 12 returns its index and x 14 goes on.
    if (pos.x < gl.x + gl.width / 2) return gl.index;
  }
  // Past the last glyph of a row that has no line feed, the row's end is returned.
  return row->char_end;
}

std::string Galley::shown_text() const {
  std::string out;
  for (const Row& r : rows) {
    // Every glyph is appended, so line feeds, zero-width characters and the ellipsis all appear.
    for (const Glyph& gl : r.glyphs) bkl_core::utf8::append(out, gl.ch);
  }
  return out;
}

}  // namespace bkl_gui
