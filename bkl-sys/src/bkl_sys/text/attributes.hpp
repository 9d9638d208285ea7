#pragma once
// Text attributes: an immutable, sorted small map from attribute names to values, and the
// value types it holds (fonts, colours, paragraph styles, attachments, numbers, strings).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bkl_sys/text/geometry.hpp"

namespace bkl_sys {

// Standard attribute names, spelled as the editor reads and writes them.
inline constexpr std::string_view ATTR_FONT = "NSFont";
inline constexpr std::string_view ATTR_COLOR = "NSColor";
inline constexpr std::string_view ATTR_BACKGROUND_COLOR = "NSBackgroundColor";
inline constexpr std::string_view ATTR_PARAGRAPH_STYLE = "NSParagraphStyle";
inline constexpr std::string_view ATTR_STRIKETHROUGH = "NSStrikethrough";
inline constexpr std::string_view ATTR_STRIKETHROUGH_STYLE = "NSStrikethroughStyle";
inline constexpr std::string_view ATTR_UNDERLINE = "NSUnderline";
inline constexpr std::string_view ATTR_ATTACHMENT = "NSAttachment";

// The object-replacement character that carries an attachment in the text.
inline constexpr char16_t ATTACHMENT_CHAR = u'\uFFFC';

// A font request. The face is chosen by the font provider: Inter for proportional text, DejaVu Sans
// Mono for monospaced text, Noto Sans CJK for characters the face lacks. `system` marks the
// platform's own face, used when the application's faces could not be registered.
struct FontSpec {
  double size{12};
  uint8_t weight_index{0};  // 0 regular, 1 semibold, 2 bold
  bool monospace{false};
  bool oblique{false};  // drawn with a 0.25 horizontal shear; metrics are unchanged
  bool system{false};
  bool operator==(const FontSpec&) const = default;
};

// Alignment values keep the platform's numbering, which diagnostics print.
enum class TextAlignment : int { Left = 0, Right = 1, Center = 2, Justified = 3, Natural = 4 };

struct ParagraphStyle {
  double line_spacing{0};
  double paragraph_spacing_before{0};
  double paragraph_spacing{0};  // after the paragraph
  double head_indent{0};
  double first_line_head_indent{0};
  TextAlignment alignment{TextAlignment::Natural};
  bool operator==(const ParagraphStyle&) const = default;
};

// A bitmap for attachments and thumbnails: RGBA, 8 bits per component, row-major, no padding.
struct ImageRep {
  int pixel_width{0};
  int pixel_height{0};
  std::vector<uint8_t> rgba{};
  bool premultiplied{false};
  Size size{};  // in points
};

enum class AttachmentKind : uint8_t { Plain, Rule, Image };

// What the layout passes when it asks an attachment for its bounds.
struct AttachmentPlacement {
  double container_width{0};
  Rect proposed_line{};
  Point glyph_position{};
  size_t char_index{0};
};

// An inline object shown in place of its U+FFFC character. Its bounds are in points relative to
// the baseline (y up); `bounds_for`, when set, computes them at layout time (a rule spanning the
// container, an image shrunk to it) and otherwise `bounds` holds.
struct TextAttachment {
  AttachmentKind kind{AttachmentKind::Plain};
  std::string class_name{"NSTextAttachment"};
  std::shared_ptr<const ImageRep> image{};
  Rect bounds{};
  std::function<Rect(const TextAttachment&, const AttachmentPlacement&)> bounds_for{};

  Rect layout_bounds(const AttachmentPlacement& p) const { return bounds_for ? bounds_for(*this, p) : bounds; }
};

using ParagraphStylePtr = std::shared_ptr<const ParagraphStyle>;
using AttachmentPtr = std::shared_ptr<const TextAttachment>;

// Paragraph styles compare by value; attachments by identity, as the platform's objects do.
using AttrValue = std::variant<std::string, int64_t, double, FontSpec, Rgba, ParagraphStylePtr, AttachmentPtr>;

bool attr_value_equal(const AttrValue& a, const AttrValue& b);
// Debug text and class name of a value, for the diagnostic dumps.
std::string describe(const AttrValue& v);
std::string class_name(const AttrValue& v);

class Attributes {
 public:
  using Entry = std::pair<std::string, AttrValue>;

  Attributes() = default;
  Attributes(std::initializer_list<Entry> entries);

  const AttrValue* get(std::string_view key) const;
  bool has(std::string_view key) const { return get(key) != nullptr; }
  std::optional<std::string> get_string(std::string_view key) const;
  const FontSpec* font() const;
  const Rgba* color(std::string_view key = ATTR_COLOR) const;
  const ParagraphStyle* paragraph_style() const;
  const TextAttachment* attachment() const;
  int64_t get_int(std::string_view key) const;  // 0 when absent or not a number

  Attributes with(std::string_view key, AttrValue value) const;
  Attributes without(std::string_view key) const;
  // Entries of `over` replace those of this map.
  Attributes merged(const Attributes& over) const;

  size_t size() const { return entries_ ? entries_->size() : 0; }
  bool empty() const { return size() == 0; }
  const std::vector<Entry>& entries() const;

  bool operator==(const Attributes& o) const;

 private:
  explicit Attributes(std::shared_ptr<const std::vector<Entry>> e) : entries_(std::move(e)) {}
  std::shared_ptr<const std::vector<Entry>> entries_{};
};

}  // namespace bkl_sys
