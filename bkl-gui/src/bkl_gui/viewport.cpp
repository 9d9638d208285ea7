/*
 * Works out the commands that move a live window from one registration of options to the next. It
 * also decides whether a registered position may be applied now.
 */
#include "bkl_gui/viewport.hpp"

namespace bkl_gui {

std::vector<ViewportCommand> diff(const ViewportOptions& prev, const ViewportOptions& next) {
  std::vector<ViewportCommand> out;
  // An option counts as changed only when set in next and either unset before or different.
  auto changed = [](const auto& p, const auto& n) { return n && (!p || *p != *n); };
  // The title is compared even when empty, so clearing it sends a Title command.
  if (next.title != prev.title) out.emplace_back(cmd::Title{next.title});
  // Transparency recreates the window, so it goes first and the rest applies to the new one.
  if (changed(prev.transparent, next.transparent)) out.emplace_back(cmd::Transparent{*next.transparent});
  if (changed(prev.decorations, next.decorations)) out.emplace_back(cmd::Decorations{*next.decorations});
  if (changed(prev.taskbar, next.taskbar)) out.emplace_back(cmd::Taskbar{*next.taskbar});
  if (changed(prev.resizable, next.resizable)) out.emplace_back(cmd::Resizable{*next.resizable});
  if (changed(prev.min_inner_size, next.min_inner_size)) out.emplace_back(cmd::MinInnerSize{*next.min_inner_size});
  if (changed(prev.inner_size, next.inner_size)) out.emplace_back(cmd::InnerSize{*next.inner_size});
  if (changed(prev.position, next.position)) out.emplace_back(cmd::OuterPosition{*next.position});
  if (changed(prev.window_level, next.window_level)) out.emplace_back(cmd::Level{*next.window_level});
  if (changed(prev.visible, next.visible)) out.emplace_back(cmd::Visible{*next.visible});
  return out;
}

bool registered_position_applies(bool dragging, std::optional<Instant> last_position_command, Instant now) {
  if (dragging) return false;
  // When no position command has been sent, the registration applies. Otherwise it waits out the
  // grace, and applies at exactly 300 ms.
  return !last_position_command || now - *last_position_command >= POSITION_COMMAND_GRACE;
}

}  // namespace bkl_gui
