#pragma once
// Folds what a window's draw depends on into one number, field by field: a draw key. Two keys
// that differ say the window would look different; equal keys say nothing changed that shows.
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bkl_app::draw_mix {

struct Mix {
  uint64_t h{0x9e3779b97f4a7c15ull};
  void word(uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
  }
  void text(std::string_view s) {
    word(std::hash<std::string_view>{}(s));
    word(s.size());
  }
  void opt_text(const std::optional<std::string>& s) {
    word(s.has_value());
    if (s) text(*s);
  }
  void opt_int(std::optional<int64_t> v) {
    word(v.has_value());
    if (v) word(uint64_t(*v));
  }
  void real(float f) {
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    word(v);
  }
};

}  // namespace bkl_app::draw_mix
