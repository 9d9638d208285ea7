#pragma once
// The values of the editor's custom text attributes: "bkl-md-para" (paragraph token), "bkl-md"
// (style token), "bkl-md-mk" (marker value) and "bkl-md-img" (image value), and the segments of
// one attribute run.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks.hpp"

namespace bkl_platform_mac::ntv::model::tokens {

inline constexpr std::string_view ATTR_PARA = "bkl-md-para";
inline constexpr std::string_view ATTR_MD = "bkl-md";
inline constexpr std::string_view ATTR_MARKER = "bkl-md-mk";
// The line of the note's file a block was read from, over that block's text: a line nobody
// edited is written back as it was read.
inline constexpr std::string_view ATTR_SRC = "bkl-md-src";
inline constexpr std::string_view ATTR_IMG = "bkl-md-img";

// "body", "h1".."h6", "quote", "code", "bullet", "ck-0", "ck-1", "ol-<n>", "rule", "img".
std::string para_token(const NtvPara& para);
// The kind a paragraph token names; anything unknown is Body. "img" gives empty alt and path.
NtvPara para_from_token(std::optional<std::string_view> token);
// "bold", "strike", "code", "italic" for the flags set, joined by one space; none without flags.
std::optional<std::string> sem_token(const MdStyle& style);
MdStyle md_from_token(std::optional<std::string_view> token);
// The marker value written on a block's marker segment: "bullet", "ck-0", "ck-1", "ol", "rule", "img".
std::optional<std::string> marker_token(const NtvPara& para);
// The image value: alt, U+241F, path.
std::string img_value(std::string_view alt, std::string_view path);
// (alt, path) of an image value; without U+241F the whole value is the path.
std::pair<std::string, std::string> img_from_attr(std::string_view value);

// Appends the segments of one piece of a run (no line feeds in it): each U+FFFC becomes a segment
// of its own. `marker_value` is the run's "bkl-md-mk" value. Text in a marker run is a marker
// only when it is a whole marker ("• ", U+FFFC, "12. "); what is left of a partly deleted
// bullet or ordinal marker is dropped, so it can never come back as content beside a restored
// marker. Other text in a marker run is content.
void push_part_segs(std::vector<NtvSeg>& segs, std::u16string_view piece, std::optional<std::string_view> style_token,
                    std::optional<std::string_view> marker_value);

}  // namespace bkl_platform_mac::ntv::model::tokens
