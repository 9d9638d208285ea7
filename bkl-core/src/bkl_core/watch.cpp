#include "watch.hpp"

#include <fmt/core.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "diag_log.hpp"
#include "fsutil.hpp"
#include "bkl_core/main_inbox.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_core::watch {

namespace {

constexpr auto QUIET = std::chrono::milliseconds(500);
constexpr const char* THREAD_NAME = "bkl-vault-watch";  // Linux allows 15 bytes
constexpr uint32_t MASK = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                          IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR;

// Folders at the vault root whose changes are the application's own: its hidden folder and the
// version history's repository (whose commits must not reload the vault).
bool is_own_folder(std::string_view rel) {
  for (std::string_view top : {std::string_view(".brisklet"), std::string_view(".git")}) {
    if (rel == top || (rel.starts_with(top) && rel.size() > top.size() && rel[top.size()] == '/')) return true;
  }
  return false;
}

// 64-bit FNV-1a, continued from `h`.
uint64_t fnv(uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

struct Watcher {
  int fd{-1};
  std::string root;
  std::unordered_map<int, std::string> dirs;  // watch descriptor -> folder relative to root
  WatchOptions options{};
  // Folders that could not be watched, with a print of what is below them.
  std::unordered_map<std::string, uint64_t> unwatched;
  bool reported{false};
  // The burst not yet signalled: whether only a whole reload can tell what changed, and the
  // note paths that changed.
  bool full{false};
  std::set<std::string> paths{};

  ~Watcher() {
    if (fd >= 0) ::close(fd);
  }

  std::string abs(const std::string& rel) const { return rel.empty() ? root : root + "/" + rel; }

  bool watched(const std::string& rel) const {
    for (const auto& [wd, d] : dirs) {
      if (d == rel) return true;
    }
    return false;
  }

  int add_watch(const std::string& rel) {
    if (dirs.size() >= options.max_watches && !watched(rel)) {
      errno = ENOSPC;
      return -1;
    }
    return ::inotify_add_watch(fd, abs(rel).c_str(), MASK);
  }

  // Names, kinds, sizes and change times of everything below a folder (links not followed).
  uint64_t print(const std::string& rel, uint64_t h = 0xcbf29ce484222325ULL) const {
    auto entries = fsutil::list_dir(abs(rel));
    if (!entries) return fnv(h, "?");
    for (const auto& e : *entries) {
      std::string child = rel.empty() ? e.name : rel + "/" + e.name;
      h = fnv(h, child);
      struct stat st {};
      if (::lstat(abs(child).c_str(), &st) == 0) {
        const int64_t facts[] = {st.st_mode, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_nsec};
        h = fnv(h, std::string_view(reinterpret_cast<const char*>(facts), sizeof facts));
      }
      if (e.kind == fsutil::DirEntry::Kind::Dir && !is_own_folder(child)) h = print(child, h);
    }
    return h;
  }

  // A folder left to polling; the first one of the watcher's life is reported with its cause.
  void cannot_watch(const std::string& rel, int err) {
    if (unwatched.contains(rel)) return;
    unwatched.emplace(rel, print(rel));
    if (reported) return;
    reported = true;
    const std::string msg = fmt::format(
        "bkl-core: vault watcher degraded (folders it cannot watch are polled every {:g}s): {}: {}",
        static_cast<double>(options.poll_every.count()) / 1000.0, rel,
        std::system_category().message(err));
    bkl_core::trace::err("{}\n", msg);
    diag_log::diag_write("degrade", msg);
  }

  // Looks at every polled folder: true when something below one changed. A folder that can
  // be watched again (the limit raised, watches freed) goes back to events.
  bool poll_unwatched() {
    bool changed = false;
    std::vector<std::string> folders;
    for (auto& [rel, before] : unwatched) {
      const uint64_t now = print(rel);
      changed = changed || now != before;
      before = now;
      folders.push_back(rel);
    }
    for (const std::string& rel : folders) {
      auto it = unwatched.find(rel);
      if (it == unwatched.end()) continue;
      const uint64_t kept = it->second;
      unwatched.erase(it);
      struct stat st {};
      const bool gone = ::lstat(abs(rel).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
      if (!gone && add_tree(rel) < 0) unwatched.insert_or_assign(rel, kept);
    }
    return changed;
  }

  // Watches a folder and every folder below it. Adding a watch for a folder that is already
  // watched returns its descriptor again, which also refreshes a renamed folder's path.
  int add_tree(const std::string& rel) {
    int wd = add_watch(rel);
    if (wd < 0) {
      if (!rel.empty()) cannot_watch(rel, errno);
      return -1;
    }
    dirs[wd] = rel;
    auto entries = fsutil::list_dir(abs(rel));
    if (!entries) return wd;
    for (const auto& e : *entries) {
      if (e.kind != fsutil::DirEntry::Kind::Dir) continue;
      std::string child = rel.empty() ? e.name : rel + "/" + e.name;
      if (is_own_folder(child)) continue;
      add_tree(child);
    }
    return wd;
  }

  // Reads every waiting event; true when one of them counts as a change of the vault.
  bool drain() {
    alignas(struct inotify_event) char buf[16384];
    bool changed = false;
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
          // An error counts as a change: the whole reload finds out.
          changed = true;
          full = true;
        }
        return changed;
      }
      if (n == 0) return changed;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<struct inotify_event*>(p);
        p += sizeof(struct inotify_event) + ev->len;
        changed = handle(*ev) || changed;
      }
    }
  }

  bool handle(const struct inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      // Events were lost, folder creations among them: watch the whole tree again.
      add_tree("");
      full = true;
      return true;
    }
    auto it = dirs.find(ev.wd);
    if (ev.mask & IN_IGNORED) {
      if (it != dirs.end()) dirs.erase(it);
      return false;
    }
    if (it == dirs.end()) {
      full = true;
      return true;
    }
    std::string rel = it->second;
    if (ev.len > 0) {
      std::string_view name(ev.name);
      rel = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
    }
    if (is_own_folder(rel)) return false;
    // A folder moved away drops its watches (it may have left the vault); one moved in, or to
    // a new name inside the vault, is watched again under its new path.
    if ((ev.mask & IN_ISDIR) && (ev.mask & IN_MOVED_FROM)) remove_tree(rel);
    if ((ev.mask & IN_ISDIR) && (ev.mask & (IN_CREATE | IN_MOVED_TO))) add_tree(rel);
    classify(ev, rel);
    return true;
  }

  // Folders, the watched folders themselves and conflict copies need the whole reload (the
  // conflict walk, the lists); a note file is reloaded alone; the store's temporary siblings
  // and other files (images) change no note.
  void classify(const struct inotify_event& ev, const std::string& rel) {
    if ((ev.mask & IN_ISDIR) || ev.len == 0) {
      full = true;
      return;
    }
    std::string_view name(ev.name);
    if (vault::is_conflict_copy(name)) {
      full = true;
    } else if (vault::is_note_file(name)) {
      paths.insert(rel);
    }
  }

  // The burst's changes, with the note paths that still hold what this process wrote left
  // out and the others read now. Clears the burst.
  Changes take_changes() {
    Changes out;
    out.full = full;
    if (!full) {
      for (const std::string& rel : paths) {
        if (options.own && options.own->is_own(root, rel)) continue;
        out.paths.push_back(PathChange{rel, vault::read_note_at(root, rel)});
      }
    }
    full = false;
    paths.clear();
    return out;
  }

  void remove_tree(const std::string& rel) {
    for (auto it = dirs.begin(); it != dirs.end();) {
      const std::string& d = it->second;
      if (d == rel || (d.starts_with(rel) && d.size() > rel.size() && d[rel.size()] == '/')) {
        ::inotify_rm_watch(fd, it->first);
        it = dirs.erase(it);
      } else {
        ++it;
      }
    }
  }
};

