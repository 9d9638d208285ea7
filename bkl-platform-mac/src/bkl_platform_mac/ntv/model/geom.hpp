#pragma once
// List continuation: whether a line feed just typed must start a new list item.
#include <optional>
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

}  // namespace bkl_platform_mac::ntv::model::geom
