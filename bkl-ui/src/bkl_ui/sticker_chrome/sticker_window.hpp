#pragma once
// An open sticker as the shell keeps it, and the native window options it is registered with.
#include <optional>
#include <string>
#include <string_view>

#include "bkl_gui/geometry.hpp"
#include "bkl_gui/viewport.hpp"

namespace bkl_ui::sticker_window {

inline constexpr std::string_view TITLE_PREFIX = "bkl-sticky-";
inline constexpr bkl_gui::Vec2 NEW_SIZE{380, 320};
inline constexpr bkl_gui::Vec2 MIN_SIZE{180, 160};

struct StickerFrame {
  std::string id{};
  std::optional<std::string> color{};
  std::optional<float> manual_h{};
  bkl_gui::Pos2 pos{};
  bkl_gui::Vec2 size{NEW_SIZE};
  bool operator==(const StickerFrame&) const = default;
};

// "bkl-sticky-" + id: the window's identity for the toolkit and for the window system.
std::string id_title(std::string_view id);
// Borderless, transparent, kept out of the taskbar; the level is always given so that a sticker
// that stops being topmost goes back to the normal level.
bkl_gui::ViewportOptions builder(const StickerFrame& frame, bool topmost);

}  // namespace bkl_ui::sticker_window
