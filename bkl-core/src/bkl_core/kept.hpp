#pragma once
// Text the program could not write where it belongs (a note's own file, the vault's conflicts
// archive) is kept in a file of its own: in "kept" in the configuration root, and where that folder
// refuses it, in the next place that takes it. This module is the one writer of those files. A
// file is made under a free name by an exclusive create and never replaced by another keep; only
// the run that made it writes it again, as the text it keeps goes on. Its name says which note it
// holds, in the note's own script.
#include <cstdint>
#include <filesystem>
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
// script, no separators or characters file systems refuse, at most 40 characters, no leading dot),
// "note" when nothing is left.
std::string name_stem(std::string_view title);

// Writes the bytes to "<stem>-<secs>.md" in the folder, or "<stem>-<secs>.1.md", ".2", ... when that
// name is taken, readable by the user alone and flushed to disk. The folder is made when missing.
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
// of `vault` (never making the vault again; an empty path skips it), else in `own_dirs`. The
// error of "kept" when nothing takes it.
[[nodiscard]] Result<Where> keep_text(const fs::path& vault, std::string_view title, std::string_view bytes,
                                      int64_t unix_secs);

// Writes a kept file this run made again with the text as it is now.
[[nodiscard]] Status rewrite(const fs::path& path, std::string_view bytes);

// Lines for the next start to say on the board: the path of a kept file, or the title of a note
// whose text could not be kept anywhere. Kept in a hidden list in "kept", else in `own_dirs`, else
// in the configuration root.
enum class Told : uint8_t { KeptAt, Lost };
struct NextStartLine {
  Told what{Told::KeptAt};
  std::string text{};
  bool operator==(const NextStartLine&) const = default;
};
[[nodiscard]] Status tell_next_start(const NextStartLine& line);
// Takes back a line told before (the text reached its note after all).
void untell(const NextStartLine& line);
// Every line told by earlier runs, in order; the lists are removed.
std::vector<NextStartLine> take_told();

}  // namespace bkl_core::kept
