#include "bkl_core/main_inbox.hpp"

#include <charconv>
#include <memory>
#include <mutex>
#include <string>

#include "bkl_core/probes.hpp"

namespace bkl_core::main_inbox {
namespace {

constexpr std::chrono::milliseconds DEFAULT_IDLE_CAP{5000};

std::mutex MUTEX;
std::shared_ptr<const std::function<void()>> WAKE;

std::chrono::milliseconds read_idle_cap() {
  const auto v = probes::announced_read(probes::IDLE_CAP);
  if (!v) return DEFAULT_IDLE_CAP;
  long long ms = 0;
  const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), ms);
  // A value that is no whole number of milliseconds, or none above zero, leaves the net as it is.
  if (ec != std::errc{} || end != v->data() + v->size() || ms <= 0) return DEFAULT_IDLE_CAP;
  return std::chrono::milliseconds(ms);
}

}  // namespace

std::chrono::milliseconds idle_cap() {
  static const std::chrono::milliseconds cap = read_idle_cap();
  return cap;
}

void hand_over(const std::function<void()>& put) {
  if (put) put();
  std::shared_ptr<const std::function<void()>> w;
  {
    std::lock_guard lock(MUTEX);
    w = WAKE;
  }
  // Outside the lock: the loop's wake takes locks of its own.
  if (w) (*w)();
}

void open(std::function<void()> wake) {
  auto w = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
  std::lock_guard lock(MUTEX);
  WAKE = std::move(w);
}

void close() {
  std::lock_guard lock(MUTEX);
  WAKE = nullptr;
}

}  // namespace bkl_core::main_inbox
