/*
 * Reports fatal failures and aborts. std::terminate, panic() and the fatal signals each write a
 * line to standard error and append one to panic.log. The terminate and panic paths go through
 * run_hook, which formats freely. The signal path builds its lines in stack buffers, using the
 * panic.log path and folder that install_panic_hook copied into fixed arrays. Thread names come
 * from a thread-local full name, else the system's truncated name.
 */
#include "bkl_app/startup/panic.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include "bkl_core/probes.hpp"

namespace bkl_app::startup {
namespace {

// The untruncated name of this thread; it stays empty until set_thread_name or install_panic_hook
// runs on that thread.
thread_local std::string FULL_NAME;
// Computed at installation so the signal path needs no allocation.
char PANIC_PATH[4096] = {0};
// The signal handler makes this folder before it opens PANIC_PATH. Both arrays stay empty when
// either path would not fit with its terminator.
char PANIC_DIR[4096] = {0};

void write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    // A zero return, or any error other than EINTR, stops the loop and drops the rest of the text.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    s.remove_prefix(size_t(n));
  }
}

long long unix_secs() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  return d.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

std::filesystem::path panic_path() {
  // Uses the path stored at installation, else derives it again from the configuration root.
  if (PANIC_PATH[0]) return PANIC_PATH;
  return bkl_core::probes::config::panic_log_from(bkl_core::probes::config::root());
}

void run_hook(std::string_view message) {
  std::string thread = thread_name();
  write_all(STDERR_FILENO, panic_stderr_line(message, thread));
  if (backtrace_wanted()) {
    write_all(STDERR_FILENO, "[bkl-panic-bt]\n");
    void* frames[64];
    int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
    write_all(STDERR_FILENO, "\n");
  }
  append_panic_log(panic_path(), panic_log_line(unix_secs(), message, thread));
}

void on_terminate() {
  std::string what = "terminate called without an active exception";
  // Rethrowing the current exception is how its type and message are recovered. A type not derived
  // from std::exception gets a generic text.
  if (auto ep = std::current_exception()) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = fmt::format("uncaught exception: {}", e.what());
    } catch (...) {
      what = "uncaught exception of unknown type";
    }
  }
  run_hook(fmt::format("bkl panic: {}", what));
  std::abort();
}

// Only async-signal-safe calls: the lines are assembled in fixed buffers.
void append_num(char* buf, size_t cap, size_t& at, long long v) {
  // Digits are gathered least significant first, then copied out in reverse. For example, 407
  // fills tmp with "704" and is appended as "407". Zero and negative values write "0". Copying
  // stops one byte short of cap to leave room for a terminator.
  char tmp[24];
  int n = 0;
  if (v <= 0) tmp[n++] = '0';
  while (v > 0 && n < 23) {
    tmp[n++] = char('0' + v % 10);
    v /= 10;
  }
  while (n > 0 && at + 1 < cap) buf[at++] = tmp[--n];
}
void append_str(char* buf, size_t cap, size_t& at, const char* s) {
  while (*s && at + 1 < cap) buf[at++] = *s++;
}

void on_signal(int sig) {
  char name[32] = "<unnamed>";
  // The name falls back to "<unnamed>" when the call fails or returns an empty name. FULL_NAME is
  // not read on this path.
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0 || !name[0]) std::strcpy(name, "<unnamed>");
  char msg[96];
  size_t m = 0;
  append_str(msg, sizeof msg, m, "bkl panic: fatal signal ");
  append_num(msg, sizeof msg, m, sig);
  // msg is terminated here so that append_str can copy it into both lines.
  msg[m] = 0;
  char line[256];
  size_t at = 0;
  append_str(line, sizeof line, at, "[bkl-panic] ");
  append_str(line, sizeof line, at, msg);
  append_str(line, sizeof line, at, " (thread=");
  append_str(line, sizeof line, at, name);
  append_str(line, sizeof line, at, ")\n");
  write_all(STDERR_FILENO, std::string_view(line, at));
  // Without a stored path, the signal is reported on standard error only.
  if (PANIC_PATH[0]) {
    ::mkdir(PANIC_DIR, 0777);
    int fd = ::open(PANIC_PATH, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
      at = 0;
      append_str(line, sizeof line, at, "[ts=");
      append_num(line, sizeof line, at, ::time(nullptr));
      append_str(line, sizeof line, at, "] ");
      append_str(line, sizeof line, at, msg);
      append_str(line, sizeof line, at, " (thread=");
      append_str(line, sizeof line, at, name);
      append_str(line, sizeof line, at, ")\n");
      write_all(fd, std::string_view(line, at));
      ::close(fd);
    }
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

std::string thread_name() {
  if (!FULL_NAME.empty()) return FULL_NAME;
  char name[32] = {0};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) == 0 && name[0]) return name;
  return "<unnamed>";
}

