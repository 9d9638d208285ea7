#pragma once
// Conflict copies left by file-syncing services ("Plan.sync-conflict-...md",
// "Plan (conflicted copy ...).md") are merged back into their notes and moved into
// ".brisklet/conflicts", where they are kept for 31 days.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bkl_core/clock.hpp"
#include "bkl_core/datetime.hpp"
#include "bkl_core/result.hpp"

namespace bkl_core::conflicts {

namespace fs = std::filesystem;

constexpr int KEEP_DAYS = 31;

struct ConflictCounts {
  std::size_t merged{0};    // copies merged into a note
  std::size_t archived{0};  // copies moved into the conflicts folder (merged or not)
  bool operator==(const ConflictCounts&) const = default;
};

// An ordinary note file of the vault, known by its path and identifier.
struct MainNote {
  fs::path path{};
  std::string id{};
};

fs::path conflicts_dir(const fs::path& vault);

// Walks the folder as the vault scan does (hidden names and symbolic links skipped, every
// depth, listing order) and sorts ".md" files into main notes (read and parsed for their id;
// unreadable ones skipped) and conflict copies. The main notes are read only when a copy was
// found: without one there is nothing to merge, and the list of main notes stays empty.
[[nodiscard]] Status collect(const fs::path& folder, std::vector<MainNote>& mains, std::vector<fs::path>& copies);

// Moves a file into the conflicts folder as "<%Y%m%d_%H%M%S>_<name>", adding ".1", ".2", ...
// while the name is taken. Each name is taken by the move itself, so a keep at the same moment
// never shares it. Returns the archived path.
[[nodiscard]] Result<fs::path> archive(const fs::path& copy, const fs::path& folder, const datetime::LocalDateTime& now);

// Before a note is written over a file whose header could not be read, the file's bytes are
// kept: the salvaged note holds only its title and body. Does nothing (nullopt) when the file is
// gone or now reads cleanly; otherwise returns where the bytes are kept.
Result<std::optional<fs::path>> keep_salvaged_original(const fs::path& vault, const fs::path& file,
                                                       const datetime::LocalDateTime& now);

// Before an editor's text is written over a file that was changed outside the program while the
// user was typing, the file's bytes as they are now are kept. Does nothing (nullopt) when the
// file is gone; otherwise returns where the bytes are kept.
//
// Both keep the bytes in a file of their own in the vault's conflicts folder (two keeps of one
// note in one second get two names); when that folder refuses them (a linked hidden folder, a
// folder that cannot be written) they go to `kept::kept_dir()` instead, so the note can still be
// written and the caller can tell the user where the other version is.
Result<std::optional<fs::path>> keep_outside_version(const fs::path& vault, const fs::path& file,
                                                     const datetime::LocalDateTime& now);
// The same for bytes already read from the file (by the look before a save, or handed back by the
// save's exchange): kept as they were read, with no second read that another write could change.
Result<fs::path> keep_outside_bytes(const fs::path& vault, const fs::path& file, std::string_view bytes,
                                    const datetime::LocalDateTime& now);

// The temporary files a run of ours left when it was killed before its rename
// ("<stem>.<pid>-<serial>.md.tmp", see `vault::atomic_tmp_path`), in the vault's own folders and
// ".brisklet", once the process that made them is gone. Hidden folders of other programs and
// folders reached through a link (a list folder that is a link included) are not walked. A file whose text the note beside it ("<stem>.md") does
// not hold is kept in the conflicts archive first; the vault's own state files are only
// removed. Links, files of a live process and other programs' files are left alone. Returns
// where kept texts went.
[[nodiscard]] Result<std::vector<fs::path>> clear_left_temporaries(const fs::path& vault,
                                                                   const datetime::LocalDateTime& now);

// Merges and archives every conflict copy of the vault, then deletes archived files 31 days
// old or older. Stops at the first write, archive or purge error.
[[nodiscard]] Result<ConflictCounts> resolve_conflicts(const fs::path& vault, const clock::Clock& now = clock::system_clock());

}  // namespace bkl_core::conflicts
