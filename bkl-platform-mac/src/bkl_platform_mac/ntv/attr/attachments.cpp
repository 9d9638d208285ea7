/*
 * Builds the editor's inline attachments. Task boxes are drawn at twice their point size by a
 * small signed-distance rasteriser and cached per thread by state and colours. The rule is a tiny
 * premultiplied strip whose layout width follows the container. Images load their bytes through
 * the environment's loader, falling back to the process-wide AssetLoaderCell, and decode into a
 * thumbnail. Their initial bounds are later replaced by image_layout_bounds at layout, and a 150 x
 * 40 placeholder stands in when there is no image.
 */
#include "bkl_platform_mac/ntv/attr/attachments.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "bkl_core/utf8.hpp"
#include "bkl_sys/image.hpp"

namespace bkl_platform_mac::ntv::attr {

using bkl_sys::AttachmentKind;
using bkl_sys::AttachmentPtr;
using bkl_sys::ImageRep;
using bkl_sys::Rect;
using bkl_sys::Rgba;
using bkl_sys::TextAttachment;

namespace {

// [SECTION] A small coverage rasteriser for the task box (pixels, origin at the bottom left)

struct Canvas {
  int w;
  int h;
  std::vector<uint8_t> px;  // premultiplied RGBA, rows from the top

  Canvas(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height * 4, 0) {}

  // Paints colour c (alpha forced opaque) over each pixel with the coverage cov(x, y) at its
  // centre, y measured from the bottom edge.
  template <class Cov>
  void paint(Rgba c, Cov&& cov) {
    // Pixels are stored from the top row down, while coverage is asked at each pixel centre
    // measured from the bottom. For example, with h = 41, row 0 is sampled at y = 40.5.
    for (int row = 0; row < h; ++row) {
      const double y = h - row - 0.5;
      for (int col = 0; col < w; ++col) {
        const double a = std::clamp(cov(col + 0.5, y), 0.0, 1.0);
        if (a <= 0) continue;
        uint8_t* p = &px[(static_cast<size_t>(row) * w + col) * 4];
        const std::array<double, 3> src{c.r * a, c.g * a, c.b * a};
        // This is source-over compositing in premultiplied form. For example, with a = 0.5, red
        // 255 over an empty pixel gives lround(127.5) = 128 in the colour channel and 128 in
        // alpha.
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(src[k] + p[k] * (1 - a)));
        p[3] = static_cast<uint8_t>(std::lround(255 * a + p[3] * (1 - a)));
      }
    }
  }
};

// Signed distance to a rounded rectangle given by its bottom-left corner, size and radius.
double rounded_rect_distance(double px, double py, double x, double y, double w, double h, double r) {
  // The result is negative inside, zero on the edge and positive outside. At the centre of the
  // unchecked box (1.5, 7, 27 x 27, r 7.5): qx = qy = -6, so the result is -6 - 7.5 = -13.5, which
  // is half the side.
  const double cx = x + w / 2, cy = y + h / 2;
  const double qx = std::abs(px - cx) - (w / 2 - r);
  const double qy = std::abs(py - cy) - (h / 2 - r);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - r;
}

double segment_distance(double px, double py, std::array<double, 2> a, std::array<double, 2> b) {
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double len2 = dx * dx + dy * dy;
  // The point is projected onto the segment and the projection is clamped to its ends. A
  // zero-length segment measures to endpoint a.
  double t = len2 > 0 ? ((px - a[0]) * dx + (py - a[1]) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (a[0] + t * dx), py - (a[1] + t * dy));
}

Rgba opaque(Rgba c) { return Rgba{c.r, c.g, c.b, 255}; }

std::shared_ptr<const ImageRep> draw_task_box(bool checked, const NtvTheme& theme) {
  // The canvas is 46 x 41 pixels for 23 x 20.5 points, a scale of 2.
  Canvas cv(46, 41);
  if (!checked) {
    cv.paint(opaque(theme[1]), [](double x, double y) {
      double d = std::abs(rounded_rect_distance(x, y, 1.5, 7, 27, 27, 7.5));
      return 1.5 + 0.5 - d;  // half the 3-pixel line, antialiased over one pixel
    });
  } else {
    // The 0.5 - d term gives full coverage half a pixel inside the edge and none half a pixel
    // outside, which antialiases the fill edge over one pixel.
    cv.paint(opaque(theme[3]), [](double x, double y) { return 0.5 - rounded_rect_distance(x, y, 0, 5.5, 30, 30, 8); });
    cv.paint(opaque(theme[5]), [](double x, double y) {
      // Round caps and joins: the distance to the nearer of the two segments.
      double d = std::min(segment_distance(x, y, {21.67, 25.5}, {12.5, 16.48}),
                          segment_distance(x, y, {12.5, 16.48}, {8.33, 20.5}));
      // The check is a stroke 2.08 pixels wide, with the same one-pixel fade as the box outline.
      return 1.04 + 0.5 - d;
    });
  }
  auto rep = std::make_shared<ImageRep>();
  rep->pixel_width = cv.w;
  rep->pixel_height = cv.h;
  rep->rgba = std::move(cv.px);
  rep->premultiplied = true;
  rep->size = {23, 20.5};
  return rep;
}

// Boxes depend only on the state and three colours; re-renders share them.
std::shared_ptr<const ImageRep> task_box_image(bool checked, const NtvTheme& theme) {
  using Key = std::tuple<bool, uint32_t, uint32_t, uint32_t>;
  auto pack = [](Rgba c) { return (uint32_t{c.r} << 24) | (uint32_t{c.g} << 16) | (uint32_t{c.b} << 8) | c.a; };
  // The cache belongs to each thread, so no lock is needed. It is emptied whenever it holds more
  // than 64 entries and a new key arrives.
  thread_local std::map<Key, std::shared_ptr<const ImageRep>> cache;
  Key k{checked, pack(theme[1]), pack(theme[3]), pack(theme[5])};
  auto it = cache.find(k);
  if (it != cache.end()) return it->second;
  if (cache.size() > 64) cache.clear();
  return cache[k] = draw_task_box(checked, theme);
}

}  // namespace