void set_thread_name(std::string_view name) {
  FULL_NAME = std::string(name);
  // Linux keeps at most 15 bytes plus the terminator, and a longer name would make
  // pthread_setname_np fail, so the name is cut here.
  std::string os(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), os.c_str());
}

std::string panic_stderr_line(std::string_view message, std::string_view thread) {
  return fmt::format("[bkl-panic] {} (thread={})\n", message, thread);
}

std::string panic_log_line(long long secs, std::string_view message, std::string_view thread) {
  return fmt::format("[ts={}] {} (thread={})\n", secs, message, thread);
}

void append_panic_log(const std::filesystem::path& path, std::string_view line) {
  std::error_code ec;
  // A bare file name has no parent, so "/" is passed instead, and creating it does nothing.
  std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path("/");
  std::filesystem::create_directories(parent, ec);
  int err = 0;
  if (ec) {
    err = ec.value();
  } else {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      err = errno;
    } else {
      ssize_t n = ::write(fd, line.data(), line.size());
      // A short write is reported as EIO, while a failed write keeps errno.
      if (n != ssize_t(line.size())) err = n < 0 ? errno : EIO;
      ::close(fd);
    }
  }
  // Any failure, whether making the folder, opening the file or writing it, becomes one line on
  // standard error with the path and the reason.
  if (err != 0) {
    write_all(STDERR_FILENO,
              fmt::format("[bkl-panic] panic.log write failed ({}): {}\n", path.string(), std::strerror(err)));
  }
}

bool backtrace_wanted() {
  auto v = bkl_core::probes::read(bkl_core::probes::BACKTRACE.name);
  // Any value other than exactly "0" asks for a backtrace; for example, "00" still does.
  return v && *v != "0";
}

void install_panic_hook() {
  auto path = bkl_core::probes::config::panic_log_from(bkl_core::probes::config::root());
  std::string p = path.string(), d = path.parent_path().string();
  // When a path is too long for the buffers, both stay empty, and the signal handler then writes
  // only to standard error.
  if (p.size() < sizeof PANIC_PATH && d.size() < sizeof PANIC_DIR) {
    std::memcpy(PANIC_PATH, p.c_str(), p.size() + 1);
    std::memcpy(PANIC_DIR, d.c_str(), d.size() + 1);
  }
  // FULL_NAME is thread-local, so only the installing thread is named "main".
  if (FULL_NAME.empty()) FULL_NAME = "main";
  std::set_terminate(on_terminate);
  // The handlers run on their own stack so that a stack overflow still reports.
  static std::array<char, 64 * 1024> alt_stack{};
  // The alternate stack is static so that it outlives this call. sigaltstack registers it for the
  // calling thread only.
  stack_t ss{};
  ss.ss_sp = alt_stack.data();
  ss.ss_size = alt_stack.size();
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  // SA_RESETHAND restores the default action on entry, so a second fault inside the handler ends
  // the process instead of recursing.
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(sig, &sa, nullptr);
}

void panic(std::string_view message, std::source_location where) {
  // The caller's file and line come from the default source_location argument.
  run_hook(fmt::format("bkl panic: {} at {}:{}", message, where.file_name(), where.line()));
  std::abort();
}

}  // namespace bkl_app::startup
