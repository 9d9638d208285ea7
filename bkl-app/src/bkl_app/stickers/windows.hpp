#pragma once
// Window showing: every visible window is registered anew in every frame and found by its title;
// a window a frame does not register is closed by the toolkit.
#include <map>
#include <string>
#include <vector>

#include "bkl_app/app.hpp"
#include "bkl_ui/sticker_chrome/sticker_labels.hpp"

namespace bkl_gui {
struct GuiContext;
struct Ui;
}  // namespace bkl_gui

namespace bkl_app::windows {

// What a sticker's paint callback owns: shared handles and plain values, never the App.
struct StickerPaint {
  std::string id{};
  app::Board board{};
  bkl_ui::sticker_chrome::StickerHandles handles{};
  std::shared_ptr<const bkl_ui::sticker_chrome::StickerLabels> labels{};
  app::StickerFrame frame{};
  bool os_live_resize{false};
  std::shared_ptr<std::atomic<int64_t>> first_paint_ms{};
};

// The on-top rule: not paused, and pinned or fresh or ephemeral.
bool sticker_topmost(bool paused, bool pinned, bool fresh_or_ephemeral);
// The on-top value of every open sticker, in frame order.
std::vector<std::pair<std::string, bool>> topmost_of_frames(app::App& app);
// The options each open sticker is registered with this frame, in frame order.
std::vector<bkl_gui::ViewportOptions> sticker_options(app::App& app);

// Window services applied before registration (hide/show bookkeeping).
void apply_window_services(app::App& app);
// New sticker windows made in one frame at most; the others follow in the next frames.
inline constexpr size_t OPEN_PER_FRAME = 4;
// Registers every window of this frame (every sticker made before, and up to OPEN_PER_FRAME new
// ones); fills each registered sticker's draw key.
void register_windows(app::App& app, bkl_gui::GuiContext& ctx);
// The theme and language every window is drawn in, as one number.
uint64_t look(app::App& app);

// One sticker window's paint: the sticker pass over the paint's handles.
void sticker_paint(bkl_gui::Ui& ui, const StickerPaint& paint);

}  // namespace bkl_app::windows
