#include "geom.hpp"

#include <algorithm>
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

size_t map_through_change(std::u16string_view before, std::u16string_view after, size_t at) {
  at = std::min(at, before.size());
  const size_t most = std::min(before.size(), after.size());
  size_t start = 0;
  while (start < most && before[start] == after[start]) ++start;
  size_t end = 0;
  while (end < most - start && before[before.size() - 1 - end] == after[after.size() - 1 - end]) ++end;
  // A place inside a surrogate pair is no place: the pair is unchanged or changed whole.
  const auto low = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
  while (start > 0 && start < after.size() && low(after[start])) --start;
  while (end > 0 && low(after[after.size() - end])) --end;
  if (at <= start) return at;
  if (at >= before.size() - end) return after.size() - (before.size() - at);
  // Changed on both sides (a line put in front and another after): the caret's own words, found
  // once in the new text, still say where it is; shorter and shorter pieces of them are tried.
  const auto once = [&](std::u16string_view piece) -> std::optional<size_t> {
    const size_t p = after.find(piece);
    if (piece.empty() || p == std::u16string_view::npos || after.find(piece, p + 1) != std::u16string_view::npos) {
      return std::nullopt;
    }
    return p;
  };
  for (size_t n = 32; n >= 2; n /= 2) {
    const std::u16string_view left = before.substr(at - std::min(at, n), std::min(at, n));
    const std::u16string_view right = before.substr(at, n);
    if (auto p = once(std::u16string(left) + std::u16string(right))) return *p + left.size();
    if (auto p = once(left)) return *p + left.size();
    if (auto p = once(right)) return *p;
  }
  return after.size() - end;
}

}  // namespace bkl_platform_mac::ntv::model::geom
