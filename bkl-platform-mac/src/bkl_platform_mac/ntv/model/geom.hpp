#pragma once
// List continuation: whether a line feed just typed must start a new list item. A place in the
// text carried through a change made by someone else.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "blocks.hpp"

namespace bkl_platform_mac::ntv::model::geom {

// True when `typed` is a line feed typed in a list item (the paragraph token at the line feed or
// of the typing attributes is a list token) and the new line is empty.
bool enter_continue_marker_needed(char16_t typed, std::optional<std::string_view> token_at_unit,
                                  std::optional<std::string_view> typing_token, bool has_next, char16_t next);
// The kind of the item that continues a list: the one the typing attributes name, else the one at
// the line feed; an ordered item n continues with n + 1.
NtvPara continued_para(std::optional<std::string_view> token_at_unit, std::optional<std::string_view> typing_token);

// The place in `after` of the place `at` in `before` (UTF-16 units), kept beside the unchanged
// text around it: the longest common start and end of the two texts are the unchanged text; a
// place in the start stays, a place in the end keeps its distance from the text's end. A place
// inside the changed part follows the words around it where they are found once in `after`, else
// goes to the end of the new text there.
size_t map_through_change(std::u16string_view before, std::u16string_view after, size_t at);

}  // namespace bkl_platform_mac::ntv::model::geom
