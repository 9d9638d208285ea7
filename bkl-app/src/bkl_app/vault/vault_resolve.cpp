/*
 * Chooses which folder is the vault, makes sure it exists as a directory, and starts its watcher.
 * resolve_vault_path_only gives a path without touching the disk; resolve_vault then creates it,
 * or returns the reason text; spawn_watcher_degraded reports a failed start instead of failing the
 * caller.
 */
#include "bkl_app/vault/vault_resolve.hpp"

#include <fmt/core.h>

#include <cstdlib>
#include <system_error>

#include "bkl_core/appconfig.hpp"

namespace bkl_app::app {

std::filesystem::path resolve_vault_path_only(std::optional<std::string> first_arg) {
  // An empty argument counts as none and falls through to the configuration.
  if (first_arg && !first_arg->empty()) return *first_arg;
  auto config = bkl_core::appconfig::AppConfig::load(bkl_core::appconfig::AppConfig::default_path());
  if (config.vault) return *config.vault;
  // Without HOME, or with it empty, the path falls back to the relative folder.
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / "Documents" / "Brisklet";
  }
  return "Brisklet";
}

std::pair<std::filesystem::path, std::optional<std::string>> resolve_vault(std::filesystem::path path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // ec is reused by is_directory. With no error reported but no directory there, the reason is
  // ENOTDIR.
  if (ec || !std::filesystem::is_directory(path, ec)) {
    std::string why = ec ? bkl_core::Error::io(ec.value()).text : bkl_core::Error::io(ENOTDIR).text;
    return {path, fmt::format("vault unreachable: {} ({})", path.string(), why)};
  }
  return {std::move(path), std::nullopt};
}

std::optional<WatcherPair> spawn_watcher_degraded(const Ports& ports, const std::filesystem::path& root,
                                                  std::string_view occasion,
                                                  std::shared_ptr<bkl_core::own_writes::OwnWrites> own) {
  bkl_core::watch::WatchOptions options;
  options.own = std::move(own);
  auto w = bkl_core::watch::spawn_watcher(root, options);
  // A failed start is reported once and gives no pair; external changes are then seen only through
  // polling.
  if (!w) {
    ports.report(fmt::format("bkl-app: watcher {} failed (degraded: external changes rely on 30s polling): {}",
                             occasion, w.error().text),
                 "degrade");
    return std::nullopt;
  }
  return std::move(*w);
}

}  // namespace bkl_app::app
