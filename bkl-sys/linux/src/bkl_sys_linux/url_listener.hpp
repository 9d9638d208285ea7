#pragma once
// Note links ("bkl://note/<id>") opened by other programs reach the running application through
// a Unix socket in the configuration root: the desktop starts the small sender `bkl-open-url`
// for the x-scheme-handler/bkl type, the sender writes the URL and closes, and the application
// reads it at the start of a frame. The main program is never started with a URL as its
// argument, which it would take for a vault folder.
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bkl_core/result.hpp"
#include "bkl_sys_linux/fd_wake.hpp"

namespace bkl_sys::linux_url {

inline constexpr size_t MAX_URL_BYTES = 8 * 1024;

// "<config root>/ipc/url.sock".
std::filesystem::path socket_path(const std::filesystem::path& config_root);
// A payload worth handing on: not empty, at most 8 KiB, valid UTF-8.
bool acceptable(std::string_view payload);

class Listener {
 public:
  // Makes the socket's folder (0700, a folder of this user, not a link) and binds the socket
  // (0600). A socket left by a process that is gone is replaced; one that another process
  // still listens on is left alone and reported.
  static bkl_core::Result<std::unique_ptr<Listener>> open(const std::filesystem::path& socket);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Never blocks: takes the waiting senders and what they wrote, and hands on every finished
  // payload in the order the senders connected. Payloads that fail `acceptable`, senders of
  // another user and senders that do not finish within 2 s are dropped.
  void pump(const std::function<void(std::string)>& deliver);
  // Calls `wake` from a thread of its own when a sender connects, once until the next pump, so
  // the loop, which sleeps until it has work, pumps at once. At most one call per listener.
  void wake_on_connect(std::function<void()> wake);
  // Senders connected whose payload is not whole yet: pumped again soon.
  bool waiting() const { return !senders_.empty(); }

 private:
  struct Sender {
    int fd{-1};
    std::string data{};
    bool done{false};
    bool refused{false};
    std::chrono::steady_clock::time_point since{};
  };
  Listener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_{-1};
  std::filesystem::path path_{};
  std::deque<Sender> senders_{};
  std::unique_ptr<linux_fd::FdWake> watch_{};
};

// The sender's side: connects, writes the URL and closes. The error when nothing listens.
bkl_core::Status send(const std::filesystem::path& socket, std::string_view url);

}  // namespace bkl_sys::linux_url
