#pragma once
// The application object: a composition of parts, each with its own state and job. The members
// keep the names the rest of the shell uses (`board`, `frames`, `remind_at`, ...) inside the part
// that owns them.
//
// The parts: OpenVault (board, write pipeline, watcher, lock, health, reminders, layout);
// Stickers (open frames and their shared cells); Timers; Background (history commits,
// snapshots, reminder state); WindowFlags (quick capture, settings, first frame); BoardHandles
// (the cells shared with the board window).
#include <array>
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bkl_app/cells.hpp"
#include "bkl_app/chrome/chrome_cells.hpp"
#include "bkl_app/ports.hpp"
#include "bkl_app/reminders/projection.hpp"
#include "bkl_app/stickers/sticker_motion.hpp"
#include "bkl_app/update/update.hpp"
#include "bkl_app/vault/board_cell.hpp"
#include "bkl_app/vault/unsaved_keeper.hpp"
#include "bkl_app/vault/write_retry.hpp"
#include "bkl_gui/id.hpp"
#include "bkl_core/datetime.hpp"
#include "bkl_sys/system/platform.hpp"
#include "bkl_core/layout.hpp"
#include "bkl_core/remind.hpp"
#include "bkl_core/settings.hpp"
#include "bkl_core/single.hpp"
#include "bkl_core/watch.hpp"
#include "bkl_core/write_pipeline.hpp"
#include "bkl_app/stickers/layout_writer.hpp"
#include "bkl_app/vault/write_worker.hpp"
#include "bkl_ui/state/ext.hpp"
#include "bkl_ui/board/board_handles.hpp"
#include "bkl_ui/board/edge_board.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/state/state.hpp"
#include "bkl_ui/sticker_chrome/sticker_handles.hpp"
#include "bkl_ui/sticker_chrome/sticker_labels.hpp"
#include "bkl_ui/sticker_chrome/sticker_window.hpp"

namespace bkl_gui {
struct GuiContext;
}
namespace bkl_ui::sticker_ntv {
struct NtvBridge;
}
namespace bkl_app::sni {
struct StatusItem;
}

