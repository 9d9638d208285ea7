#include "bkl_core/loop_wake.hpp"

#include <memory>
#include <mutex>

namespace bkl_core::loop_wake {
namespace {

std::mutex MUTEX;
std::shared_ptr<const std::function<void()>> WAKER;

}  // namespace

void set(std::function<void()> waker) {
  auto w = waker ? std::make_shared<const std::function<void()>>(std::move(waker)) : nullptr;
  std::lock_guard lock(MUTEX);
  WAKER = std::move(w);
}

void wake() {
  std::shared_ptr<const std::function<void()>> w;
  {
    std::lock_guard lock(MUTEX);
    w = WAKER;
  }
  // Called outside the lock: the hook may take locks of its own.
  if (w) (*w)();
}

}  // namespace bkl_core::loop_wake
