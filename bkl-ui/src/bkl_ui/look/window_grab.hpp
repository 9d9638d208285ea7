#pragma once
// Where a drag of a borderless window takes hold, and where the window goes. Windows follow the
// pointer on the screen as its own events place it; the sampler, which runs every 16 ms and right
// after a fast move may still hold where the pointer was before it, stands in only where the
// events do not say. The grab point itself is the press.
#include <optional>

#include "bkl_gui/ui.hpp"

namespace bkl_ui::look {

struct WindowGrab {
  // The pointer's offset from the window's outer origin.
  bkl_gui::Vec2 offset{};
  // The screen place taken as used: only a place that differs from it moves the window.
  bkl_gui::Pos2 last{};
};

// Where the pointer is on the screen as this frame knows it: where its latest event put it, or the
// sampler's reading `sample` where that event did not say.
std::optional<bkl_gui::Pos2> screen_pointer(bkl_gui::Ui& ui, std::optional<bkl_gui::Pos2> sample);

// The grab for a drag starting this frame. `fallback_origin` stands for the window's outer origin
// when the viewport has not reported one; `sample` is the screen pointer read now, if any.
WindowGrab window_grab(bkl_gui::Ui& ui, bkl_gui::Pos2 fallback_origin, std::optional<bkl_gui::Pos2> sample);

// Where the window goes as its drag ends this frame: where the button came up on the screen, less
// the pointer's offset from the window. The last moves and the release often come in one frame,
// and a frame after them may find the pointer gone on. None when that place is not known, or the
// window is there already (`grab.last` was the last place it was moved for).
// `pointer` is screen_pointer's answer, for a release that did not say.
std::optional<bkl_gui::Pos2> window_release_target(bkl_gui::Ui& ui, const WindowGrab& grab,
                                                   std::optional<bkl_gui::Pos2> pointer);

}  // namespace bkl_ui::look
