#pragma once
// A piece of a note copied or cut in the editor, as the editor's own clipboard type carries it
// beside the Markdown: the blocks exactly as they were (white space at a piece's ends, which a
// Markdown reader trims), the file's line each whole line was read from (its indentation), and
// the kind of the line after a line break the piece ends in, which Markdown cannot say.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks.hpp"

namespace bkl_platform_mac::ntv::model::fragment {

// The clipboard type of a piece: ours alone, always beside the plain text, never in its place.
inline constexpr std::string_view CLIPBOARD_TYPE = "application/x-brisklet-fragment";

struct Fragment {
  std::vector<NtvBlock> blocks{};
  // Per block: the file's line it was read from, when the piece took that line whole.
  std::vector<std::optional<std::string>> src{};
  // The kind of the line the piece's last line break led to, when the piece ends at the start of
  // that line's text (its marker, if any, taken with the break).
  std::optional<NtvPara> next{};
  bool operator==(const Fragment&) const = default;
};

std::string encode(const Fragment& f);
// None for anything `encode` did not write.
std::optional<Fragment> decode(std::string_view bytes);

}  // namespace bkl_platform_mac::ntv::model::fragment
