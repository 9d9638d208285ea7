#include "bkl_core/snapshot.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bkl_core/fsutil.hpp"
#include "bkl_core/transfer.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_core/vault.hpp"

namespace bkl_core::snapshot {

namespace {

fs::path snapshot_path(const fs::path& folder, const datetime::LocalDateTime& now) {
  return folder / fmt::format("snap-{}.zip", day_of(now));
}

}  // namespace

std::string day_of(const datetime::LocalDateTime& now) {
  datetime::Civil c = now.civil();
  return fmt::format("{:04}{:02}{:02}", c.year, c.month, c.day);
}

bool should_snapshot(const fs::path& folder, const datetime::LocalDateTime& now) {
  return !fsutil::exists_nofollow(snapshot_path(folder, now));
}

Status prune(const fs::path& folder, std::size_t keep) {
  auto entries = BKL_TRY(fsutil::list_dir(folder));
  std::vector<std::string> counted;
  for (const auto& e : entries)
    if (utf8::is_valid(e.name) && e.name.starts_with("snap-") && e.name.ends_with(".zip")) counted.push_back(e.name);
  if (counted.size() <= keep) return ok();
  std::sort(counted.begin(), counted.end());
  for (std::size_t i = 0; i + keep < counted.size(); ++i) {
    std::error_code ec;
    fs::remove(folder / counted[i], ec);  // a failed deletion is not an error; the next is tried
  }
  return ok();
}

Result<std::optional<fs::path>> snapshot_daily(const fs::path& vault, const datetime::LocalDateTime& now,
                                               std::size_t keep, std::vector<std::string>* unreadable) {
  fs::path folder = BKL_TRY(bkl_core::vault::hidden_dir(vault, "snapshots"));
  if (!should_snapshot(folder, now)) {
    BKL_TRYV(prune(folder, keep));
    return std::optional<fs::path>{};
  }
  fs::path target = snapshot_path(folder, now);
  fs::path part = target;
  part += ".part";
  // Whatever sits at the temporary name (a leftover, or a link a synced vault carried in) is
  // removed first, so the archive is never written through a link to a file elsewhere.
  std::remove(part.c_str());
  // A file the user may not read is left out of the snapshot, never the whole snapshot.
  std::vector<std::string> left_out;
  auto exported = transfer::export_vault_zip(vault, part, &left_out);
  if (unreadable) *unreadable = std::move(left_out);
  if (!exported) {
    std::remove(part.c_str());
    return std::unexpected(exported.error());
  }
  if (std::rename(part.c_str(), target.c_str()) != 0) {
    auto err = fail_errno();
    std::remove(part.c_str());
    return err;
  }
  BKL_TRYV(prune(folder, keep));
  return std::optional<fs::path>{target};
}

}  // namespace bkl_core::snapshot
