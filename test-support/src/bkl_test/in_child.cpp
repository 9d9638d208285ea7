/*
 * Forks a child that runs set_up and then body, and writes the body's text into a pipe. The parent
 * reads until end of file and then reaps the child. The text is returned only when the child exits
 * with status 0.
 */
#include "bkl_test/in_child.hpp"

#include <sys/wait.h>
#include <unistd.h>

namespace bkl_test {

std::optional<std::string> run_in_child(const std::function<bool()>& set_up, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // _exit leaves out the exit handlers and static destructors of the copied test process. Status
    // 3 marks a failed set-up.
    if (!set_up()) ::_exit(3);
    const std::string out = body();
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      // A failed write exits with status 4, so the parent returns none rather than partial text.
      if (n <= 0) ::_exit(4);
      done += size_t(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    // The read ends once the child exits and its write end closes.
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  ::close(fds[0]);
  int status = 0;
  // Any nonzero status or a death by signal gives none, even when some text arrived.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return got;
}

}  // namespace bkl_test
