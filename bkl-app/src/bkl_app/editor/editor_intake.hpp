#pragma once
// The shell's side of the native editors: the editor host with its hooks (terminate consumer,
// asset writer, copier and loader), the per-frame intake of the editors' events into the board
// and the sticker frames, the flush before quitting, and closing the editors of stickers that
// went away.
#include <optional>
#include <string>
#include <string_view>

#include "bkl_app/app.hpp"
#include "bkl_core/write_pipeline.hpp"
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

// The last error of each failed write, with its system code.
using WriteErrors = std::shared_ptr<std::map<std::string, bkl_core::Error>>;
// The note writer of a vault's pipeline: writes the note from the board and records it as our
// own write; a failure's error is kept in `errors` under the note's id.
bkl_core::write_pipeline::NoteWriter make_note_writer(app::Board board, WriteErrors errors);
// The folder a note's file sits in; none for an unknown note.
std::optional<std::filesystem::path> note_folder(const app::BoardState& b, std::string_view id);

ntv::monitors::AssetWriter make_asset_writer(app::Board board, bkl_core::clock::Clock local_now);
ntv::monitors::AssetCopier make_asset_copier(app::Board board);
ntv::attr::AssetLoader make_asset_loader(app::Board board);
ntv::TerminateConsumer make_terminate_consumer(app::Board board, Ports ports,
                                               std::shared_ptr<write_worker::WriteWorker> writes = nullptr);
// Points the editors' process-wide hooks (the terminate flush, image paste, copy and load) at
// the open vault's board; again after every switch.
void wire_vault(app::App& app);

}  // namespace bkl_app::editor_intake
