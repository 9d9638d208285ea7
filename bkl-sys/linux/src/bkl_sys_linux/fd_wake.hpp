#pragma once
// Wakes the main loop, which sleeps until it has work, when a descriptor the main thread reads
// (a listening socket, a display connection) has something to read. A thread of its own polls
// the descriptor and calls the wake once; the descriptor stays readable until the main thread has
// read it, so the thread then waits for `taken` before it polls again.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace bkl_sys::linux_fd {

class FdWake {
 public:
  // None when the thread or its stop counter cannot be made: the loop then reads at its next
  // pass. `fd` must outlive the watch.
  static std::unique_ptr<FdWake> start(int fd, std::function<void()> wake, const char* thread_name);
  ~FdWake();
  FdWake(const FdWake&) = delete;
  FdWake& operator=(const FdWake&) = delete;

  // The main thread read the descriptor: the watch polls it again.
  void taken();

 private:
  FdWake() = default;
  void run(int fd, const std::function<void()>& wake);

  std::mutex mu_{};
  std::condition_variable cv_{};
  uint64_t reads_{0};
  bool stopping_{false};
  int stop_fd_{-1};
  std::thread thread_{};
};

}  // namespace bkl_sys::linux_fd
