/*
 * Decides for the whole process whether the editor uses the Inter faces. Each face file is read
 * and parsed with stb_truetype, and its PostScript name is compared with the expected one. The
 * check runs once, under a once flag, and its outcome is kept in INTER_OK. load_env then chooses
 * the editor or system font paths from that outcome and builds the font provider and image cache.
 * ns_font and face_name map a request to a font specification and a face name, falling back to the
 * system face only for proportional text when Inter failed.
 */
#include "bkl_platform_mac/ntv/attr/fonts.hpp"

#include <stb/stb_truetype.h>

#include <fmt/format.h>

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "bkl_core/diag_log.hpp"
#include "bkl_core/trace.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/font_files.hpp"

namespace bkl_platform_mac::ntv::attr {

namespace {

constexpr std::string_view INTER_REGULAR = "Inter-Regular";
constexpr std::string_view INTER_SEMIBOLD = "Inter-SemiBold";

// The PostScript name (name 6) of a face, from its Windows or Macintosh name record.
std::string postscript_name(const stbtt_fontinfo& info) {
  int len = 0;
  if (const char* p = stbtt_GetFontNameString(&info, &len, STBTT_PLATFORM_ID_MICROSOFT, STBTT_MS_EID_UNICODE_BMP,
                                              STBTT_MS_LANG_ENGLISH, 6)) {
    std::string out;
    // The Windows record is UTF-16 big-endian. Only code units below 0x80 are kept; others are
    // dropped, and an odd trailing byte is ignored.
    for (int i = 0; i + 1 < len; i += 2) {
      char16_t u = static_cast<char16_t>((static_cast<unsigned char>(p[i]) << 8) | static_cast<unsigned char>(p[i + 1]));
      if (u < 0x80) out += static_cast<char>(u);
    }
    return out;
  }
  if (const char* p = stbtt_GetFontNameString(&info, &len, STBTT_PLATFORM_ID_MAC, STBTT_MAC_EID_ROMAN,
                                              STBTT_MAC_LANG_ENGLISH, 6)) {
    // The Macintosh Roman record is taken byte for byte. When neither record exists, the name is
    // empty, which never matches the expected names.
    return std::string(p, static_cast<size_t>(len));
  }
  return {};
}

// stbtt_InitFont keeps a pointer into the font data, so bytes must live as long as info is used.
struct Loaded {
  std::string bytes{};
  stbtt_fontinfo info{};
};

// One face, in the order the platform registers one: data, provider, font. A failing step adds
// its line and ends the load.
bool load_face(const std::string& path, std::string_view name, Loaded& out, InterLoad& log) {
  auto fail = [&](std::string line) {
    log.stderr_lines.push_back(line);
    log.degrade_lines.push_back(std::move(line));
    return false;
  };
  auto bytes = bkl_core::fsutil::read_bytes(path);
  // Each failure stage has its own line: an unreadable file, an empty file, and face 0 that
  // stb_truetype cannot locate or initialise. Every failure line goes to both standard error and
  // the degrade log.
  if (!bytes) return fail(fmt::format("[ntv] inter cfdata nil {}", name));
  if (bytes->empty()) return fail(fmt::format("[ntv] inter provider nil {}", name));
  out.bytes = std::move(*bytes);
  const auto* raw = reinterpret_cast<const unsigned char*>(out.bytes.data());
  int offset = stbtt_GetFontOffsetForIndex(raw, 0);
  if (offset < 0 || !stbtt_InitFont(&out.info, raw, offset)) return fail(fmt::format("[ntv] inter cgfont nil {}", name));
  return true;
}

std::once_flag INTER_ONCE;
std::atomic<bool> INTER_OK{false};

}  // namespace

Env fixed_env() { return Env{bkl_sys::fixed_font_provider(), true, std::make_shared<bkl_sys::ImageCache>()}; }

bkl_sys::FontPaths editor_font_paths(ChineseScript script) {
  bkl_sys::FontPaths p = bkl_sys::default_font_paths();
  p.cjk_face_index =
      script == ChineseScript::Traditional ? bkl_core::font_files::CJK_TRADITIONAL : bkl_core::font_files::CJK_SIMPLIFIED;
  return p;
}

bkl_sys::FontPaths system_font_paths(ChineseScript script) {
  bkl_sys::FontPaths p = editor_font_paths(script);
  p.inter_regular = std::string(bkl_core::font_files::DEJAVU_SANS);
  p.inter_semibold = std::string(bkl_core::font_files::DEJAVU_SANS_BOLD);
  return p;
}

InterLoad load_inter_faces(const std::string& regular_path, const std::string& semibold_path) {
  InterLoad out;
  Loaded regular, semibold;
  // The semibold face is not tried when the regular one fails, so at most one failure line is
  // produced.
  if (!load_face(regular_path, INTER_REGULAR, regular, out)) return out;
  if (!load_face(semibold_path, INTER_SEMIBOLD, semibold, out)) return out;
  // Both loaded: they must also answer to the names the editor asks for.
  if (postscript_name(regular.info) == INTER_REGULAR && postscript_name(semibold.info) == INTER_SEMIBOLD) {
    out.ok = true;
    out.stderr_lines.emplace_back("[ntv] inter registered");
  } else {
    out.stderr_lines.emplace_back("[ntv] inter registered but fontWithName miss");
    out.degrade_lines.emplace_back("[ntv] inter registered but fontWithName miss");
  }
  return out;
}

bool ensure_inter_fonts(const bkl_sys::FontPaths& paths) {
  std::call_once(INTER_ONCE, [&] {
    InterLoad r = load_inter_faces(paths.inter_regular, paths.inter_semibold);
    // A failure is always said; the success line is a developer trace.
    for (const std::string& line : r.stderr_lines) {
      // A line counts as a failure when it also appears among the degrade lines. So "inter
      // registered" prints only while tracing is on, and every failure line always prints.
      const bool failure = std::find(r.degrade_lines.begin(), r.degrade_lines.end(), line) != r.degrade_lines.end();
      if (failure || bkl_core::trace::enabled()) bkl_core::trace::err("{}\n", line);
    }
    for (const std::string& line : r.degrade_lines) bkl_core::diag_log::diag_write("degrade", line);
    // The store happens inside call_once, so every later caller sees it after call_once returns,
    // whatever paths that caller passed.
    INTER_OK.store(r.ok);
  });
  return INTER_OK.load();
}

bkl_core::Result<Env> load_env(ChineseScript script) {
  bkl_sys::FontPaths paths = editor_font_paths(script);
  Env env;
  env.inter_ok = ensure_inter_fonts(paths);
  // Only the Inter entries change on fallback. The Chinese face index chosen for the script is
  // kept.
  if (!env.inter_ok) paths = system_font_paths(script);
  // A provider failure returns early from load_env with that error.
  env.fonts = BKL_TRY(bkl_sys::truetype_font_provider(paths));
  env.images = std::make_shared<bkl_sys::ImageCache>();
  return env;
}

bkl_sys::FontSpec ns_font(const FontRequest& req, const Env& env) {
  bkl_sys::FontSpec f;
  f.size = req.size;
  f.weight_index = req.weight;
  f.monospace = req.monospace;
  f.oblique = req.oblique;
  // Monospaced text keeps its own face even when Inter failed.
  f.system = !req.monospace && !env.inter_ok;
  return f;
}

std::string face_name(const bkl_sys::FontSpec& font) {
  if (font.monospace) return "monospaced";
  if (font.system) return "system";
  // Any weight other than 0, including 2 (bold), draws with the semibold face.
  return std::string(font.weight_index == 0 ? INTER_REGULAR : INTER_SEMIBOLD);
}

double system_weight(uint8_t weight_index) {
  switch (weight_index) {
    case 0: return 0.0;
    case 1: return 0.3;
    // Every index from 2 up maps to 0.4.
    default: return 0.4;
  }
}

}  // namespace bkl_platform_mac::ntv::attr
