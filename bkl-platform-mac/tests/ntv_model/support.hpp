#pragma once
// Test support: readable failure output for the model's records, and the attribute runs the
// renderer produces for a list of blocks (the four custom attributes only, merged as the run
// reader merges them).
#include <ostream>
#include <string>
#include <vector>

#include "bkl_core/utf8.hpp"
#include "bkl_platform_mac/ntv/model/blocks.hpp"
#include "bkl_platform_mac/ntv/model/sites.hpp"
#include "bkl_platform_mac/ntv/model/tokens.hpp"

namespace bkl_platform_mac::ntv::model {

inline void PrintTo(const NtvPara& p, std::ostream* os) { *os << debug_text(p); }
inline void PrintTo(const NtvSeg& s, std::ostream* os) {
  *os << "'" << bkl_core::utf8::from_utf16(s.text) << "'" << (s.marker ? " mk" : "") << " sz=" << s.size
      << " w=" << int(s.weight) << (s.monospace ? " mono" : "") << (s.oblique ? " obl" : "")
      << " md=" << tokens::sem_token(s.style).value_or("-") << (s.strike_shown ? " strike" : "")
      << " bg=" << int(s.background) << " role=" << int(s.colour_role);
}
inline void PrintTo(const NtvBlock& b, std::ostream* os) {
  *os << debug_text(b.para) << " [";
  for (const NtvSeg& s : b.spans) PrintTo(s, os), *os << "; ";
  *os << "]";
}
inline void PrintTo(const NtvSite& s, std::ostream* os) {
  *os << "(" << s.start << "," << s.end << ") ";
  PrintTo(s.block, os);
}

namespace test {

inline std::u16string u16(std::string_view s) { return bkl_core::utf8::to_utf16(s); }

// The runs the text view holds after rendering `doc`.
inline std::vector<NtvRun> render_runs(const std::vector<NtvBlock>& doc) {
  std::vector<NtvRun> units;
  std::string prev_token;
  for (size_t i = 0; i < doc.size(); ++i) {
    const NtvBlock& b = doc[i];
    std::string token = tokens::para_token(b.para);
    // The line feed between two blocks belongs to the block above it.
    if (i > 0) units.push_back({u"\n", prev_token, {}, {}, {}});
    const auto* img = b.para.as<NtvPara::Image>();
    for (const NtvSeg& s : b.spans) {
      if (s.text.empty()) continue;
      NtvRun r{s.text, token, tokens::sem_token(s.style), {}, {}};
      if (s.marker) r.marker = tokens::marker_token(b.para);
      if (img) r.img = tokens::img_value(img->alt, img->path);
      units.push_back(std::move(r));
    }
    prev_token = token;
  }
  std::vector<NtvRun> runs;
  for (NtvRun& u : units) {
    if (!runs.empty()) {
      NtvRun& last = runs.back();
      bool same = last.para == u.para && last.md == u.md && last.marker == u.marker &&
                  (last.para != "img" || last.img == u.img);
      if (same) {
        last.text += u.text;
        continue;
      }
    }
    runs.push_back(std::move(u));
  }
  return runs;
}

// Adjacent segments that look the same are merged: rendering and reading back may cut text
// into segments differently without changing what it shows or means.
inline std::vector<NtvBlock> merged(std::vector<NtvBlock> doc) {
  for (NtvBlock& b : doc) {
    std::vector<NtvSeg> out;
    for (NtvSeg& s : b.spans) {
      if (!out.empty()) {
        NtvSeg probe = out.back();
        probe.text = s.text;
        if (probe == s && !s.marker) {
          out.back().text += s.text;
          continue;
        }
      }
      out.push_back(std::move(s));
    }
    b.spans = std::move(out);
  }
  return doc;
}

}  // namespace test

}  // namespace bkl_platform_mac::ntv::model
