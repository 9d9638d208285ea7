#pragma once
// Which opacity a sticker gets each frame, and which sticker's editor owns the keyboard (with two
// seconds of grace after its window loses focus).
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_gui/context.hpp"

namespace bkl_ui::sticker_fade {

// The sticker whose native editor is editing.
struct EditOwner {
  std::mutex mu{};
  std::optional<std::string> id{};
};
using EditOwnerCell = std::shared_ptr<EditOwner>;

// The latest edit focus: note id and GUI-clock time in seconds.
struct EditFocus {
  std::mutex mu{};
  std::optional<std::pair<std::string, double>> focus{};
};
using EditFocusCell = std::shared_ptr<EditFocus>;

// The cells the fade reads; the sticker pass's shared handles hold the same ones.
struct FadeCells {
  EditOwnerCell edit_owner{std::make_shared<EditOwner>()};
  EditFocusCell edit_focus{std::make_shared<EditFocus>()};
};

struct FadeInput {
  float unfocused_alpha{1.0f};
  bool recent{false};         // the latest edit focus is this note and at most 3 s old
  bool native{false};         // the editor reported an interaction at most 3 s ago
  bool title_focused{false};
  bool fresh{false};
  bool sheet_open{false};
};

// Seconds after the window loses focus before an editing sticker may fade.
inline constexpr double RESIGN_GRACE_SECS = 2.0;

void edit_focus_on(const EditOwnerCell& owner, const EditFocusCell& focus, std::string_view id, double time);
void edit_blur_if_owner(const EditOwnerCell& owner, std::string_view id);
void resign_pending_clear(bkl_gui::GuiContext& ctx, std::string_view id);

// The opacity of the sticker `id` for this frame; reads the current window's focus events.
float gate(bkl_gui::GuiContext& ctx, const FadeCells& cells, std::string_view id, const FadeInput& in, double now);

// The debug state text: recent, editing, title focused, sheet open, opacity and the latest edit
// focus ("none", or id "@" its age with one decimal "s"), joined by "|".
std::string debug_state(const FadeInput& in, bool editing, float opacity, std::string_view sel);
// The standard-error line for a changed debug state.
std::string debug_line(std::string_view id, std::string_view change, const FadeInput& in, bool editing,
                       float opacity, std::string_view sel);
// True when the state text's fifth "|" field is a number of at least 1.
bool was_full(std::string_view state);
// "init", "promote", "demote" or "hold" for a change of debug state text.
std::string_view change_label(const std::optional<std::string>& old_state, std::string_view new_state);

// The opacity a sticker is drawn with. Where no compositor runs (the window does not really show
// per-pixel alpha, `ViewportInfo::transparent`), translucent paint would land on black, so the
// sticker is drawn opaque while its fade is still computed; said once per run.
float shown_opacity(float fade, bool window_transparent);

}  // namespace bkl_ui::sticker_fade
