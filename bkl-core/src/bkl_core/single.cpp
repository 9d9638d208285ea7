#include "single.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fmt/core.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fsutil.hpp"
#include "vault.hpp"

namespace bkl_core::single {

VaultLock& VaultLock::operator=(VaultLock&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) ::close(fd);
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}

VaultLock::~VaultLock() {
  if (fd >= 0) ::close(fd);
}

std::optional<bool> VaultLock::guards(const std::filesystem::path& vault) const {
  struct stat mine {};
  if (fd < 0 || ::fstat(fd, &mine) != 0) return std::nullopt;
  struct stat there {};
  if (::lstat((vault / ".brisklet" / "single.pid").c_str(), &there) == 0) {
    return there.st_dev == mine.st_dev && there.st_ino == mine.st_ino;
  }
  // No lock file at the path: a folder there was made without one; no folder tells nothing.
  struct stat root {};
  if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
  if (::stat(vault.c_str(), &root) != 0 || !S_ISDIR(root.st_mode)) return std::nullopt;
  return false;
}

namespace {

std::unexpected<Error> not_a_file(const std::filesystem::path& file) {
  return std::unexpected(Error{fmt::format("lock file is not a regular file: {}", file.string()), EINVAL});
}

}  // namespace

bool held_elsewhere(int flock_errno) { return flock_errno == EWOULDBLOCK || flock_errno == EAGAIN; }

Result<VaultLock> VaultLock::acquire(const std::filesystem::path& vault) {
  BKL_TRYV(fsutil::create_dir_all(vault));
  auto dir = BKL_TRY(bkl_core::vault::hidden_dir(vault));
  const std::filesystem::path file = dir / "single.pid";
  // A pipe or a device at the name (the folder may come from a copied or synced vault) is refused
  // before it is opened: opening a pipe for writing waits for a reader that never comes, and the
  // start would hang without a word. The open itself never waits either, for one put there since.
  struct stat there {};
  if (::lstat(file.c_str(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode)) {
    return not_a_file(file);
  }
  // Close-on-exec, so helper processes never keep the vault locked after we exit. A link
  // planted at the name must not steer the truncating write below to a file elsewhere.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return errno == ENXIO ? not_a_file(file) : fail_errno();
  VaultLock lock(fd);
  if (::fstat(fd, &there) != 0 || !S_ISREG(there.st_mode)) return not_a_file(file);

  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    if (held_elsewhere(err)) return VaultLock{};  // the holder's pid stays in the file
    return fail_errno(err);
  }

  // The pid is for people only; failures here leave the lock held.
  std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    ssize_t n = ::pwrite(fd, text.data(), text.size(), 0);
    (void)n;
  }
  return lock;
}

}  // namespace bkl_core::single
