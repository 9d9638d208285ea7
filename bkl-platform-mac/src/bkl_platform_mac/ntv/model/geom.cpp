#include "geom.hpp"

#include <limits>

#include "tokens.hpp"

namespace bkl_platform_mac::ntv::model::geom {

namespace {
bool is_list_token(std::optional<std::string_view> t) {
  return t && (*t == "bullet" || *t == "ck-0" || *t == "ck-1" || t->starts_with("ol-"));
}
}  // namespace

bool enter_continue_marker_needed(char16_t typed, std::optional<std::string_view> token_at_unit,
                                  std::optional<std::string_view> typing_token, bool has_next, char16_t next) {
  if (typed != u'\n') return false;
  if (!is_list_token(token_at_unit) && !is_list_token(typing_token)) return false;
  return !has_next || next == u'\n';
}

NtvPara continued_para(std::optional<std::string_view> token_at_unit, std::optional<std::string_view> typing_token) {
  NtvPara para = tokens::para_from_token(typing_token ? typing_token : token_at_unit);
  if (const auto* o = para.as<NtvPara::Ordered>(); o && o->number < std::numeric_limits<uint64_t>::max()) {
    para.v = NtvPara::Ordered{o->number + 1};
  }
  return para;
}

}  // namespace bkl_platform_mac::ntv::model::geom
