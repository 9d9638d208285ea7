/*
 * Starts child programs with posix_spawn by absolute path, with no shell and no PATH search.
 * run_process sends stdout and stderr into two pipes, reads both until each closes or the time
 * limit passes, then reaps the child and decodes its status into a ToolResult.
 * spawn_detached_process starts a child in a new session with all three standard streams on
 * /dev/null and reaps it on a detached thread.
 */
#include "bkl_sys/system/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace bkl_sys::system {

namespace {

// The pointers borrow argv's strings, so the result is valid only while argv lives unchanged; the
// trailing null ends the list as exec expects.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> v;
  v.reserve(argv.size() + 1);
  for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

std::optional<std::string> argv_error(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::string("no program given");
  // posix_spawn does not search PATH, so a bare name such as ls is refused here with a readable
  // message.
  if (argv[0].empty() || argv[0][0] != '/') return "program path is not absolute: " + argv[0];
  return std::nullopt;
}

// The file actions every child gets: stdin from /dev/null, then everything above 2 closed.
struct Actions {
  posix_spawn_file_actions_t fa{};
  Actions() { posix_spawn_file_actions_init(&fa); }
  ~Actions() { posix_spawn_file_actions_destroy(&fa); }
  Actions(const Actions&) = delete;
  Actions& operator=(const Actions&) = delete;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int decode_status(int status) {
  // A normal exit gives its status and death by a signal gives the negative signal number: exit 3
  // gives 3, SIGKILL gives -9.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

}  // namespace

ToolResult run_process(const std::vector<std::string>& argv, std::optional<std::chrono::milliseconds> time_limit) {
  ToolResult r;
  if (auto e = argv_error(argv)) {
    r.launch_error = *e;
    return r;
  }
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  // Close-on-exec keeps these ends out of the child; the dup2 copies on 1 and 2 are the only ones
  // the child keeps.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    r.launch_error = std::strerror(errno);
    close_fd(out[0]), close_fd(out[1]), close_fd(err[0]), close_fd(err[1]);
    return r;
  }
  Actions a;
  posix_spawn_file_actions_addopen(&a.fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&a.fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&a.fa, err[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&a.fa, 3);
  auto args = c_argv(argv);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0], &a.fa, nullptr, args.data(), environ);
  // The parent drops its write ends at once, or reads would never see end-of-file, since the
  // parent itself would hold each pipe open.
  close_fd(out[1]);
  close_fd(err[1]);
  if (rc != 0) {
    r.launch_error = std::strerror(rc);
    close_fd(out[0]), close_fd(err[0]);
    return r;
  }
  r.launched = true;

  // Drain both pipes together, so a child filling one never blocks on the other.
  auto deadline = time_limit ? std::optional(std::chrono::steady_clock::now() + *time_limit) : std::nullopt;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  char buf[16384];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    int timeout = -1;
    if (deadline) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of reading as 0 and killing the child early.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        ::kill(pid, SIGKILL);
        r.timed_out = true;
        // On timeout the rest of the output is left unread; the pipes are closed below and waitpid
        // reaps the killed child.
        break;
      }
      timeout = int(std::min<long long>(left, 1'000'000));
    }
    int n = ::poll(fds, 2, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      // End-of-file or a read error closes that pipe; the loop ends once both are closed.
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      } else {
        sinks[i]->append(buf, size_t(got));
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int status = 0;
  // Blocks until the child ends, retrying when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.exit_code = decode_status(status);
  r.success = !r.timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

std::optional<std::string> spawn_detached_process(const std::vector<std::string>& argv) {
  if (auto e = argv_error(argv)) return e;
  Actions a;
  posix_spawn_file_actions_addopen(&a.fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&a.fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&a.fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&a.fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A new session detaches the child from the caller's terminal and process group.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  auto args = c_argv(argv);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0], &a.fa, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::string(std::strerror(rc));
  // Reap it whenever it ends, so no zombie stays behind.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

}  // namespace bkl_sys::system
