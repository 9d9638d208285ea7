#pragma once
// A process-wide cell that can be set once: the first value stays and later ones are dropped.
// Safe to read and set from any thread.
#include <mutex>
#include <optional>
#include <utility>

namespace bkl_platform_mac::ntv {

template <class T>
class OnceCell {
 public:
  // True when this call stored the value.
  bool set(T value) {
    std::lock_guard lock(mu_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::optional<T> get() const {
    std::lock_guard lock(mu_);
    return value_;
  }

 private:
  mutable std::mutex mu_{};
  std::optional<T> value_{};
};

}  // namespace bkl_platform_mac::ntv
