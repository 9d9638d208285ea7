#pragma once
// Image thumbnails for inline images: PNG, JPEG and GIF (first frame) decoded with stb_image and
// scaled so that the longer side is at most the given size; anything else yields none. A cache
// keyed by path and content keeps re-renders from decoding again.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_sys/text/attributes.hpp"

namespace bkl_sys {

enum class ImageFormat : uint8_t { Unknown, Png, Jpeg, Gif };

ImageFormat sniff_image_format(std::string_view bytes);
// Straight RGBA pixels; the point size equals the pixel size.
std::optional<ImageRep> decode_thumbnail(std::string_view bytes, int max_pixel_size = 760);

class ImageCache {
 public:
  // Least recently used thumbnails go once their pixels exceed the budget (the newest stays).
  explicit ImageCache(size_t max_bytes = size_t{48} << 20) : max_bytes_(max_bytes) {}
  // The process's cache (`Services::process()`).
  static ImageCache& shared();

  // The thumbnail of these bytes, decoded at most once per (path, content, size); null when
  // the bytes are not a supported image.
  std::shared_ptr<const ImageRep> thumbnail(std::string_view path, std::string_view bytes, int max_pixel_size = 760);
  size_t decodes() const;
  void clear();

 private:
  struct Entry {
    std::string path;
    uint64_t hash;
    size_t size;
    int max_px;
    std::shared_ptr<const ImageRep> image;
  };
  mutable std::mutex mu_{};
  std::list<Entry> entries_{};  // most recently used first
  size_t max_bytes_;
  size_t bytes_{0};
  size_t decodes_{0};
};

}  // namespace bkl_sys
