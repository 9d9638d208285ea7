#include "bkl_gui/id.hpp"

namespace bkl_gui {
namespace {

// FNV-1a over the bytes, finished with a 64-bit mixer so that nearby texts spread well.
uint64_t hash_bytes(uint64_t seed, std::string_view s) {
  uint64_t h = seed ^ 0xcbf29ce484222325ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x == 0 ? 1 : x;  // 0 is the null id
}

}  // namespace

Id Id::of(std::string_view literal) { return Id{mix(hash_bytes(0, literal))}; }

Id Id::make(std::string_view literal, std::string_view salt) { return of(literal).with(salt); }

Id Id::make(std::string_view literal, uint64_t salt) { return of(literal).with(salt); }

Id Id::with(std::string_view salt) const {
  // The length keeps ("ab","c") and ("a","bc") apart.
  return Id{mix(hash_bytes(value * 31 + salt.size(), salt))};
}

Id Id::with(uint64_t salt) const { return Id{mix(value ^ mix(salt + 0x9e3779b97f4a7c15ULL))}; }

ViewportId viewport_id_for_title(std::string_view title) { return Id::make("viewport", title); }

}  // namespace bkl_gui
