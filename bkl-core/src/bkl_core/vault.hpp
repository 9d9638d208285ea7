#pragma once
// The vault on disk: reading every note of it, naming the file of a new note, and replacing a
// file's content so that no reader ever sees it half-written.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/model.hpp"
#include "bkl_core/own_writes.hpp"
#include "bkl_core/result.hpp"

namespace bkl_core::vault {

namespace fs = std::filesystem;

// One note found by the scan.
struct ScannedNote {
  model::Note note{};
  fs::path rel_path{};  // relative to the vault root, "/" between components
  bool lenient{false};  // the header was damaged and the note salvaged
  own_writes::Print disk{};  // size and hash of the bytes read: the version this note came from
  // When the bytes were read, against our own writes (own_writes::next_order, taken before the
  // read); 0 when not known, taken as read after every write.
  uint64_t read_order{0};
};

// Something below the vault root that the scan could not take: the rest of the vault loads
// without it, and the caller names it to the user.
struct ScanProblem {
  enum class Kind : uint8_t {
    FolderUnreadable,  // a folder that could not be listed
    FileUnreadable,    // a note file that could not be read
    NotText,           // a note file that is not UTF-8 text (UTF-16, NUL bytes, other encodings)
    NameNotText,       // a note file whose name is not UTF-8
  };
  Kind kind{Kind::FileUnreadable};
  std::string rel_path{};  // relative to the vault root; bytes that are not UTF-8 shown as U+FFFD
  std::string reason{};    // the system's error text, or what the bytes are
  bool operator==(const ScanProblem&) const = default;
};

// True for the names file-syncing services give the losing side of a conflict.
bool is_conflict_copy(std::string_view name);
// A note file: at least 3 bytes, ends in ".md" (lower case) and is no conflict copy.
bool is_note_file(std::string_view name);

// Reads every note below the root. Dot names and symbolic links are skipped, sub-folders
// searched at any depth. A note without an identifier, or whose identifier an earlier file
// in path order already carries, gets the substitute derived from its path, so identifiers
// in the result are unique. Fails only when the root itself cannot be listed: a sub-folder or a
// file that cannot be read or decoded is left out and described in `problems` (when given).
[[nodiscard]] Result<std::vector<ScannedNote>> scan_vault(const fs::path& root,
                                                         std::vector<ScanProblem>* problems = nullptr);
// The recursive worker of `scan_vault`: appends the notes below `dir`, with paths relative
// to `root`, in the order the file system lists them. Fails when `dir` cannot be listed.
[[nodiscard]] Status scan_dir(const fs::path& root, const fs::path& dir, std::vector<ScannedNote>& out,
                              std::vector<ScanProblem>* problems = nullptr);
// What the bytes of a note file are when they are not UTF-8 text: "UTF-16 text", "NUL bytes"
// or "not UTF-8 text"; none for text the scan takes.
std::optional<std::string> undecodable_reason(std::string_view bytes);
// The substitute identifier of a relative path at a given attempt: "p" and 12 hex digits of
// the 64-bit FNV-1a hash of the path (continued with U+001F and the attempt number from 1 on).
std::string path_id(std::string_view rel_path, unsigned attempt);
// The note one path below the root holds, read by the scan's rules (no hidden or non-UTF-8
// part, no link on the way, a note file name); none when the path holds no note now. The
// identifier is the file's own, empty when it has none: only a whole scan can give substitutes.
std::optional<ScannedNote> read_note_at(const fs::path& root, std::string_view rel);

// The file-name stem made from a note's title: at most 40 kept characters, "未命名" when none
// is left. The stem never starts with "." and never holds a conflict-copy marker, so the file
// is always found again by the scan.
std::string sanitize_title(const model::Note& note);
// The same stem made from any text, empty when nothing of it is left.
std::string name_stem_of(std::string_view text);
// Whether new note files carry the creation date and the note's identifier in their names.
enum class DatePrefix : uint8_t { No, Yes };
// The file name of a new note: "Stem.md", or with the date prefix "YYYY-MM-DD_Stem.id.md".
std::string note_filename(const model::Note& note, int32_t year, uint32_t month, uint32_t day, DatePrefix date_prefix);

// A fresh temporary sibling for one write: the target's name with its extension replaced by a
// number unique to this process and call, then "md.tmp" ("Plan.md" -> "Plan.4711-3.md.tmp",
// "last-version" -> "last-version.4711-4.md.tmp"). The name never reads as a note and fits in
// one file name.
fs::path atomic_tmp_path(const fs::path& path);
// What one of `atomic_tmp_path`'s names tells: the process that made it and the stem of its
// target's name ("Plan.4711-3.md.tmp": 4711 and "Plan"); none for any other name.
struct TmpName {
  pid_t pid{0};
  std::string stem{};
};
std::optional<TmpName> read_tmp_name(std::string_view name);

// Failures a test makes the steps of `atomic_write` and `atomic_replace` meet, as an errno (0: the
// step runs as usual). The paths they open are met on real machines but rarely on a test's: a
// file system without Unix permissions or without the exchange (FAT through FUSE, a network
// share), a full descriptor table or an I/O error just after the exchange.
struct WriteFaults {
  std::atomic<int> set_mode{0};   // copying the replaced file's permission bits
  std::atomic<int> exchange{0};   // the exchange with the file at the path
  std::atomic<int> read_back{0};  // reading the version the exchange took out of place
  // A slow disk or network share: the read-back takes this long before it answers or fails.
  std::atomic<int> read_back_delay_ms{0};
  // Called with the swapped-out file's name once it has been read, as if another program that
  // opened it before the exchange wrote to it now.
  std::atomic<void (*)(const fs::path&)> after_read{nullptr};
};
WriteFaults& write_faults();

// Writes the bytes to a temporary sibling of its own (created exclusively, so two writers never
// share one), flushes it to disk, and renames it over the target in one step. The replaced
// file's permission bits are kept where the file system keeps any (one that does not, such as
// FAT through FUSE, still saves). Returns the error of the first step that failed; the target
// keeps its previous content unless the rename happened, and a failed write leaves no temporary.
[[nodiscard]] Status atomic_write(const fs::path& path, std::string_view bytes);
// `atomic_write` for a file that must be new: the temporary file is moved to the target only
// where nothing is there (EEXIST otherwise, the temporary removed), so a file that appeared after
// the caller chose the name is never replaced. The step `fsutil::at_free_name` takes names with.
[[nodiscard]] Status atomic_write_new(const fs::path& path, std::string_view bytes);
// `atomic_write` for a file that another program may write at the same time (a sync tool, an
// editor): the rename exchanges the two files, so what stood at the path at the very moment of
// the rename is read back and handed over, and a version renamed into place after the caller's
// last look is never replaced unseen. None when no regular file stood there, or when the file
// system cannot exchange and a plain rename was used. A version the exchange took out of place
// but that cannot be read is put back at the path and the call fails with the read's error: what
// was not read is never written over. Bytes that were not read are never unlinked: a version
// another program renamed in while ours stood at the path, brought out by the swap back, stays
// under the temporary name (the error says where), and a swapped-out file written to after it was
// read is read again, so what is handed over is what it held last.
[[nodiscard]] Result<std::optional<std::string>> atomic_replace(const fs::path& path, std::string_view bytes);

// The vault's own folder ".brisklet", or a folder in it (`sub`, one plain name), created when
// missing. A symbolic link at either place leads out of the vault (a synced or copied vault can
// carry one): it is refused with ELOOP, and nothing of ours is ever written through it.
[[nodiscard]] Result<fs::path> hidden_dir(const fs::path& root, std::string_view sub = {});
// The first of ".brisklet" and ".brisklet/conflicts" that is a symbolic link, as a path relative
// to the root; none when neither is.
std::optional<std::string> linked_hidden_dir(const fs::path& root);

// Held while a file is read and written again as one step (a conflict merge, a save that first
// looks at what is on disk), so that two threads of this process never interleave on one file.
// Never hold two at once: unrelated paths may share a lock.
[[nodiscard]] std::unique_lock<std::mutex> lock_file(const fs::path& path);

}  // namespace bkl_core::vault