bool AssetLoaderCell::set(AssetLoader fn) {
  std::lock_guard lock(mu_);
  // The first installed loader is kept. Later calls leave it unchanged and return false.
  if (fn_) return false;
  fn_ = std::make_shared<const AssetLoader>(std::move(fn));
  return true;
}

AssetLoader AssetLoaderCell::get() const {
  std::lock_guard lock(mu_);
  // The function is copied out under the lock, so the caller runs the loader without holding mu_.
  // Before any set, an empty function is returned.
  return fn_ ? *fn_ : AssetLoader{};
}

AssetLoaderCell& asset_loader_cell() {
  static AssetLoaderCell cell;
  return cell;
}

AttachmentPtr task_box_attachment(bool checked, const NtvTheme& theme) {
  auto a = std::make_shared<TextAttachment>();
  a->kind = AttachmentKind::Plain;
  a->class_name = std::string(PLAIN_ATTACHMENT_CLASS);
  a->image = task_box_image(checked, theme);
  // The negative y places the box 5.25 points below the baseline.
  a->bounds = Rect{0, -5.25, 23, 20.5};
  return a;
}

AttachmentPtr rule_attachment(const NtvTheme& theme) {
  auto rep = std::make_shared<ImageRep>();
  rep->pixel_width = 8;
  rep->pixel_height = 2;
  rep->premultiplied = true;
  rep->size = {8, 1};
  const Rgba c = theme[7];
  // Each channel is premultiplied by integer division, truncating. For example, r 200 with a 128
  // becomes 25600 / 255 = 100.
  const std::array<uint8_t, 4> px{static_cast<uint8_t>(c.r * c.a / 255), static_cast<uint8_t>(c.g * c.a / 255),
                                  static_cast<uint8_t>(c.b * c.a / 255), c.a};
  // There are 16 pixels, filling the 8 x 2 pixel image that is shown at 8 x 1 points.
  for (int i = 0; i < 16; ++i) rep->rgba.insert(rep->rgba.end(), px.begin(), px.end());
  auto a = std::make_shared<TextAttachment>();
  a->kind = AttachmentKind::Rule;
  a->class_name = std::string(RULE_ATTACHMENT_CLASS);
  a->image = std::move(rep);
  // The initial width is 0. The real width comes from bounds_for at layout, which gives the
  // container's width.
  a->bounds = Rect{0, -6, 0, 1};
  a->bounds_for = [](const TextAttachment&, const bkl_sys::AttachmentPlacement& p) {
    return Rect{0, -6, p.container_width, 1};
  };
  return a;
}

