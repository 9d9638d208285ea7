#pragma once
// The start-up road to the first sticker: the layout's notes are read from their own files
// (their paths remembered in the configuration root at the last run), the stickers show them, and the
// whole vault (conflict walk and scan) is read on a worker and merged when it lands. Until then
// the board is partial, and nothing that concludes from a note's absence runs: reminders, the
// mirrors, the watcher's reloads, the vault's health poll and the closing of stickers whose
// notes are gone wait for the landing.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bkl_app/app.hpp"
#include "bkl_core/layout.hpp"
#include "bkl_core/result.hpp"
#include "bkl_core/vault.hpp"

namespace bkl_app::startup_scan {

namespace fs = std::filesystem;

// The file of the open stickers' note paths, one "id<TAB>relative path" line per sticker. It is
// this machine's own knowledge, so it lives in the configuration root, named by the vault's path,
// and never travels with the vault.
fs::path paths_file(const fs::path& config_root, const fs::path& vault_root);
// The remembered paths; a missing or unreadable file is none.
std::map<std::string, std::string> read_paths(const fs::path& file);
// Writes them through a temporary sibling; an id or path holding a tab or a line break is left
// out (its sticker waits for the whole scan next time).
[[nodiscard]] bkl_core::Status write_paths(const fs::path& file, const std::map<std::string, std::string>& paths);

// The notes of `ids` read from their remembered paths by the scan's rules; a path that holds
// no note now, or a note with another identifier, is left to the whole scan.
std::vector<bkl_core::vault::ScannedNote> read_remembered(const fs::path& root, const std::vector<std::string>& ids,
                                                          const std::map<std::string, std::string>& paths);

// Makes the board partial with the open stickers' notes and starts the whole scan on a worker
// (through the ports' spawn). Without a worker the scan runs here, as before.
void start(app::App& app);

// Whether the whole scan is still to land: the board holds only some notes.
bool pending(const app::OpenVault& vault);

// Merges a landed scan (frame start, main thread): the board becomes whole, the stickers of
// notes that are gone close, the welcome note is made on an empty vault, the problems are
// named and the open stickers' paths are remembered. A scan that a list move made stale is
// read again. Nothing when no scan has landed.
void step_landing(app::App& app);

}  // namespace bkl_app::startup_scan
