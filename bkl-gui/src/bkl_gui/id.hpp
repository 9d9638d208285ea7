#pragma once
// Widget and window identities: a 64-bit hash of a literal text and a salt (usually a note id).
#include <cstdint>
#include <functional>
#include <string_view>

namespace bkl_gui {

struct Id {
  uint64_t value{0};

  // The id of a literal text alone ("tf-focus").
  static Id of(std::string_view literal);
  // The id of a literal text and a salt ("due-draft" + note id); differs from of(literal + salt).
  static Id make(std::string_view literal, std::string_view salt);
  static Id make(std::string_view literal, uint64_t salt);
  // A child id below this one ("tbtn" then a button's name).
  Id with(std::string_view salt) const;
  Id with(uint64_t salt) const;

  constexpr bool is_null() const { return value == 0; }
  constexpr auto operator<=>(const Id&) const = default;
};

// A native window's identity: the id of its title ("bkl" for the hidden root window).
using ViewportId = Id;
ViewportId viewport_id_for_title(std::string_view title);
inline constexpr std::string_view ROOT_TITLE = "bkl";

}  // namespace bkl_gui

template <>
struct std::hash<bkl_gui::Id> {
  size_t operator()(const bkl_gui::Id& id) const noexcept { return size_t(id.value); }
};
