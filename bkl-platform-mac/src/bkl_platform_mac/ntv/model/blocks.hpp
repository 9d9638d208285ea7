#pragma once
// The editor's document: one block per paragraph of the text view, each a paragraph kind and the
// styled segments that say how its text is drawn and which inline Markdown style it carries.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bkl_core/minimd.hpp"

namespace bkl_platform_mac::ntv::model {

using bkl_core::minimd::MdSpan;
using bkl_core::minimd::MdStyle;

// Characters that stand for hidden Markdown syntax in the text view.
inline constexpr char16_t OBJECT_CHAR = u'\uFFFC';  // task box, rule, image
inline constexpr char16_t BULLET_CHAR = u'\u2022';
inline constexpr char16_t RULE_LINE_CHAR = u'\u2500';

// NtvSeg::background
inline constexpr uint8_t BG_INLINE_CODE = 0;
inline constexpr uint8_t BG_CODE_BLOCK = 1;
inline constexpr uint8_t BG_NONE = 2;
// NtvSeg::colour_role
inline constexpr uint8_t ROLE_TEXT = 0;
inline constexpr uint8_t ROLE_MUTED = 1;
inline constexpr uint8_t ROLE_ACCENT = 3;
inline constexpr uint8_t ROLE_RULE = 5;

struct NtvPara {
  struct Body {
    bool operator==(const Body&) const = default;
  };
  struct Heading {
    uint8_t level{1};
    bool operator==(const Heading&) const = default;
  };
  struct Quote {
    bool operator==(const Quote&) const = default;
  };
  struct Code {
    bool operator==(const Code&) const = default;
  };
  // No check state: plain bullet; false / true: unchecked / checked task.
  struct Bullet {
    std::optional<bool> check{};
    bool operator==(const Bullet&) const = default;
  };
  struct Ordered {
    uint64_t number{1};
    bool operator==(const Ordered&) const = default;
  };
  struct Rule {
    bool operator==(const Rule&) const = default;
  };
  struct Image {
    std::string alt{};
    std::string path{};  // relative to the note's folder, as written in the note
    bool operator==(const Image&) const = default;
  };
  using Variant = std::variant<Body, Heading, Quote, Code, Bullet, Ordered, Rule, Image>;

  Variant v{Body{}};

  template <class T>
  bool is() const { return std::holds_alternative<T>(v); }
  template <class T>
  const T* as() const { return std::get_if<T>(&v); }
  bool is_task() const;
  bool operator==(const NtvPara&) const = default;
};

// "Body", "Heading(1)", "Bullet(Some(false))", "Image { alt: \"a\", path: \"p\" }".
std::string debug_text(const NtvPara& para);

// Defaults are those of a segment just read from an attribute run, before it is restyled for its
// block's kind; `blocks::project_segs` gives the drawn look.
struct NtvSeg {
  std::u16string text{};
  double size{0.0};  // points
  uint8_t weight{0};  // 0 regular, 1 semibold, 2 bold
  bool monospace{false};
  bool oblique{false};
  MdStyle style{};  // what the serializer writes and "bkl-md" records
  bool strike_shown{false};
  bool marker{false};  // decoration standing for Markdown syntax, never content
  uint8_t background{BG_NONE};
  uint8_t colour_role{ROLE_TEXT};
  bool operator==(const NtvSeg&) const = default;
};

struct NtvBlock {
  std::vector<NtvSeg> spans{};
  NtvPara para{};
  bool operator==(const NtvBlock&) const = default;
};

// Length of a block in the text view (its segments, markers included), without its line feed.
size_t block_len(const NtvBlock& block);
// Length of the leading marker segments of a block.
size_t leading_marker_len(const NtvBlock& block);
// The non-marker segments as Markdown spans (text and style).
std::vector<MdSpan> content_spans(const std::vector<NtvSeg>& segs);
inline std::vector<MdSpan> content_spans(const NtvBlock& block) { return content_spans(block.spans); }
// Runs of text with neighbours of one style joined and empty runs left out: two lines that read
// the same may cut their text differently.
std::vector<MdSpan> joined_spans(std::vector<MdSpan> spans);

namespace blocks {

// The blocks of a note body; an empty or blank body gives none.
std::vector<NtvBlock> blocks(std::string_view markdown);
// The segments of a block of that kind with those content spans.
std::vector<NtvSeg> project_segs(const NtvPara& para, const std::vector<MdSpan>& spans);
// The task with its check state flipped; none for any block that is not a task.
std::optional<NtvBlock> reflip_block(const NtvBlock& block);
// Whether `text` starts with the literal marker of the kind, and that marker's UTF-16 length.
std::pair<bool, size_t> leaked_marker_head_len(const NtvPara& para, std::u16string_view text);
// A list block whose content starts with its marker typed as text, with that text made a real
// marker again; none when there is nothing to restore.
std::optional<NtvBlock> restore_marker_literal(const NtvBlock& block);
// A list block in which an ordinal typed after its marker was read as a second marker, with that
// ordinal made text of the item; none when there is no such segment.
std::optional<NtvBlock> typed_markers_as_text(const NtvBlock& block);
// Whether the line of Markdown reads as the block: the same kind and the same text in the same
// styles. Such a line can be written for the block in place of the writer's own form.
bool reads_as(std::string_view line, const NtvBlock& block);
// A list item's line `written` in the writer's form, given the form of the file's line it was read
// from when that line is an item of the same kind: its leading indentation and its bullet
// character ("*" for "-"). None when `line` is no such item or the result would not read as
// `block`.
std::optional<std::string> in_line_form(std::string_view line, const NtvBlock& block, std::string_view written);
// For each block of `blocks (markdown)`, the line of `markdown` it was read from; none for a code
// block, and for every block from the first one the lines do not give.
std::vector<std::optional<std::string>> source_lines(std::string_view markdown, const std::vector<NtvBlock>& bl);
// A note's blocks as the editor shows them, each with the file's line it was read from
// (`source_lines`): the blank lines before and between blocks, those after a code block's closing
// fence too, are empty lines of text, as the file holds them.
struct NoteLines {
  std::vector<NtvBlock> blocks{};
  std::vector<std::optional<std::string>> src{};
};
NoteLines note_lines(std::string_view markdown);
// A block with the markers that no longer start it taken out: a list item's marker or task box
// that a joined line brought into the text of another line, which the file cannot hold there;
// none when there is no such marker. A rule's or an image's own marker is the block itself.
std::optional<NtvBlock> without_inner_markers(const NtvBlock& block);

}  // namespace blocks

}  // namespace bkl_platform_mac::ntv::model
