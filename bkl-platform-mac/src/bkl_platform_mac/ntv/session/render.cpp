/*
 * Thin readers over the attribute layer: sites come from the storage's attribute runs, and tokens
 * from a named attribute at a position or from a set of typing attributes.
 */
#include "bkl_platform_mac/ntv/session/render.hpp"

namespace bkl_platform_mac::ntv::session::render {

std::vector<model::NtvSite> storage_sites(const bkl_sys::TextStorage& storage) {
  return model::sites::runs_to_sites(attr::read_runs(storage.attributed()));
}

std::optional<std::string> para_token_at(const bkl_sys::TextStorage& storage, size_t index) {
  return attr::read_attr(ATTR_PARA, index, storage.attributed());
}

std::optional<std::string> typing_token(const bkl_sys::Attributes& attrs, std::string_view key) {
  return attrs.get_string(key);
}

// The view borrows the optional's string, so it is valid only while that optional lives.
std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  if (s) return std::string_view(*s);
  return std::nullopt;
}

}  // namespace bkl_platform_mac::ntv::session::render
