#pragma once
// The board state: the interface's in-memory model of one vault. Every note by id with its
// file path, the notes changed in memory and not yet written, and the current list.
//
// Structural changes (notes and lists created, renamed, moved or deleted) reach the disk
// inside the call; field changes only mark the note dirty for the frame's write step. The
// caller holds the board-state lock around every call; nothing here locks.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bkl_core/clock.hpp"
#include "bkl_core/datetime.hpp"
#include "bkl_core/model.hpp"
#include "bkl_core/own_writes.hpp"
#include "bkl_core/result.hpp"
#include "bkl_core/vault.hpp"
#include "bkl_core/watch.hpp"

namespace bkl_ui::state {

namespace fs = std::filesystem;
using bkl_core::Result;
using bkl_core::Status;
using bkl_core::model::Note;

// A list is a sub-folder of the vault root; at most this many besides the inbox.
constexpr size_t MAX_BOARDS = 19;
// The root's image folder: never a list.
constexpr std::string_view ASSETS_DIR = "assets";

// Why a list could not be created or renamed.
struct BoardCreateError {
  enum Kind { TooMany, InvalidName, Exists, Io };
  Kind kind{Io};
  bkl_core::Error error{};  // the file-system error of Io

  // The error's own display text (in Chinese, as the list rules were first written).
  std::string display() const;
  // The same in English, for standard error and the diagnostic log, which are read in English
  // whatever the interface language.
  std::string log_text() const;
  bool operator==(const BoardCreateError&) const = default;
};

// Not empty, no leading ".", at most 40 characters, none of " * / : < > ? \ | and no control
// characters (U+0000-U+001F, U+007F-U+009F).
bool valid_board_name(std::string_view name);

// What the conflict walk and the scan of the whole vault found, read without the board so it
// can be read on a worker and merged on the main thread (BoardState::merge_scan).
struct VaultScan {
  std::vector<bkl_core::vault::ScannedNote> notes{};
  std::vector<bkl_core::vault::ScanProblem> problems{};
};
// The conflict walk, then the scan; fails when the walk fails or the root cannot be listed.
[[nodiscard]] Result<VaultScan> scan_whole_vault(const fs::path& root, const bkl_core::clock::Clock& clock);

// A version of a note file that another program wrote after we last read or wrote the file, and
// that a save of ours was about to replace: it was kept in the conflicts archive first.
struct OutsideKept {
  // Changed by another program while the user edited; or read from a damaged header, whose file
  // as it was had to be kept outside the vault.
  enum class Why { Changed, Damaged };
  std::string id{};
  std::string title{};
  fs::path archived{};  // where its bytes are now
  Why why{Why::Changed};
};

// One note's write, taken from the board so that the disk work can run without it: the bytes,
// where they go, and what the board knew of the file when the write was taken.
struct NoteWrite {
  std::string id{};
  Note note{};  // the note as written
  fs::path vault_root{};
  fs::path rel{};  // the file, relative to the vault
  std::string bytes{};
  std::optional<bkl_core::own_writes::Print> known{};  // the print of the file as last read or written
  bool keep_outside{false};  // the file's own text goes to the archive first (keep_on_write)
  bool salvage{false};       // the note was read from a damaged header (parse_failed)
  bkl_core::clock::Clock clock{};
  std::shared_ptr<bkl_core::own_writes::OwnWrites> own_writes{};
};

// What the disk work of a write did: the outside version it archived (also when the write then
// failed), and how the write went.
struct NoteWriteRun {
  std::optional<fs::path> kept{};  // where a version the user must hear of was kept
  OutsideKept::Why why{OutsideKept::Why::Changed};
  Status status{bkl_core::ok()};
  uint64_t landed_order{0};  // own_writes::next_order once the bytes were in place
};

// The disk work of a write: the look at the file (another program's version kept in the archive,
// a damaged original salvaged), the bytes recorded as our own, the atomic write. Holds the file's
// lock and nothing of the board.
[[nodiscard]] NoteWriteRun run_note_write(const NoteWrite& w);

struct BoardState {
  fs::path vault_root{};
  std::string current_board{};  // "" is the inbox
  std::unordered_map<std::string, Note> notes_by_id{};
  std::unordered_map<std::string, fs::path> paths_by_id{};  // relative to vault_root
  std::unordered_set<std::string> dirty{};
  // Taken for writing (take_dirty) and not written yet: a reload keeps their memory version as
  // it keeps the dirty ones, so a write that fails and is retried later still carries the change.
  std::unordered_set<std::string> unsaved{};
  std::unordered_set<std::string> parse_failed{};
  // What the last successful reload had to leave out (folders and files it could not read or
  // decode); the shell names each one to the user once.
  std::vector<bkl_core::vault::ScanProblem> scan_problems{};
  bool filename_date_prefix{false};
  bkl_core::clock::Clock clock{bkl_core::clock::system_clock()};  // "now" for new notes and stamps
  std::function<std::string()> id_source{bkl_core::model::new_id};  // ids of new notes
  // Counts every change of the notes, their paths or the lists made through this record, so
  // that what is derived from them (the board's rows) is built again only after a change.
  uint64_t generation{0};
  // The bytes of every note file written here, for the watcher to tell them from outside
  // changes; shared with it.
  std::shared_ptr<bkl_core::own_writes::OwnWrites> own_writes{std::make_shared<bkl_core::own_writes::OwnWrites>()};
  // By id, the print of the file bytes the note in memory was last read from or written as. A
  // save finds out by it whether another program changed the file since; a note without one (made
  // in memory only) is written without the look.
  std::unordered_map<std::string, bkl_core::own_writes::Print> disk_prints{};
  // By id, when our last write of the note landed (own_writes::next_order). A version of its
  // file read before that is one the write already replaced: a save looks at the file first and
  // keeps another program's version in the archive, so what such a read found is both kept and
  // gone from the file, and the note keeps the text that is there now.
  std::unordered_map<std::string, uint64_t> landed_orders{};
  // Outside versions kept by saves and not yet told to the user; the shell drains it.
  std::vector<OutsideKept> outside_kept{};
  // Notes whose body a reload or a path change took from an outside change that the open editors
  // have not been shown yet (the shell clears it once it has shown them). Text set over such a
  // body was made without it: the next save keeps the outside version first (keep_on_write).
  std::unordered_set<std::string> outside_unseen{};
  std::unordered_set<std::string> keep_on_write{};
  // Set while only some notes are loaded (the open stickers' own files, read before the whole
  // vault at start-up): a note missing from the maps may still be in the vault. The landing of
  // the whole scan (merge_scan) ends it.
  bool partial{false};
  // What happened while partial that a scan read at the same time may not show: notes deleted,
  // and lists renamed or dissolved (their notes' paths moved: such a scan is read again).
  std::unordered_set<std::string> removed_while_partial{};
  bool lists_moved_while_partial{false};

