#pragma once
// Developer traces: lines that help a developer or the reader of a bug report follow what the
// editor and the windows did, written to standard error only when BKL_LOG asks for them ("debug"
// or "trace"). Off by default, so a user's standard error holds what a user needs: start, vault,
// failures, degraded services and exit. Any thread.
#include <fmt/core.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace bkl_core::trace {

// How much the program writes to standard error: the logging facade's records up to this level,
// and the developer traces from Debug on. One level for both, so BKL_LOG means one thing.
enum class Level : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "off", "error", "warn", "info", "debug", "trace" (trimmed, ASCII case folded); anything else,
// and no value, is Warn.
Level parse_level(const std::optional<std::string>& value);

// The level: what set_level last set, else BKL_LOG as parse_level reads it, read once on first
// use (the helper programs and the tests never call set_level).
Level level();
// Sets the level for the rest of the run (the log set-up at start, and tests).
void set_level(Level level);

// Whether developer traces are written.
inline bool enabled() { return static_cast<uint8_t>(level()) >= static_cast<uint8_t>(Level::Debug); }

// The text with its control characters written visibly ("\n", "\r", "\t", "\e", "\x07",
// "\u009b"): titles and ids come from files anyone can sync, and a raw escape or line feed in a
// line would clear the user's terminal, set its title or forge a line of its own.
std::string escape_controls(std::string_view text);

// Writes one or more finished lines to standard error with their control characters escaped; the
// line feed that ends the text stays.
void write_err(std::string_view text);

template <class... Args>
void print(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled()) write_err(fmt::format(format, std::forward<Args>(args)...));
}

// A line a user needs (a failure, a degraded service), always written, escaped like the traces.
template <class... Args>
void err(fmt::format_string<Args...> format, Args&&... args) {
  write_err(fmt::format(format, std::forward<Args>(args)...));
}

// A line a developer's switch asked for (the editor's diagnostic switches): written whenever the
// switch is set, whatever BKL_LOG says, since setting the switch is the request. The caller tests
// its switch; the level governs only the traces no switch asks for.
template <class... Args>
void asked(fmt::format_string<Args...> format, Args&&... args) {
  write_err(fmt::format(format, std::forward<Args>(args)...));
}

// The same for printf-style lines.
void print_c(const char* format, ...) __attribute__((format(printf, 1, 2)));
void err_c(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bkl_core::trace