namespace bkl_app::app {

namespace fs = std::filesystem;
using bkl_ui::state::BoardState;
using bkl_ui::sticker_window::StickerFrame;
using Pipeline = bkl_core::write_pipeline::WritePipeline<>;

// The running version; the what's-new note and the about section read it.
inline constexpr std::string_view VERSION = "0.3.0";

// The cells shared with the board window.
using BoardHandles = bkl_ui::board_window::BoardHandles;

// Everything that belongs to one notes folder while it is open: opened by one call
// (vault/open_vault.hpp), handed to the application whole, and replaced whole by a switch, so
// nothing of one vault outlives it into the next.
struct OpenVault {
  fs::path root{};
  Board board{};
  // The note writer; it writes into the board the application's board cell holds.
  Shared<Pipeline> pipeline{};
  // The frame's note writes run on this thread (the synchronous flushes use the pipeline's writer).
  std::shared_ptr<write_worker::WriteWorker> writes{};
  // Text that cannot reach its note, kept in a file of its own meanwhile (one per note).
  std::shared_ptr<unsaved_keeper::UnsavedKeeper> keeper{};
  // When each note waiting to be written was last handed to the keeper (main thread only).
  std::map<std::string, Instant, std::less<>> kept_at{};
  // The layout and the stickers' paths are written on this thread (none: on the caller's, in tests).
  std::shared_ptr<layout_writer::LayoutWriter> layout_writer{};
  WriteRetry write_retry{};
  FailureLines failure_lines{};
  // The last error of each failed write, with its system code (main thread only).
  std::shared_ptr<std::map<std::string, bkl_core::Error>> write_errors{
      std::make_shared<std::map<std::string, bkl_core::Error>>()};
  bkl_ui::state::VaultHealth vault_health{};
  std::optional<bkl_core::single::VaultLock> vault_lock{};
  // Another instance holds the folder now at the vault's path (it was replaced under us): this
  // one writes nothing there any more, and its changes stay in memory.
  bool lock_elsewhere{false};
  // When the lock was last tried while another instance held it.
  std::optional<Instant> lock_retry_at{};
  std::optional<bkl_core::watch::SignalReceiver> watcher_rx{};
  std::optional<bkl_core::watch::WatcherStop> watcher_stop{};
  fs::path reminders_path{};
  bkl_core::remind::ReminderEngine reminders{};
  bkl_core::layout::LayoutStore layout{};
  // Folders and files left out of the board that the user was already told about.
  std::set<std::string> scan_reported{};
  // Notes whose typed text was kept outside the vault and the user told so.
  std::set<std::string> kept_told{};
  // The whole scan read on a worker at start-up, handed over when it lands; none when no scan
  // is on its way.
  Shared<std::optional<bkl_core::Result<bkl_ui::state::VaultScan>>> scan_landing{};
  // The vault's own schedule: reminder polls, the daily snapshot, the health check.
  std::optional<Instant> remind_at{};
  std::optional<Instant> snapshot_at{};
  std::optional<Instant> health_at{};
  // Notes were written since the last history commit, and when that commit was made.
  bool git_pending{false};
  std::optional<bkl_core::datetime::LocalDateTime> last_commit{};
  // Reminders fired since reminders.json was last saved.
  bool reminders_state_dirty{false};
  // The toast that said which notes came due while notifications are off, and their titles: the
  // failed notifications of those notes leave it on the board.
  std::string due_toast{};
  std::vector<std::string> due_toast_titles{};
};

struct Stickers {
  std::vector<StickerFrame> frames{};
  // The screens the frames were last brought onto; a change brings unreachable ones back.
  std::vector<bkl_sys::system::ScreenGeom> screens_seen{};
  // A sticker the user just made (new-note hotkey, the board's "+"): its editor takes the
  // keyboard once it is attached, so typing right after goes into the new note.
  std::optional<std::string> type_into{};
  std::optional<Instant> type_into_since{};
  std::optional<Instant> type_into_attached{};
  // It has had the keyboard; while what is typed after it is held for it, the keyboard is asked
  // back when the window manager passes it to another sticker.
  bool type_into_focused{false};
  std::optional<Instant> type_into_asked{};
  bool layout_dirty{false};
  // The layout file did not read whole: it stays as it is (no save on the way out) until a
  // sticker changes, so the records it could not read are not dropped in silence.
  bool layout_damaged{false};
  // Notes whose failed editor the user was told about ("<id>:kept" or "<id>:lost").
  std::set<std::string> failed_told{};
  // Stickers kept open after another program removed their note's file under the user's typing;
  // each closes once the user leaves it.
  std::set<std::string> file_removed{};
  // When each sticker's editor last sent typed text.
  std::map<std::string, Instant> typed_at{};
  std::deque<std::pair<std::string, Instant>> front_queue{};
  Shared<std::set<std::string>> fresh{};
  Shared<std::map<std::string, bkl_ui::state::EphemeralNote>> ephemerals{};
  Shared<float> opacity{};
  SharedFlag pause_pins{};
  bool stickers_hidden{false};
  bool hidden_applied{false};
  size_t hidden_count{0};
  // The on-top level last given to each sticker window, so it is sent only on a change.
  std::map<std::string, bool> topmost_sent{};
  // A digest of what each sticker showed when last asked to paint, so a change from outside
  // (a reload, a command) repaints it without repainting idle stickers.
  std::map<std::string, size_t> shown_digest{};
  // What each sticker window's draw depends on this frame (none while busy): the repaint ticker
  // repaints an idle sticker only when this changed.
  std::unordered_map<bkl_gui::ViewportId, std::optional<uint64_t>> draw_keys{};
  // A key holds the wall clock's minute (a due text shows): the keys change at the next minute.
  bool keys_follow_minute{false};
  // By sticker, a stamp of the board state its note's body was last hashed in, and the digest.
  std::unordered_map<std::string, std::pair<uint64_t, uint64_t>> body_digests{};
  // The stickers' texts in the language they were built for.
  std::shared_ptr<const bkl_ui::sticker_chrome::StickerLabels> labels{};
  std::string labels_lang{};
  // Unix milliseconds of the first sticker paint (0 before it); start-up is measured by it.
  std::shared_ptr<std::atomic<int64_t>> first_paint_ms{std::make_shared<std::atomic<int64_t>>(0)};
  sticker_motion::StickerMotion motion{};
  // The cells every sticker pass is handed; fresh, ephemerals, the unfocused opacity and the
  // command queue are the ones above.
  bkl_ui::sticker_chrome::StickerHandles handles{};
};

// The application's own schedule (the vault's is in OpenVault).
struct Timers {
  std::optional<Instant> update_examined_at{};
  std::optional<Instant> next_update_check{};
  std::optional<Instant> tray_at{};
  // A frame came while the status menu's refresh gate was shut: a refresh is owed when it opens.
  bool tray_owed{false};
};

// What the status menu was last built from: the lists (the inbox "" first), the language, the
// current list's index among them, the pause-pins and notifications-blocked flags.
struct TraySnap {
  std::vector<std::string> lists{};
  std::string lang{};
  size_t current{0};
  bool pins_paused{false};
  bool notifications_blocked{false};
  bool operator==(const TraySnap&) const = default;
};

// Work that runs on threads of its own and reports through flags.
struct Background {
  SharedFlag git_busy{};
  SharedFlag snapshot_busy{};
  // What the history commits and snapshots left out and already named.
  Shared<std::set<std::string>> unreadable_told{make_shared_cell<std::set<std::string>>()};
};

struct WindowFlags {
  bool quick_open{false};
  bool settings_open{false};
  // Set while the application was switched to the regular policy for the quick-capture window.
  bool quick_promoted{false};
  // The frame loop asks for the keyboard for each opened window until it has it or 1.5 s passed.
  bool quick_focus_done{false};
  std::optional<Instant> quick_focus_since{};
  bool settings_promoted{false};
  std::optional<Instant> settings_focus_since{};
  bool edge_open{false};
  bool menus_installed{false};
};

struct App {
  Ports ports{};
  // The system interface for the window services; none in tests without a desktop.
  bkl_sys::system::Platform* sys{nullptr};
  bkl_ui::ext::SharedExtQueue ext{};
  bkl_ui::state::SharedCmdQueue cmds{};
  Shared<std::string> lang{};
  BoardHandles handles{};
  OpenVault vault{};
  // The open vault's board, for the note writer and the editors' hooks, which outlive a switch.
  SharedBoardCell board_cell{make_board_cell()};
  Stickers stickers{};
  Timers timers{};
  Background background{};
  WindowFlags windows{};
  projection::Mirrors mirrors{};
  update::UpdateFlow update{};
  ChromeCells chrome{};
  // The edge panel that holds the board window; BKL_EDGE_FORCE keeps it open.
  bkl_ui::edge_board::Edge edge{};
  bool edge_forced{false};
  // The board window's draw key when it was last asked to draw for a change of it.
  std::optional<uint64_t> board_drawn_key{};
  // Live copies of the boolean settings the loop reads.
  bool git_history{true};
  bool check_updates{true};
  bool noshare_on{true};
  std::array<bool, 5> hotkey_flags{};
  std::optional<std::string> hide_hotkey_text{};
  std::optional<std::string> quick_hotkey_text{};
  // The status item (kept for the run) and the snapshot its menu was built from.
  std::shared_ptr<sni::StatusItem> tray{};
  std::optional<TraySnap> tray_snap{};
  // The cheat-sheet lines the settings window's Shortcuts section shows.
  Shared<std::vector<std::string>> hotkey_lines{make_shared_cell<std::vector<std::string>>()};
  uint64_t started_ms{0};
  // The reminder-toast test hook (BKL_DUE_TOAST): every open sticker keeps showing a reminder toast.
  bool due_toast_probe{false};
  // The native editors' host record; none until the window loop runs.
  std::shared_ptr<bkl_ui::sticker_ntv::NtvBridge> ntv{};
  // A reload happened: the open editors are compared with the board once the events are in.
  bool ntv_refresh_due{false};
  // The toolkit of the running loop (its memory and clock); none in tests without one.
  bkl_gui::GuiContext* gui{nullptr};
  // Work other threads hand to the main thread; run at the next frame.
  Shared<std::vector<std::function<void()>>> main_tasks{make_shared_cell<std::vector<std::function<void()>>>()};