  // An empty board for the vault (inbox current, prefix flag from the vault's settings); the
  // caller follows it with reload.
  static BoardState create(fs::path vault_root, bkl_core::clock::Clock clock = bkl_core::clock::system_clock());

  // Reading.
  const Note* get(std::string_view id) const;
  // The title field edits the title in place, then calls notify_title_edited.
  Note* get(std::string_view id);
  auto notes() const { return std::views::values(notes_by_id); }
  std::optional<fs::path> path_of(std::string_view id) const;
  // The list of the note: its file's parent folder ("" for the inbox); none for an unknown id.
  std::optional<std::string> board_of(std::string_view id) const;
  // The lists: sub-folders of the root (links to folders count) with valid UTF-8 names not
  // starting with ".", other than the image folder, sorted by bytes.
  [[nodiscard]] Result<std::vector<std::string>> boards() const;
  // The dirty ids, handed to the writer; they stay unsaved until mark_written.
  std::vector<std::string> take_dirty();
  // The writer's word that a note it took reached its file.
  void mark_written(std::string_view id);

  // Field changes: an unknown id does nothing; a changed note is marked dirty.
  void toggle_done(std::string_view id);
  void set_pinned(std::string_view id, bool pinned);
  void set_follow_spaces(std::string_view id, bool follow);
  void set_color(std::string_view id, std::optional<std::string> color);
  // False when the note is not on the board: the text was not taken, and the caller must keep it.
  // A body that ended with a line feed keeps ending with one, and a note read with CR LF line ends
  // keeps them.
  bool set_body(std::string_view id, std::string body);
  void set_due(std::string_view id, std::optional<bkl_core::datetime::LocalDateTime> due);
  void set_repeat(std::string_view id, std::optional<std::string> rule);
  void flip_check(std::string_view id, size_t index);
  void notify_title_edited(std::string_view id);

