#pragma once
// Blocks to the attributed text the editor's text view shows. Fonts, colours, paragraph styles,
// strikethrough, backgrounds and attachments make the text look like formatted Markdown, and four
// custom attributes record what it means ("bkl-md-para", "bkl-md", "bkl-md-mk", "bkl-md-img"), so
// that the blocks can be read back from the text whatever the user does to it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_platform_mac/ntv/attr/attachments.hpp"
#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_platform_mac/ntv/model/blocks.hpp"
#include "bkl_platform_mac/ntv/theme.hpp"
#include "bkl_sys/text/attributed_string.hpp"

namespace bkl_platform_mac::ntv::attr {

using model::MdStyle;
using model::NtvBlock;
using model::NtvPara;

struct Rendered {
  bkl_sys::AttributedString text{};
  // (start, length) of each task box's character, in document order.
  std::vector<bkl_sys::Range> task_ranges{};
};

// The note whose images are being rendered on this thread; empty outside the render wrappers,
// and then no image is loaded.
const std::optional<std::string>& asset_note();

// Renders with the note's images: each call sets the thread's asset note for its duration and
// puts back the value it found, so nested renders are safe.
Rendered render_blocks(std::string_view note_id, const std::vector<NtvBlock>& blocks, const NtvTheme& theme,
                       const Env& env);
Rendered render_block(std::string_view note_id, const NtvBlock& block, const NtvTheme& theme, const Env& env);
// The rendering itself, with whatever asset note is current.
Rendered attributed(const std::vector<NtvBlock>& blocks, const NtvTheme& theme, const Env& env);

// The text with the standard attributes over its whole length.
bkl_sys::AttributedString styled_seg(std::u16string_view text, const bkl_sys::FontSpec& font, bkl_sys::Rgba color,
                                     std::optional<bkl_sys::Rgba> background, bool strike,
                                     const bkl_sys::ParagraphStylePtr& style);
// Line spacing, spacing before and after, indents and alignment of a block kind (the heading
// level is read from a heading kind).
bkl_sys::ParagraphStylePtr paragraph_style(const NtvPara& para, const Env& env);

// Typing attributes of plain body text.
bkl_sys::Attributes body_typing_attrs(const NtvTheme& theme, const Env& env);
// Typing attributes of text typed inside a block of that kind with that inline style.
bkl_sys::Attributes sem_typing_attrs(const NtvTheme& theme, const Env& env, const NtvPara& para, const MdStyle& style);

// The theme colour of a colour role: roles 0-3 are colours 0-3, role 4 colour 5, higher roles
// colour 7.
bkl_sys::Rgba role_color(const NtvTheme& theme, uint8_t role);

}  // namespace bkl_platform_mac::ntv::attr
