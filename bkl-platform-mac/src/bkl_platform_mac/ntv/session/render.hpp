#pragma once
// The few readings of the text view's attributes the session's repairs and commands need, on top
// of the attribute layer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_platform_mac/ntv/attr/render.hpp"
#include "bkl_platform_mac/ntv/attr/storage.hpp"
#include "bkl_platform_mac/ntv/model/sites.hpp"
#include "bkl_platform_mac/ntv/model/tokens.hpp"
#include "bkl_sys/text/text_storage.hpp"

namespace bkl_platform_mac::ntv::session::render {

inline constexpr std::string_view ATTR_PARA = model::tokens::ATTR_PARA;
inline constexpr std::string_view ATTR_STYLE = model::tokens::ATTR_MD;

// The blocks of the storage with their ranges.
std::vector<model::NtvSite> storage_sites(const bkl_sys::TextStorage& storage);
// The paragraph token at a position; none past the end or when absent.
std::optional<std::string> para_token_at(const bkl_sys::TextStorage& storage, size_t index);
// A string attribute of a set of typing attributes.
std::optional<std::string> typing_token(const bkl_sys::Attributes& attrs, std::string_view key);
std::optional<std::string_view> view_of(const std::optional<std::string>& s);

}  // namespace bkl_platform_mac::ntv::session::render
