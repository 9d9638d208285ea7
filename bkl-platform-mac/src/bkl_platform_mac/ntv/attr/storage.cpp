/*
 * Reads the custom attributes back out of the editor's attributed string and rebuilds blocks from
 * them. read_runs merges the string's attribute runs into runs keyed only by the custom tokens,
 * and storage_blocks passes those runs through runs_to_sites and site_blocks. The other functions
 * report the storage length, install the text-change observer and set a view's layer background.
 */
#include "bkl_core/trace.hpp"
#include "bkl_platform_mac/ntv/attr/storage.hpp"

#include <cstdio>

#include "bkl_platform_mac/ntv/model/tokens.hpp"

namespace bkl_platform_mac::ntv::attr {

namespace tokens = model::tokens;
using bkl_sys::Attributes;

std::optional<std::string> read_attr(std::string_view name, size_t index, const bkl_sys::AttributedString& s) {
  // An index past the end returns none before attributes_at is reached.
  if (index >= s.length()) return std::nullopt;
  return s.attributes_at(index).get_string(name);
}

std::vector<model::NtvRun> read_runs(const bkl_sys::AttributedString& s) {
  std::vector<model::NtvRun> out;
  // The string's runs are maximal for all attributes together; neighbours that differ only in
  // standard attributes (a font, a colour) join into one run here.
  for (size_t k = 0; k < s.run_count(); ++k) {
    const Attributes& a = s.run_attributes(k);
    const bkl_sys::Range run = s.run_range(k);
    model::NtvRun r;
    r.para = a.get_string(tokens::ATTR_PARA);
    r.md = a.get_string(tokens::ATTR_MD);
    r.marker = a.get_string(tokens::ATTR_MARKER);
    // The image value is read only for runs whose para token is "img", so an image attribute on
    // any other run neither is stored nor splits runs.
    if (r.para == "img") r.img = a.get_string(tokens::ATTR_IMG);
    r.src = a.get_string(tokens::ATTR_SRC);
    // The piece points straight into the string's UTF-16 buffer; it is copied into a run before
    // this function returns.
    std::u16string_view piece(s.string().data() + run.location, run.length);
    if (!out.empty()) {
      model::NtvRun& last = out.back();
      // A run that differs from the last one only in font or colour is appended to it. Any
      // difference in the five keys, including src, starts a new run.
      if (last.para == r.para && last.md == r.md && last.marker == r.marker && last.img == r.img && last.src == r.src) {
        last.text += piece;
        continue;
      }
    }
    r.text = std::u16string(piece);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<model::NtvBlock> storage_blocks(const bkl_sys::TextStorage& storage) {
  return model::sites::site_blocks(model::sites::runs_to_sites(read_runs(storage.attributed())));
}

size_t storage_len_of(const bkl_sys::TextView& view) { return view.storage().length(); }

uint64_t observe_text_did_change(bkl_sys::NotificationCenter& center,
                                 std::function<void(const bkl_sys::Notification&)> fn) {
  // A null sender asks for the notification from every object; the returned token goes back to the
  // caller.
  uint64_t token = center.add_observer(std::string(bkl_sys::TEXT_DID_CHANGE), nullptr, std::move(fn));
  bkl_core::trace::print_c("[ntv] didChange observer installed (edge-driven dirty armed)\n");
  return token;
}

void set_layer_bg(bkl_sys::View& view, bkl_sys::Rgba color) {
  // The layer is switched on here because layer_set_background_color leaves views without one
  // untouched.
  view.wants_layer = true;
  view.layer_background = color;
}

void layer_set_background_color(bkl_sys::View& view, std::optional<bkl_sys::Rgba> color) {
  if (!view.wants_layer) return;
  view.layer_background = color;
}

}  // namespace bkl_platform_mac::ntv::attr
