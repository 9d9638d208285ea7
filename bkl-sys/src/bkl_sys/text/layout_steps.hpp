#pragma once
// The steps of line layout shared by the layout and its on-demand drawing data: what each
// attribute run means for layout (run styles), the advance of every unit of a span (measure),
// where lines break, and the caret positions of a placed line. Used only inside the text system.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bkl_sys/text/attributed_string.hpp"
#include "bkl_sys/text/fonts.hpp"

namespace bkl_sys::layout_steps {

inline constexpr double TAB_INTERVAL = 28;

// What one attribute run means for layout and drawing, resolved once per run.
struct RunStyle {
  const Attributes* attrs{nullptr};
  FontSpec font{};
  LineMetrics metrics{};
  std::optional<Rgba> background{};
  Rgba color{0, 0, 0, 255};
  bool strike{false};
  bool underline{false};
  AttachmentPtr attachment{};
};

struct MetricsCache {
  const FontProvider& fonts;
  std::vector<std::pair<FontSpec, LineMetrics>> entries{};
  LineMetrics get(const FontSpec& f);
};

const FontSpec& font_of(const Attributes* a);
const ParagraphStyle& style_of(const Attributes* a);
RunStyle resolve_style(const Attributes& attrs, MetricsCache& metrics);

// Spaces that hang past the edge and end a line; they never push a line over.
bool is_hanging_space(char32_t cp);
// Characters drawn as nothing (their advance still counts).
bool is_blank(char32_t cp);
double tab_width(double indent, double x);

// The units of one span of the text: advances, run styles and attachment bounds.
struct Measured {
  Range span{};
  std::vector<RunStyle> styles{};
  std::vector<uint32_t> style{};   // per unit: index into styles
  std::vector<double> width{};     // per unit; 0 for the low half of a pair and for tabs
  std::vector<std::pair<size_t, Rect>> attachment_bounds{};  // by character index, ascending

  const RunStyle& style_at(size_t i) const { return styles[style[i - span.location]]; }
  double width_at(size_t i) const { return width[i - span.location]; }
  const Rect* attachment_at(size_t i) const;
};

Measured measure(const AttributedString& s, Range span, const FontProvider& fonts, MetricsCache& metrics,
                 double container_width);

// Greedy line breaking of one paragraph [span.location, span.end()) (its line feed excluded) into
// line ends, at grapheme boundaries only.
std::vector<size_t> break_lines(const std::u16string& text, const Measured& m, double width, const ParagraphStyle& style);

// Caret x of every unit of [start, end) from the line's start (tabs counted from the indent),
// plus the one after the last; and the right edge of the visible content.
struct LineXs {
  std::vector<double> xs{};
  double content_right{0};
};
LineXs line_xs(const std::u16string& text, const Measured& m, size_t start, size_t end, double indent);

}  // namespace bkl_sys::layout_steps
