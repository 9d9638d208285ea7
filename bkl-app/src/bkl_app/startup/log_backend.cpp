/*
 * Implements the standard-error log back end. Each admitted record gets the wall-clock time in
 * milliseconds, a five-character level, and an escaped target and message, and goes out in a
 * single write. init reads BKL_LOG through the probes and sets the shared maximum level. At Debug
 * or Trace it then logs one line that names the level.
 */
#include "bkl_app/startup/log_backend.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "bkl_core/probes.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_app::log_backend {
namespace {

uint64_t unix_ms_now() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch gives 0 rather than wrapping to a huge unsigned value.
  if (d.count() < 0) return 0;
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

std::string_view level_text(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN ";
    case Level::Info: return "INFO ";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  // Off, and any value outside the named levels, falls through to the padded "OFF  ".
  return "OFF  ";
}

std::string format_line(uint64_t unix_ms, Level level, std::string_view target, std::string_view message) {
  std::string msg(message);
  for (char& c : msg) {
    if (c == '\n') c = ' ';
  }
  // Any other control character is written visibly: ids and titles come from synced files.
  return fmt::format("[log {} {} {}] {}\n", unix_ms, level_text(level), bkl_core::trace::escape_controls(target),
                     bkl_core::trace::escape_controls(msg));
}

void StderrLogger::log(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  std::string line = format_line(unix_ms_now(), level, target, message);
  // One write per line, so lines from several threads never interleave.
  ssize_t r = ::write(STDERR_FILENO, line.data(), line.size());
  (void)r;
}

void StderrLogger::flush() { std::fflush(stderr); }

void init() {
  const auto* probe = bkl_core::probes::lookup("BKL_LOG");
  Level level = parse_level(probe ? bkl_core::probes::announced_read(*probe) : std::nullopt);
  set_max_level(level);
  if (level == Level::Debug || level == Level::Trace) {
    StderrLogger::log(Level::Debug, "bkl_app::log_backend",
                      fmt::format("bkl log backend installed (level={})", level == Level::Debug ? "DEBUG" : "TRACE"));
  }
}

}  // namespace bkl_app::log_backend
