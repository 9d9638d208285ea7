/*
 * Builds a Unix socket address from a path and listens there, replacing only a stale socket: a
 * bind that finds the path in use checks that it is a socket nobody accepts on, unlinks it and
 * binds once more.
 */
#include "bkl_sys_linux/unix_socket.hpp"

#include <fmt/core.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bkl_sys::unix_socket {

namespace {

bool someone_listens(const sockaddr_un& addr) {
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  // A refused connect means no process listens, so the socket was left behind.
  const bool up = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(probe);
  return up;
}

int bind_to(int fd, const sockaddr_un& addr) {
  // Only this user may connect: the socket is created 0600 rather than narrowed after the bind.
  const mode_t old = ::umask(0177);
  const int r = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  return r;
}

}  // namespace

bkl_core::Result<sockaddr_un> address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  // One byte of sun_path is kept for the terminating NUL, which is copied with the path.
  if (s.empty() || s.size() >= sizeof addr.sun_path) return bkl_core::fail(fmt::format("socket path too long: {}", s));
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

bkl_core::Result<int> listen_at(const std::filesystem::path& path, int flags, int backlog) {
  const sockaddr_un addr = BKL_TRY(address(path));
  const std::string s = path.string();

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  if (fd < 0) return bkl_core::fail_errno();
  if (bind_to(fd, addr) != 0) {
    const int err = errno;
    struct stat st {};
    // lstat does not follow links, so a link at the path is seen as a link, not as what it points
    // to.
    if (err != EADDRINUSE || ::lstat(s.c_str(), &st) != 0) {
      ::close(fd);
      return bkl_core::fail_errno(err);
    }
    if (!S_ISSOCK(st.st_mode)) {
      ::close(fd);
      return bkl_core::fail(fmt::format("{} is not a socket; it is left as it is", s));
    }
    if (someone_listens(addr)) {
      ::close(fd);
      return bkl_core::fail(fmt::format("another Brisklet listens on {}", s));
    }
    // Left by a process that is gone.
    ::unlink(s.c_str());
    // A second failure, such as another process binding first, is returned as it is.
    if (bind_to(fd, addr) != 0) {
      const int again = errno;
      ::close(fd);
      return bkl_core::fail_errno(again);
    }
  }
  if (::chmod(s.c_str(), 0600) != 0 || ::listen(fd, backlog) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(s.c_str());
    return bkl_core::fail_errno(err);
  }
  return fd;
}

}  // namespace bkl_sys::unix_socket
