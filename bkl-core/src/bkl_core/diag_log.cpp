/*
 * Appends timestamped, control-escaped lines to "app.log" under a mutex. When the file has reached
 * the size limit before a write, it shifts the file into numbered generations first. Every I/O
 * failure is dropped silently, so logging never interrupts the caller. The throttle helpers decide
 * how often a repeating condition is logged.
 */
#include "diag_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fmt/core.h>
#include <mutex>
#include <string>

#include "fsutil.hpp"
#include "probes.hpp"
#include "trace.hpp"

namespace bkl_core::diag_log {

namespace {

// Serialises rotation and appending between threads, so a rotation never loses the lines of
// a concurrent writer.
std::mutex WRITE_LOCK;

uint64_t now_secs() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
               .count();
  // A clock set before the epoch reads as 0.
  return s > 0 ? static_cast<uint64_t>(s) : 0;
}

// Moves app.log.2 onto .3, .1 onto .2 and app.log onto .1, after deleting .3. Return values are
// ignored, so missing generations are simply skipped.
void rotate(const std::filesystem::path& folder) {
  auto gen = [&](int n) { return folder / fmt::format("{}.{}", "app.log", n); };
  ::unlink(gen(3).c_str());
  ::rename(gen(2).c_str(), gen(3).c_str());
  ::rename(gen(1).c_str(), gen(2).c_str());
  ::rename((folder / "app.log").c_str(), gen(1).c_str());
}

void append_line(const std::filesystem::path& file, const std::string& line) {
  // O_APPEND puts each write at the end of the file, even if another process is appending too.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

const std::filesystem::path& log_dir() {
  static const std::filesystem::path DIR = probes::config::root() / "logs";
  return DIR;
}

std::string format_line(uint64_t ts, std::string_view level, std::string_view message) {
  return fmt::format("[ts={}][{}] {}\n", ts, trace::escape_controls(level), trace::escape_controls(message));
}

void diag_write(std::string_view level, std::string_view message) {
  diag_write_to_with(log_dir(), level, message, LIMIT);
}

void say(std::string_view level, std::string_view line) {
  trace::write_err(fmt::format("{}\n", line));
  diag_write(level, line);
}

void diag_write_to_with(const std::filesystem::path& folder, std::string_view level, std::string_view message,
                        uint64_t limit) {
  std::lock_guard lock(WRITE_LOCK);
  const std::filesystem::path file = folder / "app.log";
  struct stat st {};
  // The size is checked before appending, so a file may pass `limit` by one line before it
  // rotates. A missing folder makes `stat` fail, and no rotation happens.
  if (::stat(file.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) >= limit) rotate(folder);
  std::string line = format_line(now_secs(), level, message);
  if (!fsutil::create_dir_all(folder)) return;
  append_line(file, line);
}

bool throttle_due_at(uint64_t& last, uint64_t minimum, uint64_t now) {
  // `last` becomes an always-engaged optional, so a stored 0 counts as a real time: a check is due
  // only once `now` reaches `minimum`.
  std::optional<uint64_t> cell = last;
  const bool due = throttle_due_at(cell, minimum, now);
  last = *cell;
  return due;
}

bool throttle_due(uint64_t& last, uint64_t minimum) { return throttle_due_at(last, minimum, now_secs()); }

}  // namespace bkl_core::diag_log
