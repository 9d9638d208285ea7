/*
 * Builds the Linux ports: a steady clock, the system local clock, reports to stderr and the diag
 * log, desktop notifications through notify-send on a detached thread, named detached threads, and
 * an exit that flushes stdio. Always-on-top and duration lookup do nothing here.
 */
#include "ports.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "bkl_app/panic.hpp"
#include "bkl_core/diag_log.hpp"

extern char** environ;

namespace bkl_app {
namespace {

void write_stderr_line(std::string_view line) {
  std::string out(line);
  out += '\n';
  ssize_t r = ::write(STDERR_FILENO, out.data(), out.size());
  (void)r;
}

// Runs notify-send with the texts as plain arguments (no shell, no markup).
void post_notification(const std::string& title, const std::string& body) {
  // Shared by every notification call, so the missing-command line is written at most once per
  // process.
  static std::atomic<bool> warned{false};
  // The "--" ends option parsing, so a title or body that starts with a dash is not read as an
  // option.
  std::vector<std::string> args{"notify-send", "--app-name=Brisklet", "--", title, body};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "notify-send", nullptr, nullptr, argv.data(), environ) != 0) {
    if (!warned.exchange(true)) write_stderr_line("bkl-app: notify-send not available; reminders are not shown");
    return;
  }
  // Waiting reaps the child; this runs on the detached bkl-notify thread, so the caller does not
  // block.
  int status = 0;
  ::waitpid(pid, &status, 0);
}

bool spawn_named(std::string name, std::function<void()> body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)] {
      startup::set_thread_name(name);
      body();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

Ports linux_ports() {
  Ports p;
  p.now = [] { return std::chrono::steady_clock::now(); };
  p.local_now = bkl_core::clock::system_clock();
  p.report = [](std::string_view line, std::string_view level) {
    write_stderr_line(line);
    // With an empty level the line goes only to stderr.
    if (!level.empty()) bkl_core::diag_log::diag_write(level, line);
  };
  p.notify = [](std::string title, std::string body) {
    spawn_named("bkl-notify", [title = std::move(title), body = std::move(body)] { post_notification(title, body); });
  };
  p.notifications_disabled = [] { return false; };
  p.spawn = spawn_named;
  p.exit = [](int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
  };
  p.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  p.set_always_on_top = [](const std::string&, bool) {};
  p.duration_ms = [](std::string_view) -> uint32_t { return 0; };
  return p;
}

}  // namespace bkl_app
