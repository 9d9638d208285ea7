#pragma once
// The editor's inline objects: task boxes, the rule line across the text container, and images
// of image lines (thumbnails read through the application's asset loader, or a framed caption
// when the image is missing or unreadable).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_platform_mac/ntv/theme.hpp"
#include "bkl_sys/text/attributes.hpp"

namespace bkl_platform_mac::ntv::attr {

inline constexpr std::string_view RULE_ATTACHMENT_CLASS = "BklRuleAttachment";
inline constexpr std::string_view IMAGE_ATTACHMENT_CLASS = "BklImageAttachment";
inline constexpr std::string_view PLAIN_ATTACHMENT_CLASS = "NSTextAttachment";

inline constexpr int THUMBNAIL_MAX_PIXELS = 760;
inline constexpr double IMAGE_MAX_INITIAL_WIDTH = 364;
inline constexpr bkl_sys::Size PLACEHOLDER_SIZE{150, 40};
inline constexpr size_t CAPTION_MAX_CHARS = 22;

// A hook cell set at most once: the first installation wins, later ones are dropped.
class AssetLoaderCell {
 public:
  // True when this call installed the hook.
  bool set(AssetLoader fn);
  AssetLoader get() const;

 private:
  mutable std::mutex mu_{};
  std::shared_ptr<const AssetLoader> fn_{};
};

// The process's loader cell; the application shell installs its loader at start-up.
AssetLoaderCell& asset_loader_cell();
inline bool set_asset_loader(AssetLoader fn) { return asset_loader_cell().set(std::move(fn)); }

// The drawn box of a task marker (46 x 41 pixels shown at 23 x 20.5 points, 5.25 below the
// baseline): a stroked box in colour 1, or a box filled in colour 3 with a check in colour 5.
bkl_sys::AttachmentPtr task_box_attachment(bool checked, const NtvTheme& theme);
// A line of colour 7, one point high, 6 points below the baseline and as wide as the container.
bkl_sys::AttachmentPtr rule_attachment(const NtvTheme& theme);
// The image of an image line, loaded for the note through env.loader (the process's loader when
// that is empty) and decoded through env.images; a placeholder (no image, 150 x 40) when anything
// fails.
bkl_sys::AttachmentPtr image_attachment(std::string_view path, const std::optional<std::string>& note_id,
                                        const Env& env);

// Layout bounds of an image attachment: no wider than the container less 16 points (never below
// 40), never enlarged; 150 x 40 without an image.
bkl_sys::Rect image_layout_bounds(const bkl_sys::TextAttachment& a, const bkl_sys::AttachmentPlacement& p);
// The caption of a missing image: the last path component, cut to 22 characters and "…".
std::string placeholder_caption(std::string_view path);

}  // namespace bkl_platform_mac::ntv::attr
