#pragma once
// Where a drag of a borderless window takes hold. Windows follow the sampled screen pointer while
// dragged; the grab point itself is the press, because the sampler runs every 16 ms and right
// after a fast move may still hold where the pointer was before it.
#include <optional>

#include "bkl_gui/ui.hpp"

namespace bkl_ui::look {

struct WindowGrab {
  // The pointer's offset from the window's outer origin.
  bkl_gui::Vec2 offset{};
  // The screen sample taken as used: only a sample that differs from it moves the window.
  bkl_gui::Pos2 last{};
};

// The grab for a drag starting this frame. `fallback_origin` stands for the window's outer origin
// when the viewport has not reported one; `sample` is the screen pointer read now, if any.
WindowGrab window_grab(bkl_gui::Ui& ui, bkl_gui::Pos2 fallback_origin, std::optional<bkl_gui::Pos2> sample);

// Where the window goes as its drag ends this frame: where the button came up on the screen, less
// the pointer's offset from the window. The last moves and the release often come in one frame,
// and the sampler may not have seen the last of them yet; only when the release did not say where
// it was does the sample stand in. None when neither is known, or the window is there already
// (`grab.last` was the last place it was moved for).
std::optional<bkl_gui::Pos2> window_release_target(bkl_gui::Ui& ui, const WindowGrab& grab,
                                                   std::optional<bkl_gui::Pos2> sample);

}  // namespace bkl_ui::look
