#pragma once
// The editor's fonts and colours. Proportional text uses the Inter faces (regular, or semibold for
// any heavier weight) with the Chinese face of the interface language behind them; monospaced text
// uses the monospaced face; italic is a 0.25 shear of the upright face. When the Inter files cannot
// be loaded, the editor stays on the system faces for the life of the process.
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/result.hpp"
#include "bkl_sys/image.hpp"
#include "bkl_sys/text/attributes.hpp"
#include "bkl_sys/text/fonts.hpp"

namespace bkl_platform_mac::ntv::attr {

inline constexpr double OBLIQUE_SHEAR = 0.25;

struct FontRequest {
  double size{14};
  uint8_t weight{0};  // 0 regular, 1 semibold, 2 bold
  bool monospace{false};
  bool oblique{false};
};

// (note id, image path as written in the note) to the file's bytes; none when the note or the
// file cannot be found or read.
using AssetLoader = std::function<std::optional<std::string>(std::string_view note_id, std::string_view path)>;

// What rendering measures and decodes with: the face metrics, whether the Inter faces loaded, the
// thumbnail cache shared by every render (null: images are decoded on every render), and the
// image loader (empty: the one the application installed for the process).
struct Env {
  bkl_sys::FontProvider fonts{};
  bool inter_ok{true};
  std::shared_ptr<bkl_sys::ImageCache> images{};
  AssetLoader loader{};
};

// Fixed test metrics (see bkl_sys::fixed_font_provider), the Inter path and a cache of its own.
Env fixed_env();

enum class ChineseScript : uint8_t { Simplified, Traditional };

// The editor's face files: Inter Regular and SemiBold, the monospaced faces, the Chinese face of
// the language (face 2 of the Noto CJK collection for Simplified, 3 for Traditional) and the
// symbol face.
bkl_sys::FontPaths editor_font_paths(ChineseScript script = ChineseScript::Simplified);
// The system faces that stand in for Inter.
bkl_sys::FontPaths system_font_paths(ChineseScript script = ChineseScript::Simplified);

// The outcome of loading the two Inter faces: lines for standard error and for the diagnostic
// log's "degrade" level.
struct InterLoad {
  bool ok{false};
  std::vector<std::string> stderr_lines{};
  std::vector<std::string> degrade_lines{};
};
// Loads and checks the faces by their PostScript names ("Inter-Regular", "Inter-SemiBold").
InterLoad load_inter_faces(const std::string& regular_path, const std::string& semibold_path);
// Runs load_inter_faces once per process, prints and logs its lines; later calls answer the
// first outcome whatever paths they pass.
bool ensure_inter_fonts(const bkl_sys::FontPaths& paths);

// The editor's environment on the real faces: the Inter faces when they load, else the system
// faces. Fails only when no face at all can be read.
[[nodiscard]] bkl_core::Result<Env> load_env(ChineseScript script = ChineseScript::Simplified);

// The font of a request: the monospaced face, else Inter (system faces when Inter is missing),
// sheared when oblique.
bkl_sys::FontSpec ns_font(const FontRequest& req, const Env& env);
// The face a font draws with: "Inter-Regular", "Inter-SemiBold", "system" or "monospaced".
std::string face_name(const bkl_sys::FontSpec& font);
// The system weight of a weight index: 0.0, 0.3 or 0.4.
double system_weight(uint8_t weight_index);
// Colours are byte values already; this is the one place that says how they are read.
inline bkl_sys::Rgba ns_color(bkl_sys::Rgba c) { return c; }
// Single-line strikethrough, written on both strikethrough attributes.
inline constexpr int64_t strike_style_value() { return 1; }

}  // namespace bkl_platform_mac::ntv::attr
