/*
 * Watches one folder through a non-blocking inotify descriptor for opens and for files moved in.
 * Events are read only when a count is asked for or on reset, and drain adds them up per file
 * name.
 */
#include "folder_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <stdexcept>

namespace bkl_test {

FolderWatch::FolderWatch(const std::filesystem::path& folder) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // If either step fails, the descriptor is closed and the constructor throws, so no half-built
  // watch exists.
  if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_MOVED_TO) < 0) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot watch " + folder.string());
  }
}

FolderWatch::~FolderWatch() { ::close(fd_); }

void FolderWatch::drain() {
  // The buffer is aligned so that reading each record as an inotify_event is valid.
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    // With the queue empty, the non-blocking read fails instead of waiting, which ends the drain.
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      // Events about the folder itself carry no name (len 0) and are not counted.
      if (ev->len > 0) {
        std::string name(ev->name);
        if (ev->mask & IN_OPEN) ++opened_[name];
        if (ev->mask & IN_MOVED_TO) ++renamed_[name];
      }
      // Each record is a fixed header followed by len bytes of padded name.
      at += ssize_t(sizeof(inotify_event) + ev->len);
    }
  }
}

size_t FolderWatch::opened(const std::string& name) {
  drain();
  // A name never seen reads as 0.
  return opened_[name];
}

size_t FolderWatch::renamed_over(const std::string& name) {
  drain();
  return renamed_[name];
}

void FolderWatch::reset() {
  // Queued events are read before the counts are cleared, so events from before the reset are not
  // counted after it.
  drain();
  opened_.clear();
  renamed_.clear();
}

}  // namespace bkl_test
