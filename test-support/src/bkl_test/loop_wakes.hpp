#pragma once
// Stands in for the window loop while a test runs: opens the main thread's inbox with a wake
// that counts, and closes it when the test ends (an assertion that returns early included).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "bkl_core/main_inbox.hpp"

namespace bkl_test {

class LoopWakes {
 public:
  // `at_wake` runs in each wake, under the counter's lock (to see what the hand-over stored).
  explicit LoopWakes(std::function<void()> at_wake = {}) : at_wake_(std::move(at_wake)) {
    bkl_core::main_inbox::open([this] {
      std::lock_guard lock(mu_);
      if (at_wake_) at_wake_();
      ++wakes_;
      cv_.notify_all();
    });
  }
  ~LoopWakes() { bkl_core::main_inbox::close(); }
  LoopWakes(const LoopWakes&) = delete;
  LoopWakes& operator=(const LoopWakes&) = delete;

  int wakes() {
    std::lock_guard lock(mu_);
    return wakes_;
  }
  // True once the loop was woken more than `seen` times in all; false after the hang guard.
  bool woken_after(int seen, std::chrono::seconds guard = std::chrono::seconds(60)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, guard, [&] { return wakes_ > seen; });
  }

 private:
  std::function<void()> at_wake_;
  std::mutex mu_{};
  std::condition_variable cv_{};
  int wakes_{0};
};

}  // namespace bkl_test
