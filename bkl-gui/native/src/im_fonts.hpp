#pragma once
// The real fonts: one Dear ImGui atlas shared by every window, with a merged font per family
// and size (first face with a glyph wins). Layout asks it for advances through bkl_gui::Fonts;
// code points the atlas lacks but some face has are collected and baked by the next rebuild,
// which runs between frames. ImGui's characters are 16-bit, so characters above U+FFFF that a
// face has are rasterised into the atlas under private-use slots.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bkl_gui/text.hpp"

struct ImFont;
struct ImFontAtlas;

namespace bkl_gui::native {

struct FaceFile {
  std::string path{};
  int face_index{0};
};

// Fixed font paths of the Debian packages the program depends on.
struct FontFiles {
  FaceFile regular{"/usr/share/fonts/opentype/inter/Inter-Regular.otf", 0};
  FaceFile semibold{"/usr/share/fonts/opentype/inter/Inter-SemiBold.otf", 0};
  FaceFile cjk{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2};  // Simplified Chinese face
  FaceFile sans{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0};
  FaceFile mono{"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0};
  FaceFile symbols{"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", 0};
};

// The named family of the semi-bold face.
inline constexpr std::string_view BOLD_FAMILY = "bkl-bold";

struct ImFonts {
  // Loads the face files; a missing file is logged and left out of its chains.
  static std::unique_ptr<ImFonts> create(const FontFiles& files = {});
  ~ImFonts();

  // Metrics for layout; valid while this object lives.
  Fonts fonts();
  bool needs_rebuild() const { return dirty_; }
  // Builds the atlas anew with every size and code point asked for so far. Between frames only.
  void build();
  ImFontAtlas* atlas() { return atlas_.get(); }
  uint64_t generation() const { return generation_; }

  // The baked font for a font id and the scale to draw it at.
  ImFont* font_for(const FontId& id, float& scale);
  // The 16-bit character the atlas draws for cp: its private-use slot above U+FFFF, 0 when the
  // character has no ink.
  uint16_t atlas_char(char32_t cp) const;

 private:
  struct Face;
  struct FamilyKey {
    int kind{0};
    std::string name{};
    auto operator<=>(const FamilyKey&) const = default;
  };
  ImFonts();
  static FamilyKey key_of(const FontFamily& f);
  ImFont* lookup_font(const FontId& id, float& scale);
  const std::vector<int>& chain_of(const FamilyKey& k) const;
  bool some_face_has(const FamilyKey& k, char32_t cp);
  float advance(const FontId& id, char32_t cp);
  FontMetrics metrics(const FontId& id);
  struct CustomGlyph {
    int rect{0};
    char32_t cp{0};
    int face{0};
    float scale{1};
  };
  void add_custom_glyphs(std::vector<CustomGlyph>& rects);

  std::vector<std::unique_ptr<Face>> faces_{};
  std::vector<int> prop_chain_{}, bold_chain_{}, mono_chain_{};
  std::unique_ptr<ImFontAtlas> atlas_;
  std::map<std::pair<FamilyKey, int>, ImFont*> baked_{};  // size in tenths of a point
  std::set<std::pair<FamilyKey, int>> wanted_sizes_{};
  std::set<char32_t> extra_chars_{};     // BMP characters beyond the base ranges
  std::map<char32_t, uint16_t> wide_slots_{};  // characters above U+FFFF
  std::unordered_map<uint64_t, bool> has_cache_{};  // (family kind, code point)
  std::vector<uint16_t> ranges_{};
  std::vector<uint16_t> mono_ranges_{};
  FontId last_id_{};
  ImFont* last_font_{nullptr};
  float last_scale_{1};
  uint64_t last_generation_{0};
  bool dirty_{true};
  uint64_t generation_{0};
};

}  // namespace bkl_gui::native
