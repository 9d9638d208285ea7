#pragma once
// The editing commands of the editor as pure functions over the blocks: inline styles, heading,
// lists, checklist, quote, rule, the backspace outdent of list items and the plain-text paste.
// Positions and lengths are UTF-16 units of the text view, where one line feed separates blocks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks.hpp"

namespace bkl_platform_mac::ntv::model::transform {

// The commands of the toolbar's buttons and the formatting shortcuts. Undo and redo go to the
// text view's undo manager; the others are transforms of the blocks.
enum class ToolbarCmd : uint8_t { Undo, Redo, Bold, Italic, StrikeThrough, Code, Heading, BulletList, Checklist, Quote, Rule };

// The command a button's identifier names ("undo", "redo", "bold", "italic", "strikeThrough",
// "code", "h", "ul", "ck", "bq", "hr"); none for any other text.
std::optional<ToolbarCmd> parse_toolbar_cmd(std::string_view id);

// The start of every block.
std::vector<size_t> block_starts(const std::vector<NtvBlock>& doc);
// (block index, offset in it) of a position: the first block whose end is at or after it.
std::pair<size_t, size_t> locate(const std::vector<NtvBlock>& doc, size_t pos);
// Where block n's content begins (after its marker); past the end for n beyond the last block.
size_t content_start(const std::vector<NtvBlock>& doc, size_t n);
// The inline style in force at a position.
MdStyle dominant_sem(const std::vector<NtvBlock>& doc, size_t pos);
// The spans with the command's flag set to `on` over the content range [start, end); commands
// other than the four inline styles leave the styles as they are.
std::vector<MdSpan> toggle_inline(const std::vector<MdSpan>& spans, size_t start, size_t end, ToolbarCmd cmd,
                                  bool on);
std::optional<std::vector<NtvBlock>> toggle_inline_cmd(const std::vector<NtvBlock>& doc, size_t start, size_t end,
                                                       ToolbarCmd cmd);

struct ToolbarResult {
  std::vector<NtvBlock> blocks{};
  size_t sel_start{0};
  size_t sel_len{0};
};
// The one entry point for a toolbar button or formatting shortcut. None when nothing changes
// (always for undo and redo, which are not transforms of the blocks).
std::optional<ToolbarResult> toolbar_transform(const std::vector<NtvBlock>& doc, size_t start, size_t end,
                                               ToolbarCmd cmd);
// The same for a button's identifier; none for an identifier that names no command.
std::optional<ToolbarResult> toolbar_transform(const std::vector<NtvBlock>& doc, size_t start, size_t end,
                                               std::string_view id);

std::optional<std::vector<NtvBlock>> h_cmd(const std::vector<NtvBlock>& doc, size_t pos);
std::optional<std::vector<NtvBlock>> ul_cmd(const std::vector<NtvBlock>& doc, size_t start, size_t end);
std::optional<std::vector<NtvBlock>> ck_cmd(const std::vector<NtvBlock>& doc, size_t start, size_t end);
std::optional<std::vector<NtvBlock>> bq_cmd(const std::vector<NtvBlock>& doc, size_t start, size_t end);
// Inserts a rule after the block at the position; a rule that becomes the last block is followed
// by an empty body block, so the caret never has to sit on the rule's line.
std::vector<NtvBlock> hr_cmd(const std::vector<NtvBlock>& doc, size_t pos);

struct Outdent {
  std::vector<NtvBlock> blocks{};
  size_t caret{0};
};
// Backspace with the caret right after a list item's marker turns the item into a body line that
// keeps its text; the caret goes to the line's start. None everywhere else.
std::optional<Outdent> backspace_outdent(const std::vector<NtvBlock>& doc, size_t caret);

// (head, tail) of a text cut after n units; a cut inside a surrogate pair keeps the whole text.
std::pair<std::u16string, std::u16string> split_utf16(std::u16string_view text, size_t n);
// The text a plain-text paste inserts: line breaks of every kind become "\n", task-box characters
// vanish and the bullet glyph that copied editor text starts its lines with is removed.
std::string paste_plain(std::string_view text);

}  // namespace bkl_platform_mac::ntv::model::transform
