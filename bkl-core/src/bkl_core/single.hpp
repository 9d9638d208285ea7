#pragma once
// One running instance per vault: an exclusive advisory lock on ".brisklet/single.pid".
#include <filesystem>
#include <optional>

#include "bkl_core/result.hpp"

namespace bkl_core::single {

// Owns the locked descriptor; closing it (destruction) releases the lock. fd is -1 when another
// process holds the vault.
struct VaultLock {
  int fd{-1};

  VaultLock() = default;
  explicit VaultLock(int descriptor) : fd(descriptor) {}
  VaultLock(VaultLock&& o) noexcept : fd(o.fd) { o.fd = -1; }
  VaultLock& operator=(VaultLock&& o) noexcept;
  VaultLock(const VaultLock&) = delete;
  VaultLock& operator=(const VaultLock&) = delete;
  ~VaultLock();

  bool held() const { return fd >= 0; }

  // Whether the lock file at the vault's path is the one this lock holds. False when the folder
  // at the path was replaced (renamed in, restored, deleted and made again): the lock then
  // guards a folder that is no longer the vault. None when nothing can be told (no lock held,
  // or the vault cannot be examined: gone, unmounted).
  std::optional<bool> guards(const std::filesystem::path& vault) const;

  // Success with fd >= 0: this process holds the vault. Success with fd == -1: another open
  // file holds it. Failure: the hidden folder, the lock file or the lock itself could not be
  // had for another reason; the caller logs it and runs on without a lock.
  [[nodiscard]] static Result<VaultLock> acquire(const std::filesystem::path& vault);
};

// Only a lock already held elsewhere means "another instance"; every other flock failure
// (ENOLCK on network mounts, EINVAL, ...) is an error.
bool held_elsewhere(int flock_errno);

}  // namespace bkl_core::single
