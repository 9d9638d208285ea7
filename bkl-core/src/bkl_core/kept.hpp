#pragma once
// Text the program could not write where it belongs (a note's own file, the vault's conflicts
// archive) is kept in a file of its own: in "kept" in the configuration root, and where that folder
// refuses it, in the next place that takes it. This module is the one writer of those files. A
// file is made under a free name by an exclusive create and never replaced by another keep; only
// the run that made it writes it again, as the text it keeps goes on. Its name says which note it
// holds, in the note's own script.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_core::kept {

namespace fs = std::filesystem;

// "kept" in the configuration root.
fs::path kept_dir();
// Folders of the user's own, for when "kept" and the vault's archive both refuse text: "kept" in
// the state folder ($XDG_STATE_HOME/brisklet, else ~/.local/state/brisklet), then in the cache
// folder ($XDG_CACHE_HOME/brisklet, else ~/.cache/brisklet).
std::vector<fs::path> own_dirs();

// The start of a kept file's name: the note's title as a file name (letters and digits of every
// script, no separators or characters file systems refuse, at most 40 characters, no leading dot
// nor dash, so that no shell command reads it as options), "note" when nothing is left.
std::string name_stem(std::string_view title);

// Writes the bytes to "<stem>-<secs>.md" in the folder, or "<stem>-<secs>.1.md", ".2", ... when that
// name is taken, readable by the user alone and flushed to disk. The folder is made when missing,
// for the user alone (0700): the names in it are note titles.
[[nodiscard]] Result<fs::path> write_new_in(const fs::path& dir, std::string_view stem, std::string_view bytes,
                                            int64_t unix_secs);

// Where a note's text went.
enum class Place : uint8_t {
  Kept,     // "kept" in the configuration root
  Archive,  // the vault's conflicts archive
  OwnDir,   // a folder of the user's own (`own_dirs`)
};
struct Where {
  fs::path path{};
  Place place{Place::Kept};
};

// Keeps the text of a note titled `title` in a new file: in "kept", else in the conflicts archive
// of `vault` (never making the vault again; an empty path skips it, as for a vault another
// instance holds), else in `own_dirs`. A folder that is gone is made again. With `refused`, the
// folders in it are passed over and each folder that refuses the text is added to it, so that a
// later keep does not trust it again. The first error when nothing takes the text.
[[nodiscard]] Result<Where> keep_text(const fs::path& vault, std::string_view title, std::string_view bytes,
                                      int64_t unix_secs, std::set<fs::path>* refused = nullptr);

// Writes a kept file this run made again with the text as it is now, readable by the user alone
// (0600) whether the file is still there, was removed, or was replaced with a link.
[[nodiscard]] Status rewrite(const fs::path& path, std::string_view bytes);

// Lines for the next start to say on the board: the path of a kept file, or the title of a note
// whose text could not be kept anywhere. `earlier` names a kept file that holds an earlier text of
// the same note: the file that a newer kept file carries on from, or the last one that took the
// text of a note whose newest text is lost. Kept in a hidden list in "kept", else in `own_dirs`,
// else in the configuration root. Paths and titles come back byte for byte, line feeds included.
enum class Told : uint8_t { KeptAt, Lost };
struct NextStartLine {
  Told what{Told::KeptAt};
  std::string text{};
  std::string earlier{};
  bool operator==(const NextStartLine&) const = default;
};
[[nodiscard]] Status tell_next_start(const NextStartLine& line);
// Takes back a line told before (the text reached its note after all).
void untell(const NextStartLine& line);
// Every line told by earlier runs, in order; the lists are removed.
std::vector<NextStartLine> take_told();

}  // namespace bkl_core::kept
