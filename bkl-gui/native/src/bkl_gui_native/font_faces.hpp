#pragma once
// The face files of the interface, each mapped into memory once and opened once with FreeType,
// however many sizes and families draw from it. A family is a chain of faces: the first face
// that has a character draws it, sized to the em of the chain's first face. A colour face (emoji
// in fixed-size bitmaps) is scaled from its bitmaps to that em.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/font_files.hpp"
#include "bkl_gui/text.hpp"

namespace bkl_gui::native {

struct FaceFile {
  std::string path{};
  int face_index{0};
};

// Fixed font paths of the Debian packages the program depends on.
struct FontFiles {
  FaceFile regular{std::string(bkl_core::font_files::INTER_REGULAR), 0};
  FaceFile semibold{std::string(bkl_core::font_files::INTER_SEMIBOLD), 0};
  FaceFile cjk{std::string(bkl_core::font_files::NOTO_CJK), bkl_core::font_files::CJK_SIMPLIFIED};
  FaceFile sans{std::string(bkl_core::font_files::DEJAVU_SANS), 0};
  FaceFile mono{std::string(bkl_core::font_files::DEJAVU_MONO), 0};
  // Emoji in colour: the task markers written into titles (calendar, repeat) read as pictures at
  // text size, where Symbola's outlines of them blur into grey boxes.
  FaceFile emoji{std::string(bkl_core::font_files::EMOJI), 0};
  FaceFile symbols{std::string(bkl_core::font_files::SYMBOLS), 0};
};

// The named family of the semi-bold face.
inline constexpr std::string_view BOLD_FAMILY = "bkl-bold";

enum class Chain : uint8_t { Proportional, Monospace, Bold };
Chain chain_of(const FontFamily& f);

// Where a character comes from: a face of the chain and its glyph there.
struct FaceGlyph {
  int face{-1};  // index in FontFaces, -1 when no face of the chain has the character
  uint32_t glyph{0};
};

// A chain at one size: the em every face draws at and the row metrics of the first face, in
// pixels (one point is one pixel before the window's scale).
struct ChainSize {
  float em{0};
  float ascent{0};   // baseline below the row top, whole pixels
  float descent{0};  // below the baseline, whole pixels
  float row_height{0};
};

struct FontFaces {
  // Maps and opens the files; a missing or unreadable file is logged and left out of its chains.
  static std::unique_ptr<FontFaces> create(const FontFiles& files);
  ~FontFaces();
  FontFaces(const FontFaces&) = delete;
  FontFaces& operator=(const FontFaces&) = delete;

  bool empty(Chain c) const;
  FaceGlyph find(Chain c, char32_t cp) const;
  // Size is the row height in points, as the toolkit's FontId gives it.
  ChainSize size_of(Chain c, float size) const;
  // The advance in pixels of a glyph of a face at an em, rounded to whole pixels.
  float advance(int face, uint32_t glyph, float em);

  struct Bitmap {
    int width{0}, height{0}, pitch{0};
    int left{0}, top{0};  // from the pen position on the baseline, y up
    const unsigned char* pixels{nullptr};  // valid until the next call
    bool colour{false};  // four bytes a pixel, RGBA premultiplied; else one byte of coverage
  };
  // Rasterises a glyph at an em into 8-bit coverage, or colour pixels for a colour face.
  bool rasterise(int face, uint32_t glyph, float em, Bitmap& out);

  // How many files are mapped and how many faces are open (each file and face once).
  size_t mapped_files() const;
  size_t open_faces() const;

 private:
  struct Impl;
  explicit FontFaces(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace bkl_gui::native
