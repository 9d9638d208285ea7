#pragma once
// An X server of a test's own (header only, target `bkl_test_desktop`). The server picks a free
// display number itself and writes it down, as on the rig: a number of our own choosing may
// belong to a server of a test running beside this one. It never resets: without -noreset it
// starts over when its first client leaves, and a client connecting then is refused (see
// scripts/desktop-rig.sh).
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace bkl_test {

// Starts Xvfb with one screen of `size` ("1280x800x24"); its display (":N"), or empty when it
// did not start or did not say its number within 20 s. `pid` is the server's, or -1.
inline std::string start_xvfb(pid_t& pid, std::string size) {
  pid = -1;
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::string prog = "Xvfb", fd_opt = "-displayfd", fd = "3", screen = "-screen", geo = "0",
              nolisten = "-nolisten", tcp = "tcp", noreset = "-noreset";
  char* argv[] = {prog.data(),     fd_opt.data(), fd.data(),      screen.data(), geo.data(), size.data(),
                  nolisten.data(), tcp.data(),    noreset.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The reading end first: it may be number 3 itself.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  const int spawned = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) pid = -1;
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  char c = 0;
  while (spawned == 0 && number.find('\n') == std::string::npos && ::poll(&pfd, 1, 20'000) > 0 &&
         ::read(fds[0], &c, 1) == 1) {
    number += c;
  }
  ::close(fds[0]);
  return number.empty() ? std::string() : ":" + number.substr(0, number.find('\n'));
}

}  // namespace bkl_test
