#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests that must not reach the network: one thread,
// one connection at a time, replies looked up by path. A reply can be sent slowly, paused at a
// gate the test opens, stalled, or cut off, to show how a client copes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bkl_test {

struct HttpReply {
  int status{200};
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};
  // Without it the body ends when the connection closes.
  bool content_length{true};
  // The body goes out in pieces of this size, each after `chunk_delay`.
  size_t chunk{16'384};
  std::chrono::milliseconds chunk_delay{0};
  // After this many body bytes: wait until the test calls `open_gate` (then go on).
  size_t gate_after{SIZE_MAX};
  // After this many body bytes: send nothing more and hold the connection until the client
  // gives up or the server stops.
  size_t stall_after{SIZE_MAX};
  // After this many body bytes: close the connection.
  size_t drop_after{SIZE_MAX};
};

class LoopbackHttp {
 public:
  LoopbackHttp();
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  void route(const std::string& path, HttpReply reply);
  // "http://127.0.0.1:<port><path>".
  std::string url(const std::string& path) const;
  uint16_t port() const { return port_; }
  // Requests answered (or begun) for the path.
  int hits(const std::string& path);
  // Waits until a reply has reached its gate; false after the time limit.
  bool wait_at_gate(std::chrono::milliseconds limit = std::chrono::seconds(10));
  void open_gate();

 private:
  void serve();
  void answer(int fd);
  bool send_body(int fd, const HttpReply& r);

  int listen_fd_{-1};
  uint16_t port_{0};
  std::atomic<bool> stop_{false};
  std::mutex mu_{};
  std::condition_variable cv_{};
  std::map<std::string, HttpReply> routes_{};
  std::map<std::string, int> hits_{};
  bool at_gate_{false};
  bool gate_open_{false};
  std::thread thread_{};
};

}  // namespace bkl_test
