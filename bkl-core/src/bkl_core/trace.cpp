#include "bkl_core/trace.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <string_view>

namespace bkl_core::trace {
namespace {

// -1: not read yet.
std::atomic<int> STATE{-1};

bool from_environment() {
  const char* v = std::getenv("BKL_LOG");
  if (!v) return false;
  std::string_view s(v);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  auto is = [&](std::string_view w) {
    if (s.size() != w.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
      char c = s[i] >= 'A' && s[i] <= 'Z' ? char(s[i] - 'A' + 'a') : s[i];
      if (c != w[i]) return false;
    }
    return true;
  };
  return is("debug") || is("trace");
}

}  // namespace

bool enabled() {
  int s = STATE.load(std::memory_order_relaxed);
  if (s < 0) {
    s = from_environment() ? 1 : 0;
    STATE.store(s, std::memory_order_relaxed);
  }
  return s == 1;
}

void set_enabled(bool on) { STATE.store(on ? 1 : 0, std::memory_order_relaxed); }

void print_c(const char* format, ...) {
  if (!enabled()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace bkl_core::trace
