#pragma once
// The update flow's part of the application object: the shared update state, the version last
// announced, and what the flow asks of the updater (real in the program, fakes in tests).
// The flow itself (checks, downloads, the shell's reactions) is update_flow.hpp.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_app/cells.hpp"
#include "bkl_core/result.hpp"
#include "bkl_core/updater.hpp"
#include "bkl_platform_mac/updater.hpp"
#include "bkl_ui/update/update.hpp"

namespace bkl_app::update {

namespace fs = std::filesystem;
using bkl_core::Result;
using bkl_core::Status;
using bkl_core::updater::UpdateManifest;
using bkl_platform_mac::updater::InstallTarget;
using bkl_platform_mac::updater::Progress;
using bkl_ui::update::SharedUpdateState;
using bkl_ui::update::UpdateState;

// The updater's operations as the flow uses them.
struct UpdateOps {
  std::function<std::expected<UpdateManifest, bkl_platform_mac::updater::ManifestError>(const std::string& url)>
      fetch_manifest{};
  std::function<Result<std::string>(const std::string& url, const fs::path& dest, uint64_t size, const Progress&)>
      download{};
  std::function<Result<std::string>(const fs::path& path)> file_sha256{};
  // Where this program may install an update; UNSUPPORTED_INSTALL otherwise.
  std::function<Result<InstallTarget>()> install_target{};
  std::function<Result<fs::path>(const fs::path& archive, std::string_view sha256, const InstallTarget& target)>
      install{};
  // Returns only when the new program could not be started.
  std::function<Status(const fs::path& binary, const std::vector<std::string>& argv)> restart{};
  std::function<void(const fs::path& archive)> open_installer{};
};

// The platform's updater, installing for the running program and the effective user.
std::shared_ptr<const UpdateOps> real_ops();

struct UpdateFlow {
  // Shared with the update threads and the settings window (its About section).
  SharedUpdateState update_state{bkl_ui::update::make_update_state()};
  // The version a notification announced last (main thread).
  std::optional<std::string> notified_version{};
  // Test probe BKL_UPDATE_AUTO: download and install whatever is offered.
  bool auto_download{false};
  // The program's arguments, given again to the new version.
  std::vector<std::string> argv{};
  // The installed program, set by the download thread before it reports the install.
  Shared<std::optional<fs::path>> installed{make_shared_cell<std::optional<fs::path>>()};
  std::shared_ptr<const UpdateOps> ops{real_ops()};
};

// Replaces the state under the cell's lock. Every change of the update state goes through here.
void set_state(bkl_ui::update::UpdateCell& cell, UpdateState state);

// Whether a version may appear in a file name: one to four parts of digits, joined by dots.
bool version_fits_file_name(std::string_view version);

// The folder downloads go to: "update-cache" in BKL_CONFIG_DIR when set, else "brisklet" in
// $XDG_CACHE_HOME, else ".cache/brisklet" in HOME, else "/tmp".
fs::path update_cache_dir();
// "Brisklet-{version}.zip" in the cache folder; none when the version does not fit a file name.
std::optional<fs::path> update_dmg_path(std::string_view version);

}  // namespace bkl_app::update
