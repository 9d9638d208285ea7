#include "bkl_ui/look/window_grab.hpp"

#include "bkl_gui/context.hpp"

namespace bkl_ui::look {

using namespace bkl_gui;

std::optional<Pos2> screen_pointer(Ui& ui, std::optional<Pos2> sample) {
  const auto& at = ui.input().pointer.screen_pos;
  return at ? at : sample;
}

WindowGrab window_grab(Ui& ui, Pos2 fallback_origin, std::optional<Pos2> sample) {
  const auto info = ui.ctx().viewport_info(ui.viewport_id());
  const Pos2 window = info.outer_rect ? info.outer_rect->min : fallback_origin;
  const Pos2 content = info.inner_rect ? info.inner_rect->min : window;
  const auto press = ui.input().pointer.press_origin;
  const Pos2 pointer = press ? content + press->to_vec2() : sample.value_or(fallback_origin);
  // An old sample read now counts as used, so it cannot throw the window back to where the
  // pointer was; the first fresh one moves it.
  return WindowGrab{pointer - window, sample.value_or(pointer)};
}

std::optional<Pos2> window_release_target(Ui& ui, const WindowGrab& grab, std::optional<Pos2> pointer) {
  const auto& up = ui.input().pointer.release_screen_pos;
  const std::optional<Pos2> at = up ? up : pointer;
  if (!at || *at == grab.last) return std::nullopt;
  return *at - grab.offset;
}

}  // namespace bkl_ui::look
