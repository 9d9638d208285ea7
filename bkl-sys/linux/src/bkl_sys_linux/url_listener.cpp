/*
 * Takes URLs over a private Unix socket: each sender connects, writes one URL and closes, and pump
 * accepts, reads and delivers what it can without blocking. Senders stay queued across calls until
 * they close, fail or time out; a watch thread wakes the main loop on new connections, and pump
 * lets it poll again.
 */
#include "bkl_sys_linux/url_listener.hpp"

#include <fmt/core.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bkl_core/utf8.hpp"
#include "bkl_sys_linux/unix_socket.hpp"

namespace bkl_sys::linux_url {

namespace fs = std::filesystem;

fs::path socket_path(const fs::path& config_root) { return config_root / "ipc" / "url.sock"; }

bool acceptable(std::string_view payload) {
  // Empty payloads, ones over MAX_URL_BYTES and invalid UTF-8 are dropped.
  return !payload.empty() && payload.size() <= MAX_URL_BYTES && bkl_core::utf8::is_valid(payload);
}

namespace {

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

}  // namespace

bkl_core::Result<std::unique_ptr<Listener>> Listener::open(const fs::path& socket) {
  BKL_TRYV(private_folder(socket.parent_path()));
  // The folder is made private first; the listening socket is non-blocking so the accept loop in
  // pump ends at EAGAIN.
  const int fd = BKL_TRY(unix_socket::listen_at(socket, SOCK_NONBLOCK, 16));
  return std::unique_ptr<Listener>(new Listener(fd, socket));
}

Listener::~Listener() {
  // The watch polls the socket: it ends before the socket closes.
  watch_.reset();
  for (auto& s : senders_) ::close(s.fd);
  ::close(fd_);
  ::unlink(path_.c_str());
}

void Listener::wake_on_connect(std::function<void()> wake) {
  // Later calls keep the first watch and its wake.
  if (!watch_) watch_ = linux_fd::FdWake::start(fd_, std::move(wake), "bkl-url-watch");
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
        // EAGAIN leaves the sender pending for a later pump; any other error refuses it.
        if (errno != EAGAIN) s.done = s.refused = true;
        break;
      }
    }
    // Measured from the accept to the start of this pump: a sender still open after 2 s is cut
    // off.
    if (!s.done && now - s.since > std::chrono::seconds(2)) s.done = s.refused = true;
  }
  // Only done senders at the front are removed, so URLs are delivered in order of connection and
  // one slow sender holds back those behind it.
  while (!senders_.empty() && senders_.front().done) {
    Sender s = std::move(senders_.front());
    senders_.pop_front();
    ::close(s.fd);
    if (!s.refused && acceptable(s.data)) deliver(std::move(s.data));
  }
  // The accept loop has drained the listening socket, so the watch may poll it again.
  if (watch_) watch_->taken();
}

bkl_core::Status send(const fs::path& socket, std::string_view url) {
  sockaddr_un addr = BKL_TRY(unix_socket::address(socket));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return bkl_core::fail_errno();
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    return bkl_core::fail_errno(err);
  }
  size_t off = 0;
  while (off < url.size()) {
    // MSG_NOSIGNAL makes a closed listener an EPIPE error rather than a SIGPIPE.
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
