#pragma once
// The logging facade (one process-wide maximum level, one back end) and its standard-error back
// end. Lines read "[log <ms> <LEVEL> <target>] <message>", one write each.
#include <fmt/core.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_core/trace.hpp"

namespace bkl_app::log_backend {

// The facade's level is the one level of the program's standard error, which also switches the
// developer traces.
using bkl_core::trace::Level;
using bkl_core::trace::parse_level;

// The facade's maximum level: records above it are dropped before they are formatted.
inline Level max_level() { return bkl_core::trace::level(); }
inline void set_max_level(Level level) { bkl_core::trace::set_level(level); }
inline bool enabled(Level level) { return level != Level::Off && uint8_t(level) <= uint8_t(max_level()); }
// Exactly five characters: "ERROR", "WARN ", "INFO ", "DEBUG", "TRACE".
std::string_view level_text(Level level);
// The whole line with its line feed; line feeds inside the message become blanks.
std::string format_line(uint64_t unix_ms, Level level, std::string_view target, std::string_view message);

struct StderrLogger {
  static bool enabled(Level level) { return log_backend::enabled(level); }
  static void log(Level level, std::string_view target, std::string_view message);
  static void flush();
};

// Reads BKL_LOG (announcing that it is set), sets the level and installs the back end.
void init();

}  // namespace bkl_app::log_backend

// Formats only when the level is admitted.
#define BKL_LOG_AT(level, target, ...)                                                          \
  do {                                                                                          \
    if (::bkl_app::log_backend::enabled(level))                                                 \
      ::bkl_app::log_backend::StderrLogger::log(level, target, ::fmt::format(__VA_ARGS__));     \
  } while (0)
#define BKL_WARN(target, ...) BKL_LOG_AT(::bkl_app::log_backend::Level::Warn, target, __VA_ARGS__)
#define BKL_INFO(target, ...) BKL_LOG_AT(::bkl_app::log_backend::Level::Info, target, __VA_ARGS__)
#define BKL_DEBUG(target, ...) BKL_LOG_AT(::bkl_app::log_backend::Level::Debug, target, __VA_ARGS__)
