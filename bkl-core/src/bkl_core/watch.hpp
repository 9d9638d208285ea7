#pragma once
// The vault watcher: turns the file-system events under the vault into one change signal per
// quiet burst (the vault untouched for 500 ms). The store's own hidden folder and the version
// history's folder do not count as changes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bkl_core/own_writes.hpp"
#include "bkl_core/result.hpp"
#include "bkl_core/vault.hpp"

namespace bkl_core::watch {

// One note path that changed from outside, with what it holds now (read on the watcher's
// thread, so the receiver only merges it); none when it holds no note any more.
struct PathChange {
  std::string rel{};
  std::optional<vault::ScannedNote> note{};
};

// What the signals taken at once stand for: `full` when only a whole reload can tell
// (folders, conflict copies, lost events, errors), else the note paths that changed.
struct Changes {
  bool full{false};
  std::vector<PathChange> paths{};
};

// The state one signal channel shares between the watcher thread and the receiver.
struct SignalState {
  std::mutex mutex{};
  std::condition_variable ready{};
  std::size_t waiting{0};
  bool receiver_alive{true};
  // The changes behind the waiting signals, merged (a later read of a path replaces the
  // earlier one).
  bool full{false};
  std::map<std::string, PathChange> paths{};
};

// The receiving end of change signals (unit messages). Dropping it ends the watcher at its
// next signal.
class SignalReceiver {
 public:
  explicit SignalReceiver(std::shared_ptr<SignalState> state) : state_(std::move(state)) {}
  SignalReceiver(SignalReceiver&&) noexcept = default;
  SignalReceiver& operator=(SignalReceiver&& other) noexcept;
  SignalReceiver(const SignalReceiver&) = delete;
  SignalReceiver& operator=(const SignalReceiver&) = delete;
  ~SignalReceiver();

  // Takes one waiting signal; false when none is waiting.
  bool try_recv();
  // Takes every waiting signal with the changes behind them; none when no signal is waiting.
  std::optional<Changes> try_recv_changes();
  // Waits up to `timeout` for one signal.
  bool recv_timeout(std::chrono::milliseconds timeout);

 private:
  void close();
  std::shared_ptr<SignalState> state_;
};

// Wakes the watcher thread from its wait for file-system events (an event counter).
struct StopWake {
  int fd{-1};
  StopWake();
  ~StopWake();
  StopWake(const StopWake&) = delete;
  StopWake& operator=(const StopWake&) = delete;
  void ring() const;
};

// Stops the watcher thread: the flag, then a wake of its wait, so it ends at once. Copies
// share the flag.
struct WatcherStop {
  std::shared_ptr<std::atomic<bool>> flag{std::make_shared<std::atomic<bool>>(false)};
  std::shared_ptr<StopWake> wake{std::make_shared<StopWake>()};
  // The thread, stopped and waited for when the last copy goes, so that it never runs on
  // while the process tears down what it uses.
  std::shared_ptr<void> thread{};
  void stop() const {
    flag->store(true, std::memory_order_release);
    if (wake) wake->ring();
  }
};

// How the watcher covers folders it cannot watch (the inotify watch limit, permissions): it
// looks at them every `poll_every` and signals when anything below them changed.
// `max_watches` caps the watches it places, so tests can reach the limit.
struct WatchOptions {
  std::chrono::milliseconds poll_every{std::chrono::seconds(30)};
  std::size_t max_watches{static_cast<std::size_t>(-1)};
  // The application's own note writes: a note path that still holds what was recorded for it
  // is no change, and a burst made only of such writes sends no signal.
  std::shared_ptr<own_writes::OwnWrites> own{};
};

// Watches every folder below the root (folders created later too; symbolic links are not
// followed) on the thread "bkl-vault-watch". Fails when the root cannot be watched or the
// thread cannot start; then nothing keeps running. A sub-folder that cannot be watched is
// polled instead, and the first such failure writes one "degrade" line naming its cause.
[[nodiscard]] Result<std::pair<SignalReceiver, WatcherStop>> spawn_watcher(const std::filesystem::path& root);
[[nodiscard]] Result<std::pair<SignalReceiver, WatcherStop>> spawn_watcher(const std::filesystem::path& root,
                                                                           const WatchOptions& options);

}  // namespace bkl_core::watch
