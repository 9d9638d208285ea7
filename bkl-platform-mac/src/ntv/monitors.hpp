#pragma once
// The hooks through which pasting reaches the vault: storing a pasted image beside the note and
// copying an image between two notes' folders. The application installs both at start-up; each
// cell keeps its first installation. They are called with no editor lock held, so they may take
// the application's own locks.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_core/result.hpp"

namespace bkl_platform_mac::ntv::monitors {

// (note id, image bytes, file extension without dot) -> the reference to write in the Markdown
// (for example "assets/<name>"), or an error whose text goes to the log.
using AssetWriter = std::function<bkl_core::Result<std::string>(const std::string&, std::string_view, const std::string&)>;
// (source note id, target note id, reference starting with "assets/") -> the reference under which
// the target note sees the same image, or none when nothing has to change.
using AssetCopier = std::function<std::optional<std::string>(const std::string&, const std::string&, const std::string&)>;

void set_asset_writer(AssetWriter hook);
void set_asset_copy(AssetCopier hook);
// The installed hooks; empty functions when none was installed.
AssetWriter asset_writer();
AssetCopier asset_copier();

}  // namespace bkl_platform_mac::ntv::monitors
