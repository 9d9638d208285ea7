#pragma once
// Font discovery: the faces found on this machine and the order in which each family falls back
// through them, built once at start and handed to the toolkit's back end.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/font_files.hpp"

namespace bkl_ui::theme {

// One face of a font file: a collection holds several, picked by index.
struct FontFace {
  std::string name{};
  std::string path{};
  int face_index{0};
  float y_offset_factor{0};  // vertical nudge as a fraction of the size
  bool operator==(const FontFace&) const = default;
};

// The faces found and the order in which each family falls back through them.
struct FontSet {
  std::vector<FontFace> faces{};
  std::vector<std::string> proportional{};
  std::vector<std::string> monospace{};
  std::vector<std::string> bold{};  // the "bkl-bold" family
  const FontFace* face(std::string_view name) const;
};

using bkl_core::font_files::DEJAVU_MONO;
using bkl_core::font_files::INTER_REGULAR;
using bkl_core::font_files::INTER_SEMIBOLD;
using bkl_core::font_files::NOTO_CJK;
using bkl_core::font_files::NOTO_CJK_BOLD;

// The face of the Noto Sans CJK collections for a language: Traditional for "zh-Hant",
// Simplified otherwise.
int cjk_face_index(std::string_view lang);

// Whether a font file can be read; injectable so tests need no fonts installed.
using FontProbe = std::function<bool(const std::string& path)>;
bool font_readable(const std::string& path);

// Picks the first readable candidate for a face; logs and returns false when none is.
bool put_font(FontSet& set, std::string_view name, const std::vector<FontFace>& candidates, const FontProbe& probe);

// The font set for a language, built once at start and handed to the toolkit's back end.
FontSet font_set(std::string_view lang, const FontProbe& probe = font_readable);

}  // namespace bkl_ui::theme
