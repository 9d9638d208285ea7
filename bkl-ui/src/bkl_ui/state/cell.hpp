#pragma once
// Shared cells: a reference-counted, mutex-guarded value, and a shared atomic flag. The shell
// and the window passes hold the same cells. A panic ends the process, so a lock is never seen
// poisoned.
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace bkl_ui::state {

template <class T>
struct Cell {
  std::mutex mu{};
  T value{};

  Cell() = default;
  explicit Cell(T v) : value(std::move(v)) {}

  // Runs f with the value under the lock and gives its result.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mu);
    return std::forward<F>(f)(value);
  }
  T get() {
    std::lock_guard lock(mu);
    return value;
  }
  void set(T v) {
    std::lock_guard lock(mu);
    value = std::move(v);
  }
};

template <class T>
using Shared = std::shared_ptr<Cell<T>>;

template <class T, class... A>
Shared<T> make_shared_cell(A&&... a) {
  auto c = std::make_shared<Cell<T>>();
  c->value = T(std::forward<A>(a)...);
  return c;
}

using SharedFlag = std::shared_ptr<std::atomic<bool>>;
inline SharedFlag make_flag(bool v = false) { return std::make_shared<std::atomic<bool>>(v); }

}  // namespace bkl_ui::state
