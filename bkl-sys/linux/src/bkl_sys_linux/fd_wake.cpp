/*
 * Watches a descriptor on a thread of its own and calls the wake once each time it turns readable,
 * then holds until taken() counts a read; the destructor stops the thread through the stop eventfd
 * and the stopping flag.
 */
#include "bkl_sys_linux/fd_wake.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace bkl_sys::linux_fd {

std::unique_ptr<FdWake> FdWake::start(int fd, std::function<void()> wake, const char* thread_name) {
  std::unique_ptr<FdWake> w(new FdWake());
  w->stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (w->stop_fd_ < 0) return nullptr;
  try {
    // The thread keeps a raw pointer to the watch: the destructor joins it before the object goes.
    w->thread_ = std::thread([p = w.get(), fd, wake = std::move(wake), name = std::string(thread_name)] {
      ::pthread_setname_np(::pthread_self(), name.c_str());
      p->run(fd, wake);
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return w;
}

FdWake::~FdWake() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    const uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

void FdWake::taken() {
  {
    std::lock_guard lock(mu_);
    ++reads_;
  }
  cv_.notify_all();
}

void FdWake::run(int fd, const std::function<void()>& wake) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
    if (fds[0].revents == 0) continue;
    std::unique_lock lock(mu_);
    // The count is read before the wake, so a taken() that comes before the wait still ends it.
    const uint64_t seen = reads_;
    lock.unlock();
    wake();
    lock.lock();
    cv_.wait(lock, [&] { return stopping_ || reads_ != seen; });
    if (stopping_) return;
  }
}

}  // namespace bkl_sys::linux_fd
