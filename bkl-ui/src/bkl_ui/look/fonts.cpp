/*
 * Builds the font set for the interface language. Each face is taken from the first candidate file
 * the probe accepts. The faces that were found are then named into the proportional, monospace and
 * bold fallback lists, in order. A face whose files are all unreadable is logged and left out of
 * every list, so a list can end up shorter or empty.
 */
#include "bkl_ui/look/fonts.hpp"
#include "bkl_core/trace.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>

namespace bkl_ui::theme {

namespace {

// Renders the candidate paths for the log as a bracketed, quoted list: paths a and b give ["a",
// "b"], and an empty list gives [].
std::string list_notation(const std::vector<FontFace>& faces) {
  std::string s = "[";
  for (size_t i = 0; i < faces.size(); ++i) {
    if (i) s += ", ";
    s += fmt::format("\"{}\"", faces[i].path);
  }
  return s + "]";
}

}  // namespace

// Linear search that returns the first face with that name, or null. The pointer points into
// faces, so a later push_back can leave it dangling.
const FontFace* FontSet::face(std::string_view name) const {
  for (const auto& f : faces) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Only the exact tag "zh-Hant" picks the Traditional face; "zh-hant" or "en" get the Simplified
// one.
int cjk_face_index(std::string_view lang) {
  return lang == "zh-Hant" ? bkl_core::font_files::CJK_TRADITIONAL : bkl_core::font_files::CJK_SIMPLIFIED;
}

bool font_readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// The accepted candidate is copied with its path, face index and offset, and only its name is
// replaced.
bool put_font(FontSet& set, std::string_view name, const std::vector<FontFace>& candidates, const FontProbe& probe) {
  for (const auto& c : candidates) {
    if (probe(c.path)) {
      FontFace f = c;
      f.name = std::string(name);
      set.faces.push_back(std::move(f));
      return true;
    }
  }
  bkl_core::trace::err("bkl-ui: font candidates exhausted {} ({}), skipping (default fallback)\n", name,
             list_notation(candidates));
  return false;
}

FontSet font_set(std::string_view lang, const FontProbe& probe) {
  FontSet set;
  int cjk_index = cjk_face_index(lang);
  // Each candidate list holds one file here; the braces fill name, path, face index and vertical
  // offset, in that order.
  bool inter = put_font(set, "inter", {{"", std::string(INTER_REGULAR), 0, 0}}, probe);
  bool mono = put_font(set, "mono", {{"", std::string(DEJAVU_MONO), 0, 0}}, probe);
  bool cjk = put_font(set, "cjk", {{"", std::string(NOTO_CJK), cjk_index, 0}}, probe);
  // Inter leads so that Latin text keeps its own face; the Chinese face covers the rest.
  if (inter) set.proportional.push_back("inter");
  if (cjk) set.proportional.push_back("cjk");
  if (mono) set.monospace.push_back("mono");
  if (mono && cjk) {
    // Lowered a little so that Chinese sits on the monospace face's line.
    FontFace cm = *set.face("cjk");
    cm.name = "cjk-mono";
    // A quarter of the size; the regular "cjk" face keeps offset 0.
    cm.y_offset_factor = 0.25f;
    set.faces.push_back(cm);
    set.monospace.push_back("cjk-mono");
  }
  bool bold = put_font(set, "inter-bold", {{"", std::string(INTER_SEMIBOLD), 0, 0}}, probe);
  bool cjk_bold = put_font(set, "cjk-bold", {{"", std::string(NOTO_CJK_BOLD), cjk_index, 0}}, probe);
  if (bold) set.bold.push_back("inter-bold");
  if (cjk_bold) set.bold.push_back("cjk-bold");
  // The regular Chinese face is the bold family's last fallback, used when neither bold file was
  // found.
  if (cjk) set.bold.push_back("cjk");
  return set;
}

}  // namespace bkl_ui::theme