struct SignalSender {
  std::shared_ptr<SignalState> state;
  // False when the receiver is gone.
  bool send(Changes changes = Changes{.full = true}) {
    bool alive = true;
    // The main loop takes the changes at once, not at its next timer.
    main_inbox::hand_over([&] {
      std::lock_guard lock(state->mutex);
      alive = state->receiver_alive;
      if (!alive) return;
      state->full = state->full || changes.full;
      for (auto& c : changes.paths) state->paths.insert_or_assign(c.rel, std::move(c));
      ++state->waiting;
      state->ready.notify_one();
    });
    return alive;
  }
};

// Milliseconds to wait for the next event: until a pending burst falls quiet or the next look
// at the polled folders, else for as long as it takes (-1).
int wait_ms(std::chrono::steady_clock::time_point now, bool pending, std::chrono::steady_clock::time_point latest,
            bool polling, std::chrono::steady_clock::time_point next_poll) {
  using std::chrono::milliseconds;
  long long wait = -1;
  if (pending) wait = std::chrono::ceil<milliseconds>(latest + QUIET - now).count();
  if (polling) {
    long long p = std::chrono::ceil<milliseconds>(next_poll - now).count();
    wait = pending ? std::min(wait, p) : p;
  }
  if (!pending && !polling) return -1;
  return int(std::clamp<long long>(wait, 0, 60'000));
}

void run(std::unique_ptr<Watcher> watcher, SignalSender sender, std::shared_ptr<std::atomic<bool>> flag,
         std::shared_ptr<StopWake> wake) {
  ::pthread_setname_np(::pthread_self(), THREAD_NAME);
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> latest;
  bool own_only = false;
  Clock::time_point next_poll = Clock::now() + watcher->options.poll_every;
  while (!flag->load(std::memory_order_acquire)) {
    // Blocks on the events themselves: an idle vault costs no wake-ups.
    struct pollfd pfd[2] = {{watcher->fd, POLLIN, 0}, {wake->fd, POLLIN, 0}};
    int r = ::poll(pfd, 2, wait_ms(Clock::now(), latest.has_value(), latest.value_or(Clock::time_point{}), !watcher->unwatched.empty(),
                                   next_poll));
    if (r < 0 && errno != EINTR) {
      // Without a working wait, fall back to short naps rather than a busy loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (flag->load(std::memory_order_acquire)) break;
    if (r > 0 && (pfd[0].revents & POLLIN) && watcher->drain()) latest = Clock::now();
    if (!watcher->unwatched.empty() && Clock::now() >= next_poll) {
      next_poll = Clock::now() + watcher->options.poll_every;
      if (watcher->poll_unwatched()) {
        latest = Clock::now();
        watcher->full = true;
      }
    }
    if (latest && Clock::now() - *latest >= QUIET) {
      latest.reset();
      own_only = !watcher->full && !watcher->paths.empty();
      Changes changes = watcher->take_changes();
      // A burst of nothing but our own note writes is no change at all.
      if (own_only && changes.paths.empty()) continue;
      if (!sender.send(std::move(changes))) break;
    }
  }
}

}  // namespace

StopWake::StopWake() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopWake::~StopWake() {
  if (fd >= 0) ::close(fd);
}

void StopWake::ring() const {
  if (fd < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}

SignalReceiver& SignalReceiver::operator=(SignalReceiver&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

SignalReceiver::~SignalReceiver() { close(); }

void SignalReceiver::close() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
}

bool SignalReceiver::try_recv() {
  std::lock_guard lock(state_->mutex);
  if (state_->waiting == 0) return false;
  if (--state_->waiting == 0) {
    state_->full = false;
    state_->paths.clear();
  }
  return true;
}

std::optional<Changes> SignalReceiver::try_recv_changes() {
  std::lock_guard lock(state_->mutex);
  if (state_->waiting == 0) return std::nullopt;
  state_->waiting = 0;
  Changes out;
  out.full = state_->full;
  if (!out.full) {
    for (auto& [rel, c] : state_->paths) out.paths.push_back(std::move(c));
  }
  state_->full = false;
  state_->paths.clear();
  return out;
}

bool SignalReceiver::recv_timeout(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  if (!state_->ready.wait_for(lock, timeout, [&] { return state_->waiting > 0; })) return false;
  --state_->waiting;
  return true;
}

Result<std::pair<SignalReceiver, WatcherStop>> spawn_watcher(const std::filesystem::path& root) {
  return spawn_watcher(root, WatchOptions{});
}

Result<std::pair<SignalReceiver, WatcherStop>> spawn_watcher(const std::filesystem::path& root,
                                                             const WatchOptions& options) {
  auto watcher = std::make_unique<Watcher>();
  watcher->options = options;
  watcher->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watcher->fd < 0) return fail_errno();
  watcher->root = root.string();
  while (watcher->root.size() > 1 && watcher->root.back() == '/') watcher->root.pop_back();
  errno = 0;
  if (watcher->add_tree("") < 0) return fail_errno(errno != 0 ? errno : ENOENT);

  auto state = std::make_shared<SignalState>();
  WatcherStop stop;
  try {
    if (stop.wake->fd < 0) return fail_errno();
    auto t = std::make_unique<std::thread>(run, std::move(watcher), SignalSender{state}, stop.flag, stop.wake);
    // Named here as well as in the thread, so the name is in place before the caller returns.
    ::pthread_setname_np(t->native_handle(), THREAD_NAME);
    stop.thread = std::shared_ptr<std::thread>(t.release(), [flag = stop.flag, wake = stop.wake](std::thread* th) {
      flag->store(true, std::memory_order_release);
      wake->ring();
      if (th->get_id() == std::this_thread::get_id()) {
        th->detach();
      } else {
        th->join();
      }
      delete th;
    });
  } catch (const std::system_error& e) {
    return fail_errno(e.code().value());
  }
  return std::pair<SignalReceiver, WatcherStop>(SignalReceiver(std::move(state)), std::move(stop));
}

}  // namespace bkl_core::watch