AttachmentPtr image_attachment(std::string_view path, const std::optional<std::string>& note_id, const Env& env) {
  std::shared_ptr<const ImageRep> image;
  const AssetLoader hook = env.loader ? env.loader : asset_loader_cell().get();
  // Without a note id, a loader, or non-empty bytes, image stays null and the placeholder is used.
  // The shared cache decodes when present; otherwise each call decodes directly.
  if (note_id && hook) {
    std::optional<std::string> bytes = hook(*note_id, path);
    if (bytes && !bytes->empty()) {
      if (env.images) {
        image = env.images->thumbnail(path, *bytes, THUMBNAIL_MAX_PIXELS);
      } else if (auto rep = bkl_sys::decode_thumbnail(*bytes, THUMBNAIL_MAX_PIXELS)) {
        image = std::make_shared<const ImageRep>(std::move(*rep));
      }
    }
  }
  auto a = std::make_shared<TextAttachment>();
  a->kind = AttachmentKind::Image;
  a->class_name = std::string(IMAGE_ATTACHMENT_CLASS);
  a->image = image;
  if (image && image->size.width > 0 && image->size.height > 0) {
    const double w = std::min(image->size.width, IMAGE_MAX_INITIAL_WIDTH);
    // The width is capped at 364 and the aspect ratio is kept. For example, 800 x 600 becomes 364
    // x 273.
    a->bounds = Rect{0, 0, w, image->size.height * w / image->size.width};
  } else {
    a->bounds = Rect{0, 0, PLACEHOLDER_SIZE.width, PLACEHOLDER_SIZE.height};
  }
  a->bounds_for = image_layout_bounds;
  return a;
}

Rect image_layout_bounds(const TextAttachment& a, const bkl_sys::AttachmentPlacement& p) {
  if (!a.image || a.image->size.width <= 0 || a.image->size.height <= 0) {
    return Rect{0, 0, PLACEHOLDER_SIZE.width, PLACEHOLDER_SIZE.height};
  }
  const double w = a.image->size.width, h = a.image->size.height;
  // For example, a 500 x 250 image in a 300-point container gets width min(500, 284) = 284 and
  // height 142. In a 30-point container, the width floor of 40 gives 40 x 20.
  const double width = std::min(w, std::max(p.container_width - 16, 40.0));
  return Rect{0, 0, width, h * width / w};
}

std::string placeholder_caption(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A path ending in '/' yields an empty caption. A name over 22 UTF-8 characters keeps its first
  // 22 and gains "…", so it is 23 characters long.
  if (bkl_core::utf8::count_chars(name) <= CAPTION_MAX_CHARS) return std::string(name);
  std::string out;
  size_t i = 0;
  for (size_t n = 0; n < CAPTION_MAX_CHARS && i < name.size(); ++n) bkl_core::utf8::append(out, bkl_core::utf8::next(name, i));
  return out + "\u2026";
}

}  // namespace bkl_platform_mac::ntv::attr
