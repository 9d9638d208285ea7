#pragma once
// Line layout of attributed text in a container of fixed width: paragraphs at line feeds, greedy
// line breaking, line heights from fonts and attachments, paragraph spacing, indents and
// alignment; and the geometry queries a text view needs (hit-testing, carets, selections, lines).
//
// Coordinates are container coordinates in points, y growing downward from the container's top.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bkl_sys/text/attributed_string.hpp"
#include "bkl_sys/text/fonts.hpp"
#include "bkl_sys/text/gap_steps.hpp"

namespace bkl_sys {

struct LayoutParams {
  double container_width{1e7};
  double line_fragment_padding{0};
  // Attributes of the empty line after a final line feed (or of an empty text); without them the
  // last character's attributes serve.
  const Attributes* typing_attributes{nullptr};
  // The empty line after a final line feed is laid out (a text view places its caret there;
  // measuring a string does not count it).
  bool extra_line_fragment{true};
};

struct GlyphRun {
  FontSpec font{};
  Rgba color{0, 0, 0, 255};
  double baseline{0};
  std::vector<char32_t> glyphs{};
  std::vector<double> x{};
  std::vector<size_t> index{};  // character index of each glyph
};

struct ColoredRect {
  Rect rect{};
  Rgba color{};
};

struct DecorationLine {
  double x0{0};
  double x1{0};
  double y{0};
  double thickness{1};
  Rgba color{};
};

struct AttachmentBox {
  size_t char_index{0};
  Rect rect{};  // in container coordinates, top-left origin
  AttachmentPtr attachment{};
};

// The geometry of one line, kept for every line of the text.
struct LineFragment {
  Range range{};           // characters of the line, including its final line feed
  Rect rect{};             // the whole fragment, paragraph and line spacing included
  double glyph_top{0};     // top of the line's glyph box
  double glyph_height{0};  // ascent + descent + leading
  double baseline{0};
  double used_right{0};    // right edge of the visible content (trailing spaces excluded)
  double origin_x{0};      // caret x at the line's start: padding, indent and alignment
  double indent{0};        // the paragraph's head indent for this line (tabs count from it)
  bool hard_break{false};  // ends with a line feed
  bool paragraph_end{false};
  bool extra{false};       // the empty fragment after a final line feed
};

// What a renderer draws for one line. Made on demand for the lines it asks for, so the layout
// keeps no per-character record of the whole text.
struct LineDrawing {
  size_t line{0};  // the line's index (line(), lines())
  LineFragment fragment{};
  std::vector<double> caret_x{};  // caret x before each unit of the range, and after the last
  std::vector<GlyphRun> runs{};
  std::vector<ColoredRect> backgrounds{};
  std::vector<DecorationLine> strikes{};
  std::vector<DecorationLine> underlines{};
  std::vector<AttachmentBox> attachments{};
};


class TextLayout {
 public:
  static TextLayout build(const AttributedString& s, const LayoutParams& params, const FontProvider& fonts);
  // The same over a string the caller keeps: the layout reads `s` instead of a copy, so an edit
  // costs no copy of the text. `s` must outlive the layout and change only with an `apply_edit`
  // call for each change before the layout is asked anything (a text view's storage does).
  static TextLayout build_over(const AttributedString& s, const LayoutParams& params, const FontProvider& fonts);
  // Size of any attributed text laid out at a width (no padding, no extra fragment).
  static Size bounding_size(const AttributedString& s, double width, const FontProvider& fonts);

  // Brings the layout up to date with `s` after an edit that replaced the characters now at
  // `edited` (in `s`) and changed the length by `change_in_length`: only the paragraphs the
  // edit touched are laid out again; the lines after them move.
  void apply_edit(const AttributedString& s, Range edited, std::ptrdiff_t change_in_length);
  // New attributes for the empty line after a final line feed (or of an empty text); only that
  // line is laid out again, and only when they differ.
  void set_typing_attributes(const Attributes* typing);

  size_t line_count() const { return lines_.size(); }
  LineFragment line(size_t k) const { return lines_[k]; }
  // Every line, copied: for tests and tools (a renderer asks for the lines it shows).
  std::vector<LineFragment> lines() const;
  size_t length() const { return length_; }
  // Width of the widest line (padding included) and the height of all lines.
  Rect used_rect() const { return used_; }

  // Drawing data of one line, and of every line that meets the vertical span of `r`.
  LineDrawing drawing(size_t line) const;
  std::vector<LineDrawing> drawings_in(Rect r) const;
  // The index of the first line whose fragment reaches below y (the last line past the end).
  size_t line_index_at_y(double y) const;

  size_t line_index_for(size_t index) const;
  double x_for_index(size_t index) const;
  // The rectangle of the range's part on the line where it starts, and that part.
  Rect first_rect_for_range(Range r, Range* actual = nullptr) const;
  // The character whose glyph lies under the point, or NOT_FOUND.
  size_t char_index_at_point(Point p) const;
  // The caret position nearest to the point (always a grapheme boundary).
  size_t insertion_index_for_point(Point p) const;
  Rect caret_rect(size_t index) const;
  std::vector<Rect> selection_rects(Range r) const;
  size_t line_start(size_t index) const;
  size_t line_end(size_t index) const;
  size_t index_above(size_t index, double goal_x) const;
  size_t index_below(size_t index, double goal_x) const;

 private:
  struct Builder;
  // Lays out the paragraphs that start at `from` up to the one ending at or after `to`, from
  // height y; the empty line after a final line feed comes with them when they reach the end.
  std::vector<LineFragment> lay_out_paragraphs(size_t from, size_t to, double y) const;
  // Lines [first, last) become `fresh`; the lines after them keep their places.
  void replace_lines(size_t first, size_t last, const std::vector<LineFragment>& fresh);
  void finish();  // used_ from the lines
  std::vector<double> caret_positions(size_t line) const;
  size_t index_on_line(size_t line, double x) const;
  size_t line_limit(size_t line) const;  // the last caret position that stays on the line

  // The text laid out: the layout's own copy, or the caller's string it was built over.
  const AttributedString& laid_text() const { return over_ ? *over_ : own_; }
  AttributedString own_{};
  const AttributedString* over_{nullptr};
  size_t length_{0};  // the text's length the lines were laid out for
  std::optional<Attributes> typing_{};
  LayoutParams params_{};  // its typing pointer is not kept: typing_ stands for it
  FontProvider fonts_{};
  // A line's range and heights move with an edit before it; its widths stay.
  struct LineSteps {
    struct Step {
      size_t location{0};  // added modulo 2^64, so a shrinking text steps back
      double dy{0};
    };
    static Step add(Step a, Step b) { return Step{a.location + b.location, a.dy + b.dy}; }
    static bool is_zero(const Step& s) { return s.location == 0 && s.dy == 0; }
    static void apply(LineFragment& l, const Step& s) {
      l.range.location += s.location;
      l.rect.y += s.dy;
      l.glyph_top += s.dy;
      l.baseline += s.dy;
    }
    static void unapply(LineFragment& l, const Step& s) {
      l.range.location -= s.location;
      l.rect.y -= s.dy;
      l.glyph_top -= s.dy;
      l.baseline -= s.dy;
    }
  };
  GapSteps<LineFragment, LineSteps> lines_{};
  std::multiset<double> rights_{};  // every line's used_right, for the widest
  Rect used_{};
  double right_edge_{0};
};

}  // namespace bkl_sys
