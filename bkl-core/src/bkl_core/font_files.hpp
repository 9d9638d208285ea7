#pragma once
// The font files of the Debian packages the program depends on, named once for every library
// that opens them: the toolkit's faces, the text system's, the editor's and the interface's.
#include <string_view>

namespace bkl_core::font_files {

inline constexpr std::string_view INTER_REGULAR = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
inline constexpr std::string_view INTER_SEMIBOLD = "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf";
inline constexpr std::string_view DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr std::string_view DEJAVU_SANS_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr std::string_view DEJAVU_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr std::string_view DEJAVU_MONO_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
inline constexpr std::string_view NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline constexpr std::string_view NOTO_CJK_BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
inline constexpr std::string_view EMOJI = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
inline constexpr std::string_view SYMBOLS = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
// The faces of the Noto Sans CJK collections for Simplified and for Traditional Chinese.
inline constexpr int CJK_SIMPLIFIED = 2;
inline constexpr int CJK_TRADITIONAL = 3;

}  // namespace bkl_core::font_files
