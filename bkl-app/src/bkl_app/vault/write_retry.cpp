#include "bkl_app/vault/write_retry.hpp"

#include <cerrno>
#include <system_error>

namespace bkl_app {

WriteFailure classify_write_error(const bkl_core::Error& error, const std::filesystem::path& vault_root) {
  if (error.os_code == EIO || error.os_code == ENOTCONN || error.os_code == ENODEV) return WriteFailure::VaultLost;
  std::error_code ec;
  if (!std::filesystem::is_directory(vault_root, ec)) return WriteFailure::VaultLost;
  return WriteFailure::NoteFailed;
}

bool WriteRetry::due(std::string_view id, Instant now) const {
  auto it = waits.find(id);
  return it == waits.end() || now >= it->second.next;
}

void WriteRetry::failed(const std::string& id, Instant now) {
  auto [it, fresh] = waits.try_emplace(id);
  if (!fresh) it->second.delay = std::min(it->second.delay * 2, LONGEST);
  it->second.next = now + it->second.delay;
}

void WriteRetry::succeeded(std::string_view id) {
  if (auto it = waits.find(id); it != waits.end()) waits.erase(it);
}

bool WriteRetry::line_due(Instant now) {
  if (last_line && now - *last_line < LINE_GAP) return false;
  last_line = now;
  return true;
}

bool FailureLines::due(std::string_view failure, Instant now) {
  auto it = said.find(failure);
  if (it == said.end()) {
    said.emplace(std::string(failure), now);
    return true;
  }
  if (now - it->second < WriteRetry::LINE_GAP) return false;
  it->second = now;
  return true;
}

}  // namespace bkl_app