  // Writing. A note read from a damaged header is sound once written: it leaves parse_failed, as
  // a reload of the file would find (our own writes are not read back). A file that another
  // program changed since we last read or wrote it is kept in the conflicts archive first (see
  // outside_kept), never replaced in silence.
  [[nodiscard]] Status write_note_now(std::string_view id);
  // The same in three steps, for a writer that runs the disk work without the board: the write
  // as the board has it now (none for a note without a file), and after run_note_write succeeded,
  // what the board learns of it (an archived outside version is told also when the write failed).
  // False when the note left that file meanwhile (deleted or moved): the board learns nothing of
  // the file, and the caller removes what it wrote there.
  [[nodiscard]] std::optional<NoteWrite> take_note_write(std::string_view id) const;
  bool note_write_landed(const NoteWrite& w, const NoteWriteRun& run);
  // Writes the dirty notes; stops at the first error, leaving it and the untried ones dirty.
  [[nodiscard]] Status save_dirty();

  // Structural operations, on disk at once.
  // Whether a new note's file is written at once, or the note waits in memory with the other
  // changes (another instance holds the vault).
  enum class NewFile : uint8_t { WriteNow, Wait };
  [[nodiscard]] Result<std::string> create_note_on(std::string_view board, std::string_view text,
                                                   NewFile file = NewFile::WriteNow);
  [[nodiscard]] Result<std::string> create_note(std::string_view text, NewFile file = NewFile::WriteNow);
  [[nodiscard]] Status delete_note(std::string_view id);
  void set_current_board(std::string_view name);
  std::expected<void, BoardCreateError> create_board(std::string_view name);
  std::expected<void, BoardCreateError> rename_board(std::string_view old_name, std::string_view new_name);
  // Dissolves a list into the inbox; the number of files moved to the root.
  [[nodiscard]] Result<size_t> delete_board(std::string_view name);
  // Rebuilds the maps from disk, keeping the notes still dirty or unsaved in memory.
  [[nodiscard]] Status reload();
  // Starts a partial board from notes read from their own files; notes without an identifier
  // or with one already loaded are left to the whole scan.
  void preload(std::vector<bkl_core::vault::ScannedNote> found);
  // Takes a whole scan as reload does. On a partial board every note in memory (read from its
  // own file, made or edited since) keeps its memory version and path, and a note deleted since
  // stays deleted. False, with nothing changed, when lists moved while partial: the scan's
  // paths may be stale, and the caller scans again.
  [[nodiscard]] bool merge_scan(VaultScan scan);
  // Merges the note paths that changed from outside, read by the watcher, keeping the notes
  // still dirty or unsaved in memory. False, with nothing changed, when only a whole reload
  // can place them (a file without an identifier, or with one another file holds).
  bool apply_path_changes(const std::vector<bkl_core::watch::PathChange>& changes);
  // Whether the note's file was read before our last write of it landed (see landed_orders).
  bool read_before_landing(const std::string& id, const bkl_core::vault::ScannedNote& s) const;
  void refresh_filename_opts();
};

}  // namespace bkl_ui::state
