#include "bkl_test/name_taker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>

namespace bkl_test {

namespace {
// A hang guard: a writer that makes nothing in the folder leaves the other program waiting.
constexpr int WAIT_AT_MOST_MS = 30000;
}  // namespace

NameTaker::NameTaker(const std::filesystem::path& folder, std::string name, std::string bytes)
    : watch_(::inotify_init1(IN_CLOEXEC)), stop_(::eventfd(0, EFD_CLOEXEC)) {
  if (watch_ < 0 || stop_ < 0 || ::inotify_add_watch(watch_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) return;
  const std::filesystem::path target = folder / name;
  other_ = std::thread([this, target, bytes = std::move(bytes)] {
    pollfd fds[2] = {{watch_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, WAIT_AT_MOST_MS) <= 0 || !(fds[0].revents & POLLIN)) return;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    made_ = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
  });
}

bool NameTaker::made() {
  if (other_.joinable()) {
    const uint64_t one = 1;
    if (::write(stop_, &one, sizeof one) < 0) {
      // The other program then waits out its guard.
    }
    other_.join();
  }
  return made_;
}

NameTaker::~NameTaker() {
  made();
  if (watch_ >= 0) ::close(watch_);
  if (stop_ >= 0) ::close(stop_);
}

}  // namespace bkl_test