  bkl_ui::i18n::I18n i18n() const;
};

// What start-up hands to the application object: the vault path resolved once, the reason it
// is unreachable (if so) and the lock taken on it.
struct AppInit {
  fs::path vault{};
  std::optional<std::string> unreachable{};
  std::optional<bkl_core::single::VaultLock> lock{};
  std::array<bool, 5> hotkey_flags{};
  // The whole vault is read on a worker after the open stickers' own notes (the running
  // program); without it the board is loaded whole before create returns.
  bool scan_on_worker{false};
};

// Builds the application object: loads the board, settings, layout and reminder state, creates
// the welcome note on an empty reachable vault and reopens the stored stickers.
std::unique_ptr<App> create(AppInit init, Ports ports, bkl_ui::ext::SharedExtQueue ext);

// A new note with the first-steps text, made only on a whole, reachable, empty board; its id.
std::optional<std::string> welcome_note(App& app, const std::array<bool, 5>& hotkey_flags);
// Opens a sticker for the note at the next cascade place, unless one is open already.
void place_new_frame(App& app, const std::string& id);

// Points the sticker passes' handles at the application's own cells.
void wire_sticker_handles(App& app);

// The first free cascade position for a new sticker among the open frames.
bkl_gui::Pos2 next_cascade_pos(const std::vector<StickerFrame>& frames);
// The place of a new sticker: the free cascade slot in the usable area of the screen the pointer
// is on, or next_cascade_pos without a window system.
bkl_gui::Pos2 new_sticker_pos(App& app);
// Brings back onto a screen every sticker whose title row is on none, when the screens changed
// (the first frame included); stickers that can be reached keep their places.
void keep_stickers_reachable(Stickers& stickers, bkl_sys::system::Platform* sys);

}  // namespace bkl_app::app
