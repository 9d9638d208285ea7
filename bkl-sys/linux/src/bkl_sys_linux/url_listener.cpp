#include "bkl_sys_linux/url_listener.hpp"

#include <fmt/core.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bkl_core/utf8.hpp"

namespace bkl_sys::linux_url {

namespace fs = std::filesystem;

fs::path socket_path(const fs::path& config_root) { return config_root / "ipc" / "url.sock"; }

bool acceptable(std::string_view payload) {
  return !payload.empty() && payload.size() <= MAX_URL_BYTES && bkl_core::utf8::is_valid(payload);
}

namespace {

bkl_core::Result<sockaddr_un> address_of(const fs::path& p) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = p.string();
  if (s.size() >= sizeof addr.sun_path) return bkl_core::fail(fmt::format("socket path too long: {}", s));
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

// The socket's folder: made 0700 when missing; an existing one must be a real folder of this
// user, and is narrowed to 0700.
bkl_core::Status private_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return bkl_core::fail_errno();
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return bkl_core::fail_errno();
  if (!S_ISDIR(st.st_mode)) return bkl_core::fail(fmt::format("{} is not a folder", dir.string()));
  if (st.st_uid != ::geteuid()) return bkl_core::fail(fmt::format("{} belongs to another user", dir.string()));
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return bkl_core::fail_errno();
  return bkl_core::ok();
}

bool someone_listens(const sockaddr_un& addr) {
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool up = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(probe);
  return up;
}

}  // namespace

bkl_core::Result<std::unique_ptr<Listener>> Listener::open(const fs::path& socket) {
  BKL_TRYV(private_folder(socket.parent_path()));
  sockaddr_un addr = BKL_TRY(address_of(socket));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return bkl_core::fail_errno();
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    struct stat st {};
    if (err != EADDRINUSE || ::lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
      ::close(fd);
      return bkl_core::fail_errno(err);
    }
    if (someone_listens(addr)) {
      ::close(fd);
      return bkl_core::fail(fmt::format("another Brisklet listens on {}", socket.string()));
    }
    // Left by a process that is gone.
    ::unlink(socket.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      const int again = errno;
      ::close(fd);
      return bkl_core::fail_errno(again);
    }
  }
  if (::chmod(socket.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(socket.c_str());
    return bkl_core::fail_errno(err);
  }
  return std::unique_ptr<Listener>(new Listener(fd, socket));
}

Listener::~Listener() {
  for (auto& s : senders_) ::close(s.fd);
  ::close(fd_);
  ::unlink(path_.c_str());
}

void Listener::pump(const std::function<void(std::string)>& deliver) {
  const auto now = std::chrono::steady_clock::now();
  for (;;) {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) break;
    Sender s{c, {}, false, false, now};
    ucred cred{};
    socklen_t len = sizeof cred;
    // Only this user's programs may hand the application a URL.
    if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) s.refused = true;
    senders_.push_back(std::move(s));
  }
  for (auto& s : senders_) {
    while (!s.done) {
      char buf[4096];
      ssize_t n = ::read(s.fd, buf, sizeof buf);
      if (n > 0) {
        // Keep one byte past the limit: enough to know the payload is too long.
        const size_t room = MAX_URL_BYTES + 1 - std::min(s.data.size(), MAX_URL_BYTES + 1);
        s.data.append(buf, std::min(size_t(n), room));
      } else if (n == 0) {
        s.done = true;
      } else if (errno == EINTR) {
        continue;
      } else {
        if (errno != EAGAIN) s.done = s.refused = true;
        break;
      }
    }
    if (!s.done && now - s.since > std::chrono::seconds(2)) s.done = s.refused = true;
  }
  while (!senders_.empty() && senders_.front().done) {
    Sender s = std::move(senders_.front());
    senders_.pop_front();
    ::close(s.fd);
    if (!s.refused && acceptable(s.data)) deliver(std::move(s.data));
  }
}

bkl_core::Status send(const fs::path& socket, std::string_view url) {
  sockaddr_un addr = BKL_TRY(address_of(socket));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return bkl_core::fail_errno();
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    return bkl_core::fail_errno(err);
  }
  size_t off = 0;
  while (off < url.size()) {
    ssize_t n = ::send(fd, url.data() + off, url.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      return bkl_core::fail_errno(err);
    }
    off += size_t(n);
  }
  ::close(fd);
  return bkl_core::ok();
}

}  // namespace bkl_sys::linux_url
