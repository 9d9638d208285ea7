#pragma once
// Which folder is the vault, and the vault watcher started with a degraded fallback.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bkl_app/ports.hpp"
#include "bkl_core/watch.hpp"

namespace bkl_app::app {

// The first command-line argument, else the vault of app.json, else ~/Documents/Brisklet, else
// the relative folder "Brisklet". Creates nothing.
std::filesystem::path resolve_vault_path_only(std::optional<std::string> first_arg);
// Creates the folder with its parents; the reason text when that fails.
std::pair<std::filesystem::path, std::optional<std::string>> resolve_vault(std::filesystem::path path);

using WatcherPair = std::pair<bkl_core::watch::SignalReceiver, bkl_core::watch::WatcherStop>;
// Starts the watcher, which leaves out the note writes recorded in `own`; on failure reports
// the degraded mode and gives none.
std::optional<WatcherPair> spawn_watcher_degraded(const Ports& ports, const std::filesystem::path& root,
                                                  std::string_view occasion,
                                                  std::shared_ptr<bkl_core::own_writes::OwnWrites> own = nullptr);

}  // namespace bkl_app::app
