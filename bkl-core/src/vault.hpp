#pragma once
// The vault on disk: reading every note of it, naming the file of a new note, and replacing a
// file's content so that no reader ever sees it half-written.
#include <filesystem>
#include <string_view>

#include "bkl_core/result.hpp"

namespace bkl_core::vault {

namespace fs = std::filesystem;

// The temporary sibling `atomic_write` uses: the target's extension replaced by "md.tmp"
// ("settings.json" -> "settings.md.tmp", "last-version" -> "last-version.md.tmp").
fs::path atomic_tmp_path(const fs::path& path);

// Writes the bytes to the temporary sibling, flushes it to disk, and renames it over the
// target in one step. The replaced file's permission bits are kept. Returns the error of the
// first step that failed; the target keeps its previous content unless the rename happened.
Status atomic_write(const fs::path& path, std::string_view bytes);

}  // namespace bkl_core::vault
