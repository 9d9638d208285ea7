#pragma once
// Screenshots as the end-to-end tests read them: a PNG's pixels, three bytes each.
#include <stb_image.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace bkl_e2e {

struct Image {
  int w{0}, h{0};
  std::vector<unsigned char> rgb;
  std::array<int, 3> at(int x, int y) const {
    size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  // Whether the pixel is exactly the colour 0xRRGGBB.
  bool is(int x, int y, uint32_t hex) const {
    auto c = at(x, y);
    return uint32_t(c[0]) == (hex >> 16 & 0xff) && uint32_t(c[1]) == (hex >> 8 & 0xff) && uint32_t(c[2]) == (hex & 0xff);
  }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

inline std::optional<Image> load(const std::filesystem::path& png) {
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(png.c_str(), &w, &h, &n, 3);
  if (!data) return std::nullopt;
  Image im{w, h, std::vector<unsigned char>(data, data + size_t(w) * size_t(h) * 3)};
  stbi_image_free(data);
  return im;
}

}  // namespace bkl_e2e
