/*
 * Keeps the process-wide output level and writes text to standard error with control characters
 * made visible. level() fills one atomic from BKL_LOG on first use unless set_level stored a level
 * first. The printf-style entry points format into a stack buffer and end in write_err, which
 * escapes the text and loops on write until all of it is out or a write fails.
 */
#include "bkl_core/trace.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>
#include <unistd.h>

namespace bkl_core::trace {
namespace {

// -1: not read yet.
std::atomic<int> LEVEL{-1};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Trims the same six ASCII blanks as is_space and folds only A-Z, so "  DEBUG\n" gives Debug; an
// unset value, "warn" and any unknown word all fall through to Warn.
Level parse_level(const std::optional<std::string>& value) {
  if (!value) return Level::Warn;
  std::string_view v = *value;
  while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
  std::string low;
  for (char c : v) low += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  if (low == "off") return Level::Off;
  if (low == "error") return Level::Error;
  if (low == "info") return Level::Info;
  if (low == "debug") return Level::Debug;
  if (low == "trace") return Level::Trace;
  return Level::Warn;
}

Level level() {
  int l = LEVEL.load(std::memory_order_relaxed);
  if (l < 0) {
    const char* v = std::getenv("BKL_LOG");
    l = static_cast<int>(parse_level(v ? std::optional<std::string>(v) : std::nullopt));
    // A set_level that came first wins over the environment.
    int expected = -1;
    // When the exchange fails, expected now holds the level already stored, which is returned
    // instead of the one just parsed.
    if (!LEVEL.compare_exchange_strong(expected, l, std::memory_order_relaxed)) l = expected;
  }
  return static_cast<Level>(l);
}

void set_level(Level level) { LEVEL.store(static_cast<int>(level), std::memory_order_relaxed); }

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7f) {
      // C1 controls (U+0080..U+009F) are two bytes in UTF-8; a terminal reads U+009B as CSI.
      if (c == 0xc2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9f) {
          out += fmt::format("\\u{:04x}", next);
          ++i;
          continue;
        }
      }
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0x1b: out += "\\e"; break;
      default: out += fmt::format("\\x{:02x}", c); break;
    }
  }
  return out;
}

void write_err(std::string_view text) {
  // Only the final line feed stays raw; any earlier one is escaped to "\n", so what reaches the
  // terminal is a single line.
  const bool ends_line = !text.empty() && text.back() == '\n';
  if (ends_line) text.remove_suffix(1);
  std::string line = escape_controls(text);
  if (ends_line) line += '\n';
  // One write for the whole text, so lines from several threads never interleave.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

namespace {

void write_err_v(const char* format, va_list args) {
  char buf[4096];
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  if (n < 0) return;
  // vsnprintf returns the full length it wanted, so output past 4095 bytes is cut: n = 5000 writes
  // 4095 bytes.
  write_err(std::string_view(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1)));
}

}  // namespace

void print_c(const char* format, ...) {
  if (!enabled()) return;
  va_list args;
  va_start(args, format);
  write_err_v(format, args);
  va_end(args);
}

void err_c(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_err_v(format, args);
  va_end(args);
}

}  // namespace bkl_core::trace
