/*
 * Builds the record of real callables the running program uses (linux_ports) and, with
 * use_system_notifications, swaps in a notify that queues posts for one worker thread. Workers
 * start detached through spawn_named, which names the thread and runs its body through the main
 * inbox hand-over. The queue is shared by the notify callable on the caller's thread and the
 * poster thread. Its posting flag, read and written only under the mutex, keeps at most one poster
 * running without losing a post that arrives while the poster is finishing.
 */
#include "bkl_app/ports.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "bkl_app/reminders/notify_service.hpp"
#include "bkl_app/startup/panic.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_core/main_inbox.hpp"
#include "bkl_platform_mac/motion.hpp"
#include "bkl_platform_mac/notify_out.hpp"
#include "bkl_ui/state/ext.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_app {
namespace {

// The notifications waiting for the poster thread, and whether one runs.
struct NotifyQueue {
  std::mutex mu{};
  std::vector<bkl_platform_mac::notify_out::Notification> waiting{};
  // Set by the caller that starts a poster; cleared by the poster when it finds nothing waiting,
  // or by the caller when the thread could not start.
  bool posting{false};
};

void write_stderr_line(std::string_view line) { bkl_core::trace::write_err(std::string(line) + '\n'); }

// std::thread throws std::system_error when no thread can be created; returning false lets the
// caller undo its own bookkeeping. The name and body move into the detached thread's lambda, so
// they live as long as the thread does.
bool spawn_named(std::string name, std::function<void()> body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)] {
      startup::set_thread_name(name);
      // What the worker leaves for the main thread (a flag, a result, a queue) is taken at once:
      // its whole run is its hand-over.
      bkl_core::main_inbox::hand_over(body);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

Ports linux_ports() {
  Ports p;
  p.now = [] { return std::chrono::steady_clock::now(); };
  p.local_now = bkl_core::clock::system_clock();
  p.report = [](std::string_view line, std::string_view level) {
    write_stderr_line(line);
    if (!level.empty()) bkl_core::diag_log::diag_write(level, line);
  };
  // Without the system interface there is no notification service to reach.
  p.notify = [](std::string, std::string) {
    // Static, so one warning per process however often the callable is copied or called: exchange
    // returns the old value, and only the first call sees false.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) write_stderr_line("bkl-app: no notification service; reminders are not shown");
  };
  p.notifications_disabled = [] { return false; };
  p.spawn = spawn_named;
  p.write_thread = true;
  // _exit skips the C library's exit processing, so buffered output on stdout and stderr is
  // flushed by hand first or it would be lost.
  p.exit = [](int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
  };
  p.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  p.set_always_on_top = [](const std::string&, bool) {};
  // Only "spring-in" and "spring-out" are known; any other name gives 0.
  p.duration_ms = [](std::string_view motion) -> uint32_t {
    using bkl_platform_mac::MotionKind;
    if (motion == "spring-in") return bkl_platform_mac::motion::duration_ms_for(MotionKind::SpringIn);
    if (motion == "spring-out") return bkl_platform_mac::motion::duration_ms_for(MotionKind::SpringOut);
    return 0;
  };
  return p;
}

void use_system_notifications(Ports& ports, bkl_sys::system::Platform& sys,
                              std::shared_ptr<bkl_ui::ext::ExtQueue> ext) {
  bkl_sys::system::Platform* s = &sys;
  // The notify callable, every poster and notifications_disabled share this watch, so its thread
  // keeps running while any of them holds it.
  auto watch = notify_service::Watch::start();
  auto queue = std::make_shared<NotifyQueue>();
  ports.notify = [s, ext, watch, queue](std::string title, std::string body) {
    {
      std::lock_guard lock(queue->mu);
      queue->waiting.push_back({std::move(title), std::move(body)});
      // A poster already running will take this item in one of its next batches.
      if (queue->posting) return;
      queue->posting = true;
    }
    // One poster at a time takes what waits in batches: a start with two thousand overdue
    // reminders runs the tool twenty times, not two thousand processes at once.
    bool started = spawn_named("bkl-notify", [s, ext, watch, queue] {
      while (true) {
        std::vector<bkl_platform_mac::notify_out::Notification> batch;
        {
          std::lock_guard lock(queue->mu);
          if (queue->waiting.empty()) {
            queue->posting = false;
            return;
          }
          // Takes the oldest n, moved out and then erased, so notifications are posted in the
          // order they were queued; e.g. with three waiting and a larger BATCH_MAX, all three go
          // at once and the next loop finds the queue empty and exits.
          const size_t n = std::min(queue->waiting.size(), bkl_platform_mac::notify_out::BATCH_MAX);
          batch.assign(std::make_move_iterator(queue->waiting.begin()),
                       std::make_move_iterator(queue->waiting.begin() + std::ptrdiff_t(n)));
          queue->waiting.erase(queue->waiting.begin(), queue->waiting.begin() + std::ptrdiff_t(n));
        }
        // On failure the watch is asked for a fresh check, and each title of the failed batch goes
        // back as an event; the loop then goes on with whatever waits.
        if (bkl_platform_mac::notify_out::notify_all(*s, batch)) continue;
        watch->recheck();
        if (ext) {
          for (auto& n : batch) ext->push(bkl_ui::ext::ExtEvent::NotificationFailed{std::move(n.title)});
        }
      }
    });
    // Without this the flag would stay set and no later notify would ever start a poster; the
    // items stay queued for the next call.
    if (!started) {
      std::lock_guard lock(queue->mu);
      queue->posting = false;
    }
  };
  ports.notifications_disabled = [watch] { return watch->unavailable(); };
}

}  // namespace bkl_app
