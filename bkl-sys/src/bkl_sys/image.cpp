/*
 * Decodes PNG, JPEG and GIF bytes into RGBA thumbnails and caches them by path and content.
 * decode_thumbnail checks the leading signature, reads only the header to refuse oversized images
 * before any pixels are allocated, then decodes and scales down with stb when the longer side is
 * over the limit. ImageCache::thumbnail searches a most-recent-first list under a mutex, decodes
 * with the mutex released, then inserts at the front and evicts from the back by pixel-byte
 * budget. A failed decode is cached as a null image, so the same bytes are not decoded again.
 */
#include "bkl_sys/image.hpp"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>

namespace bkl_sys {

namespace {

// Refuse images whose pixels alone would need more than this (a decompression bomb).
constexpr int64_t MAX_PIXELS = 64LL * 1024 * 1024;

// 64-bit FNV-1a over every byte; different bytes can share a hash, so the cache also compares path
// and length.
uint64_t fnv1a(std::string_view bytes) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace

// Only the leading signature bytes are checked; whether the rest decodes is left to stb.
ImageFormat sniff_image_format(std::string_view b) {
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
      static_cast<unsigned char>(b[2]) == 0xFF) {
    return ImageFormat::Jpeg;
  }
  if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return ImageFormat::Gif;
  return ImageFormat::Unknown;
}

std::optional<ImageRep> decode_thumbnail(std::string_view bytes, int max_pixel_size) {
  // stb takes the length as int, so larger inputs are refused rather than truncated.
  if (sniff_image_format(bytes) == ImageFormat::Unknown || bytes.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  // Reads the header only, so the dimensions are known before any pixel memory is allocated.
  if (!stbi_info_from_memory(data, len, &w, &h, &comp) || w <= 0 || h <= 0) return std::nullopt;
  // Example: 8192x8192 is exactly 67,108,864 pixels and passes; 8193x8192 is refused.
  if (static_cast<int64_t>(w) * h > MAX_PIXELS) return std::nullopt;
  // Asking for 4 channels makes stb return RGBA whatever the file holds; comp still reports the
  // file's own channel count.
  stbi_uc* px = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
  if (!px) return std::nullopt;
  ImageRep rep;
  const int longer = std::max(w, h);
  // A non-positive max_pixel_size keeps the full size. Example: 1520x380 with a maximum of 760
  // gives f = 0.5 and a 760x190 thumbnail.
  if (max_pixel_size > 0 && longer > max_pixel_size) {
    const double f = static_cast<double>(max_pixel_size) / longer;
    // The floor of 1 keeps a thin image from losing a side: 10000x5 at 760 rounds the height to 0,
    // stored as 1.
    const int tw = std::max(1, static_cast<int>(std::lround(w * f)));
    const int th = std::max(1, static_cast<int>(std::lround(h * f)));
    rep.rgba.resize(static_cast<size_t>(tw) * th * 4);
    stbir_resize_uint8(px, w, h, 0, rep.rgba.data(), tw, th, 0, 4);
    w = tw;
    h = th;
  } else {
    rep.rgba.assign(px, px + static_cast<size_t>(w) * h * 4);
  }
  // The stb buffer is released on both paths, after its pixels were resized or copied.
  stbi_image_free(px);
  rep.pixel_width = w;
  rep.pixel_height = h;
  rep.size = Size{static_cast<double>(w), static_cast<double>(h)};
  return rep;
}

std::shared_ptr<const ImageRep> ImageCache::thumbnail(std::string_view path, std::string_view bytes, int max_pixel_size) {
  const uint64_t hash = fnv1a(bytes);
  {
    std::lock_guard lock(mu_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      // A hit needs all four fields to match, so the same image asked for at another size is a
      // separate entry.
      if (it->path == path && it->hash == hash && it->size == bytes.size() && it->max_px == max_pixel_size) {
        // Moving the hit to the front marks it most recently used, so eviction from the back
        // reaches it last.
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().image;
      }
    }
  }
  // Decode outside the lock; two threads racing on one image both decode, which is harmless.
  std::shared_ptr<const ImageRep> image;
  // A null image is stored as well, so unsupported bytes are remembered as unsupported.
  if (auto rep = decode_thumbnail(bytes, max_pixel_size)) image = std::make_shared<const ImageRep>(std::move(*rep));
  std::lock_guard lock(mu_);
  // Counts each decode, including both decodes of two threads racing on one image; each of them
  // also pushes its own entry.
  ++decodes_;
  entries_.push_front(Entry{std::string(path), hash, bytes.size(), max_pixel_size, image});
  bytes_ += image ? image->rgba.size() : 0;
  // The size check keeps the newest entry even when it alone is over budget; null images weigh
  // nothing toward bytes_.
  while (bytes_ > max_bytes_ && entries_.size() > 1) {
    bytes_ -= entries_.back().image ? entries_.back().image->rgba.size() : 0;
    entries_.pop_back();
  }
  return image;
}

size_t ImageCache::decodes() const {
  std::lock_guard lock(mu_);
  return decodes_;
}

void ImageCache::clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
  bytes_ = 0;
}

}  // namespace bkl_sys
