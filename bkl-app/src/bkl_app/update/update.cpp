/*
 * Supplies the real updater operations and the helpers the update flow uses to store state and
 * place downloads. real_ops builds, once, a table of lambdas that forward to the platform updater,
 * so tests can swap in their own table. set_state swaps the state under the cell's lock.
 * update_dmg_path builds a cache file name from the version only after version_fits_file_name
 * accepts it, and takes the folder from update_cache_dir.
 */
#include "bkl_app/update/update.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include "bkl_core/probes.hpp"

namespace bkl_app::update {

namespace up = bkl_platform_mac::updater;

std::shared_ptr<const UpdateOps> real_ops() {
  // A function-local static: the table is built on the first call and every later call shares it.
  static const std::shared_ptr<const UpdateOps> OPS = [] {
    auto ops = std::make_shared<UpdateOps>();
    ops->fetch_manifest = [](const std::string& url) { return up::fetch_manifest(url); };
    ops->download = [](const std::string& url, const fs::path& dest, uint64_t size, const Progress& progress) {
      return up::download(url, dest, size, progress);
    };
    ops->file_sha256 = [](const fs::path& p) { return up::file_sha256(p); };
    // Fails with UNSUPPORTED_INSTALL when the running program cannot be found; otherwise the
    // target is for the effective user.
    ops->install_target = []() -> Result<InstallTarget> {
      auto exe = up::running_program();
      if (!exe) return bkl_core::fail(std::string(up::UNSUPPORTED_INSTALL));
      return up::install_target(*exe, ::geteuid());
    };
    ops->install = [](const fs::path& archive, std::string_view sha, const InstallTarget& target) {
      return up::install_from_zip(archive, sha, target);
    };
    ops->restart = [](const fs::path& binary, const std::vector<std::string>& argv) {
      return up::restart(binary, argv);
    };
    ops->open_installer = [](const fs::path& archive) { up::open_dmg_fallback(archive); };
    return std::shared_ptr<const UpdateOps>(std::move(ops));
  }();
  return OPS;
}

void set_state(bkl_ui::update::UpdateCell& cell, UpdateState state) {
  // The old payload is released outside the lock.
  [[maybe_unused]] UpdateState old = cell.with([&](UpdateState& s) { return std::exchange(s, std::move(state)); });
}

// "1.2.3" gives 3 parts and passes; "1..2" fails at the second dot, "1.2." at the end, "" has no
// digits, "1.2.3.4.5" has 5 parts.
bool version_fits_file_name(std::string_view version) {
  int parts = 0;
  size_t digits = 0;
  for (char c : version) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && digits > 0) {
      ++parts;
      digits = 0;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  return parts + 1 <= 4;
}

fs::path update_cache_dir() {
  if (auto dir = bkl_core::probes::read("BKL_CONFIG_DIR")) return fs::path(*dir) / "update-cache";
  // A relative XDG_CACHE_HOME is skipped, as if unset.
  if (auto xdg = bkl_core::probes::read("XDG_CACHE_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / "brisklet";
  }
  if (auto home = bkl_core::probes::read("HOME")) return fs::path(*home) / ".cache" / "brisklet";
  return "/tmp";
}

std::optional<fs::path> update_dmg_path(std::string_view version) {
  if (!version_fits_file_name(version)) return std::nullopt;
  return update_cache_dir() / fmt::format("Brisklet-{}.zip", version);
}

}  // namespace bkl_app::update
