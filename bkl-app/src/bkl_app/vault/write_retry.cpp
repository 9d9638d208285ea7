/*
 * Sorts a failed write into a lost vault or one failing note, and keeps a retry wait per note id:
 * failed starts or doubles it, due compares it with now, and succeeded drops it.
 */
#include "bkl_app/vault/write_retry.hpp"

#include <cerrno>
#include <system_error>

#include "bkl_core/diag_log.hpp"

namespace bkl_app {

WriteFailure classify_write_error(const bkl_core::Error& error, const std::filesystem::path& vault_root) {
  if (error.os_code == EIO || error.os_code == ENOTCONN || error.os_code == ENODEV) return WriteFailure::VaultLost;
  std::error_code ec;
  // A check that fails counts as a missing root, since is_directory returns false when ec is set.
  if (!std::filesystem::is_directory(vault_root, ec)) return WriteFailure::VaultLost;
  return WriteFailure::NoteFailed;
}

bool WriteRetry::due(std::string_view id, Instant now) const {
  auto it = waits.find(id);
  return it == waits.end() || now >= it->second.next;
}

void WriteRetry::failed(const std::string& id, Instant now) {
  auto [it, fresh] = waits.try_emplace(id);
  // A fresh entry keeps 250 ms; each later failure doubles it (250, 500, … 16 000), then caps at
  // 30 000 instead of 32 000.
  if (!fresh) it->second.delay = std::min(it->second.delay * 2, LONGEST);
  it->second.next = now + it->second.delay;
}

void WriteRetry::succeeded(std::string_view id) {
  if (auto it = waits.find(id); it != waits.end()) waits.erase(it);
}

bool WriteRetry::line_due(Instant now) { return bkl_core::diag_log::throttle_due_at(last_line, LINE_GAP, now); }

bool FailureLines::due(std::string_view failure, Instant now) { return said.due(failure, WriteRetry::LINE_GAP, now); }

}  // namespace bkl_app
