#pragma once
// The shell's side of the native editors: the editor host with its hooks (terminate consumer,
// asset writer, copier and loader), the per-frame intake of the editors' events into the board
// and the sticker frames, the flush before quitting, and closing the editors of stickers that
// went away.
#include <optional>
#include <string>
#include <string_view>

#include "bkl_app/app.hpp"
#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_platform_mac/ntv/session/host.hpp"

namespace bkl_gui {
struct GuiContext;
}
namespace bkl_sys {
struct Services;
}

namespace bkl_app::editor_intake {

namespace ntv = bkl_platform_mac::ntv;

inline constexpr float CHROME_ALLOWANCE = 38.0f + 28.0f;
inline constexpr float MIN_STICKER_H = 160.0f;
inline constexpr float DEFAULT_SCREEN_H = 1080.0f;
// Images bigger than this are neither pasted nor drawn.
inline constexpr uint64_t ASSET_MAX_BYTES = 50ull * 1024 * 1024;

// Creates the editor host over the process's text-system services and installs the hooks; the
// sticker windows reach the host through their handles. Main thread, once.
void install(app::App& app, bkl_gui::GuiContext& ctx, bkl_sys::Services& services);

// Applies every queued editor event; the screen height caps how tall a sticker grows. True when
// a body changed (the mirrors then need an update).
bool poll_ntv_events(app::App& app, float screen_h);
// Every editor hands over its text, then the events are applied.
void ntv_flush_and_drain(app::App& app);
// Closes the editor (with a last flush) and forgets the window of every sticker that is no longer
// open; its text arrives as a body change.
void close_departed(app::App& app);
// After a reload: a previewing editor whose text differs from the board's body is shown the new
// body; an editing one keeps the user's text, whose next flush wins.
void refresh_after_reload(app::App& app);

// The height a sticker is given for an editor's wanted text height, in whole points; banner_h
// is the height of the error banner a damaged note's sticker shows, else 0.
float wanted_height(float editor_h, float cap, std::optional<float> manual_h, float banner_h);
// max(0.7 x screen height, 160).
float height_cap(float screen_h);
// The cap for a sticker whose top is at `top`: no lower than the usable area's bottom edge (where
// an area is known), and never under 160.
float height_cap_at(float cap, std::optional<bkl_gui::Rect> area, float top);

// The folder a note's file sits in; none for an unknown note.
std::optional<std::filesystem::path> note_folder(const app::BoardState& b, std::string_view id);

// The editors' hooks. Each is installed once for the process and looks the board up in the cell
// every time it runs, so after a vault switch it works on the new vault's board and folders.
ntv::monitors::AssetWriter make_asset_writer(app::SharedBoardCell cell, bkl_core::clock::Clock local_now);
ntv::monitors::AssetCopier make_asset_copier(app::SharedBoardCell cell);
ntv::attr::AssetLoader make_asset_loader(app::SharedBoardCell cell);
ntv::TerminateConsumer make_terminate_consumer(app::SharedBoardCell cell, Ports ports);

}  // namespace bkl_app::editor_intake
