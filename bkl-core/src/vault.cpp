#include "vault.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bkl_core::vault {

fs::path atomic_tmp_path(const fs::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension: ".gitignore" -> ".gitignore.md.tmp".
  if (dot == std::string::npos || dot == 0) {
    name += ".md.tmp";
  } else {
    name.replace(dot + 1, std::string::npos, "md.tmp");
  }
  return path.parent_path() / name;
}

namespace {

// Opens the temporary file for writing without following a symbolic link planted in its
// place: a stale link is removed and the open tried once more.
int open_tmp(const fs::path& tmp) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
  int fd = ::open(tmp.c_str(), flags, 0666);
  if (fd < 0 && errno == ELOOP && ::unlink(tmp.c_str()) == 0) fd = ::open(tmp.c_str(), flags, 0666);
  return fd;
}

Status write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno();
    }
    done += static_cast<std::size_t>(n);
  }
  return ok();
}

}  // namespace

Status atomic_write(const fs::path& path, std::string_view bytes) {
  fs::path tmp = atomic_tmp_path(path);
  struct stat old {};
  bool keep_mode = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  int fd = open_tmp(tmp);
  if (fd < 0) return fail_errno();
  Status st = write_all(fd, bytes);
  if (st && keep_mode && ::fchmod(fd, old.st_mode & 07777) != 0) st = fail_errno();
  if (st && ::fsync(fd) != 0) st = fail_errno();
  if (::close(fd) != 0 && st) st = fail_errno();
  if (!st) return st;
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail_errno();
  return ok();
}

}  // namespace bkl_core::vault
