/*
 * Shows a desktop file dialog by running an external program, either zenity or kdialog, and
 * reading the chosen path from its standard output. show picks the program: a value from the
 * BKL_DIALOG_CMD probe first, otherwise a PATH search. It builds the arguments with dialog_argv
 * and runs them through run_capture, which spawns the child with stdout on a pipe, reads to end of
 * file and then waits for it. Exit status 1, or status 0 with no output, counts as a cancel and
 * gives an empty optional. spawn_detached starts a program without waiting and reaps it on a
 * detached thread.
 */
#include "dialog.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bkl_core/probes.hpp"

// Passed to posix_spawnp so the child inherits the process environment.
extern char** environ;

namespace bkl_ui::dialog {

namespace {

// Comparing only the file name lets a full path such as /usr/bin/kdialog still select the kdialog
// arguments.
std::string basename_of(const std::string& program) { return std::filesystem::path(program).filename().string(); }

// posix_spawn with a clean signal state, only descriptors 0 to 2, stdin from /dev/null and,
// when out_fd is given, stdout to it.
bkl_core::Result<pid_t> spawn(const std::vector<std::string>& argv, int out_fd) {
  if (argv.empty()) return bkl_core::fail("empty command");
  std::vector<char*> args;
  // posix_spawnp takes non-const char pointers; the strings in argv outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // An empty mask plus default handling for every signal keeps the child from inheriting blocked
  // or ignored signals.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp reports its error as a return value rather than through errno.
  if (rc != 0) return std::unexpected(bkl_core::Error::io(rc));
  return pid;
}

}  // namespace

// A name containing a slash is only checked as given. Otherwise each PATH entry is tried in order
// and empty entries are skipped: "a::b" tries a and then b. When PATH is unset, a fixed default
// list is used.
std::optional<std::string> find_program(const std::string& name, const char* path_env) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    return ::access(name.c_str(), X_OK) == 0 ? std::optional(name) : std::nullopt;
  }
  std::string path = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      std::string full = dir + "/" + name;
      std::error_code ec;
      if (std::filesystem::is_regular_file(full, ec) && ::access(full.c_str(), X_OK) == 0) return full;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Builds kdialog-style options for kdialog and zenity-style options for any other program. For
// example, extensions {png, jpg} named "Images" give "*.png *.jpg|Images" for kdialog and
// "--file-filter=Images | *.png *.jpg" otherwise.
std::vector<std::string> dialog_argv(const std::string& program, const DialogRequest& req) {
  std::vector<std::string> a{program};
  if (basename_of(program) == "kdialog") {
    if (!req.title.empty()) a.insert(a.end(), {"--title", req.title});
    switch (req.kind) {
      case DialogKind::SaveFile: a.insert(a.end(), {"--getsavefilename", req.file_name}); break;
      // Both kdialog open and folder dialogs start in the current directory ".".
      case DialogKind::PickFolder: a.insert(a.end(), {"--getexistingdirectory", "."}); break;
      case DialogKind::OpenFile: {
        std::string filter;
        for (const auto& e : req.extensions) filter += (filter.empty() ? "*." : " *.") + e;
        a.insert(a.end(), {"--getopenfilename", ".", filter + "|" + req.filter_name});
        break;
      }
    }
    return a;
  }
  a.push_back("--file-selection");
  if (!req.title.empty()) a.push_back("--title=" + req.title);
  switch (req.kind) {
    case DialogKind::SaveFile:
      a.insert(a.end(), {"--save", "--confirm-overwrite", "--filename=" + req.file_name});
      break;
    case DialogKind::PickFolder: a.push_back("--directory"); break;
    case DialogKind::OpenFile: {
      std::string filter = req.filter_name + " |";
      for (const auto& e : req.extensions) filter += " *." + e;
      a.push_back("--file-filter=" + filter);
      break;
    }
  }
  return a;
}

bkl_core::Result<ChildOutcome> run_capture(const std::vector<std::string>& argv) {
  int fds[2];
  // O_CLOEXEC keeps the pipe out of the child except where dup2 puts the write end on descriptor
  // 1.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(bkl_core::Error::io(errno));
  auto pid = spawn(argv, fds[1]);
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    return std::unexpected(pid.error());
  }
  ChildOutcome out;
  char buf[4096];
  // Reading continues past the 1 MiB cap so the child never blocks on a full pipe; the extra bytes
  // are dropped.
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A path is short; anything this long is not one.
    if (out.out.size() < (1u << 20)) out.out.append(buf, size_t(n));
  }
  ::close(fds[0]);
  int status = 0;
  // Retried on EINTR so the child is always reaped.
  while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal is reported as 128 + the signal number, so SIGKILL (9) gives 137.
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

bkl_core::Status spawn_detached(const std::vector<std::string>& argv) {
  auto pid = spawn(argv, -1);
  if (!pid) return std::unexpected(pid.error());
  pid_t p = *pid;
  // The thread owns a copy of the pid and reaps the child so it does not remain a zombie.
  std::thread([p] {
    int status = 0;
    while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

DialogResult show(const DialogRequest& req) {
  std::optional<std::string> program;
  // When the probe yields a value, it is used as the program and the PATH search is skipped.
  if (auto hook = bkl_core::probes::lookup("BKL_DIALOG_CMD")) {
    if (auto v = bkl_core::probes::announced_read(*hook)) program = *v;
  }
  if (!program) program = find_program("zenity", std::getenv("PATH"));
  if (!program) program = find_program("kdialog", std::getenv("PATH"));
  if (!program) return bkl_core::fail(NO_DIALOG_PROGRAM);
  auto run = run_capture(dialog_argv(*program, req));
  if (!run) return std::unexpected(run.error());
  std::string path = run->out;
  // Only one trailing newline is stripped.
  if (!path.empty() && path.back() == '\n') path.pop_back();
  // A cancel is a successful result holding no path, kept apart from the errors below.
  if (run->status == 1 || (run->status == 0 && path.empty())) return std::optional<std::string>{};
  // Any other status is an error, including 128 + n for a child killed by a signal.
  if (run->status != 0) return bkl_core::fail("file dialog failed with status " + std::to_string(run->status));
  return std::optional<std::string>{path};
}

}  // namespace bkl_ui::dialog
