#include "bkl_sys_linux/url_listener.hpp"

#include <fmt/core.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "bkl_core/utf8.hpp"
#include "bkl_sys_linux/unix_socket.hpp"

namespace bkl_sys::linux_url {

namespace fs = std::filesystem;

fs::path socket_path(const fs::path& config_root) { return config_root / "ipc" / "url.sock"; }

bool acceptable(std::string_view payload) {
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
  const int fd = BKL_TRY(unix_socket::listen_at(socket, SOCK_NONBLOCK, 16));
  return std::unique_ptr<Listener>(new Listener(fd, socket));
}

Listener::~Listener() {
  if (watch_.joinable()) {
    {
      std::lock_guard lock(watch_mu_);
      stopping_ = true;
    }
    watch_cv_.notify_all();
    const uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    watch_.join();
  }
  if (stop_fd_ >= 0) ::close(stop_fd_);
  for (auto& s : senders_) ::close(s.fd);
  ::close(fd_);
  ::unlink(path_.c_str());
}

void Listener::wake_on_connect(std::function<void()> wake) {
  if (watch_.joinable()) return;
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) return;
  try {
    watch_ = std::thread([this, wake = std::move(wake)] {
      ::pthread_setname_np(::pthread_self(), "bkl-url-watch");
      watch_loop(wake);
    });
  } catch (const std::system_error&) {
    // Without the watch a link waits for the loop's next pass.
  }
}

void Listener::watch_loop(const std::function<void()>& wake) {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    // The socket stays readable until the pump takes the sender: one wake, then wait for it.
    std::unique_lock lock(watch_mu_);
    const uint64_t seen = pumps_;
    lock.unlock();
    wake();
    lock.lock();
    watch_cv_.wait(lock, [&] { return stopping_ || pumps_ != seen; });
    if (stopping_) return;
  }
}

void Listener::pump(const std::function<void(std::string)>& deliver) {
  {
    std::lock_guard lock(watch_mu_);
    ++pumps_;
  }
  watch_cv_.notify_all();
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
