#pragma once
// One ZIP snapshot of the vault per local calendar day in ".brisklet/snapshots", keeping a
// fixed number of the newest.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bkl_core/datetime.hpp"
#include "bkl_core/result.hpp"

namespace bkl_core::snapshot {

namespace fs = std::filesystem;

// Writes today's snapshot when it is missing and prunes the folder to `keep` snapshots.
// Returns the path written by this call, or none when today's snapshot already existed.
// The archive is written under a ".part" name and renamed when complete, so a failed export
// leaves nothing that counts as today's snapshot. Files and folders that may not be read are
// left out of the archive; their paths go into `unreadable` when given.
[[nodiscard]] Result<std::optional<fs::path>> snapshot_daily(const fs::path& vault, const datetime::LocalDateTime& now,
                                               std::size_t keep, std::vector<std::string>* unreadable = nullptr);

// True when today's snapshot name cannot be found in `folder`.
bool should_snapshot(const fs::path& folder, const datetime::LocalDateTime& now);

// Deletes the oldest "snap-*.zip" entries beyond `keep`; other names are never touched.
[[nodiscard]] Status prune(const fs::path& folder, std::size_t keep);

// "20270101": the local date of `now` in its own offset.
std::string day_of(const datetime::LocalDateTime& now);

}  // namespace bkl_core::snapshot
