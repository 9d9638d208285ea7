/*
 * Serves one connection at a time on a thread the constructor starts. `serve` polls the listening
 * socket, `answer` reads the request head, counts a hit and copies the route's reply under the
 * lock, then `send_body` writes the body in pieces that stop at the gate, stall and drop limits.
 * The gate flags are shared with the test through `mu_` and `cv_`. The destructor sets `stop_` and
 * opens the gate so the thread can finish before it is joined.
 */
#include "bkl_test/loopback_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace bkl_test {

namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE, so a client that hangs up mid-body ends the reply, not the
// test process.
bool send_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

LoopbackHttp::LoopbackHttp() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads it back into `port_`.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0) {
    throw std::runtime_error("bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, so `serve` sees the socket and port already set.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttp::~LoopbackHttp() {
  // Opening the gate releases a body waiting in `send_body`; without it the join would block.
  stop_ = true;
  open_gate();
  thread_.join();
  ::close(listen_fd_);
}

void LoopbackHttp::route(const std::string& path, HttpReply reply) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(reply);
}

std::string LoopbackHttp::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LoopbackHttp::hits(const std::string& path) {
  std::lock_guard lock(mu_);
  // A path never requested reads as 0, since operator[] inserts a zero count.
  return hits_[path];
}

bool LoopbackHttp::wait_at_gate(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // Neither `at_gate_` nor `gate_open_` is ever reset, so once set, later waits and gates pass at
  // once.
  return cv_.wait_for(lock, limit, [this] { return at_gate_; });
}

void LoopbackHttp::open_gate() {
  std::lock_guard lock(mu_);
  gate_open_ = true;
  cv_.notify_all();
}

void LoopbackHttp::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms timeout bounds how long a stop request waits; a timeout just rechecks `stop_`.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void LoopbackHttp::answer(int fd) {
  std::string req;
  char buf[4096];
  // Reads up to the blank line ending the head, or 64 KiB; a request body is never read. A client
  // silent for 2 s gets no reply.
  while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return;
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) return;
    req.append(buf, static_cast<size_t>(r));
  }
  // For "GET /a?x HTTP/1.1" the path is "/a?x", query included, so a route must match it exactly.
  size_t sp1 = req.find(' ');
  size_t sp2 = req.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return;
  std::string path = req.substr(sp1 + 1, sp2 - sp1 - 1);
  HttpReply r;
  {
    std::lock_guard lock(mu_);
    // Counted before the lookup, so a 404 counts as a hit too.
    ++hits_[path];
    auto it = routes_.find(path);
    if (it == routes_.end()) {
      r.status = 404;
      r.body = "not found";
    } else {
      r = it->second;
    }
  }
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
  for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
  // Without it, the client reads the body until the socket closes after `answer` returns.
  if (r.content_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (!send_all(fd, head.data(), head.size())) return;
  send_body(fd, r);
}

bool LoopbackHttp::send_body(int fd, const HttpReply& r) {
  size_t sent = 0;
  while (sent < r.body.size()) {
    // With `drop_after` 10, the first piece is trimmed to 10 bytes, and the next pass returns here
    // and the connection closes.
    if (sent >= r.drop_after) return false;
    if (sent >= r.stall_after) {
      // Hold the connection until the client closes it or the test ends.
      while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
          char c;
          if (::recv(fd, &c, 1, 0) <= 0) return false;
        }
      }
      return false;
    }
    if (sent >= r.gate_after) {
      std::unique_lock lock(mu_);
      at_gate_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return gate_open_; });
    }
    size_t n = std::min(r.chunk, r.body.size() - sent);
    // Each piece ends at the next limit ahead: sent 0, chunk 16384, `gate_after` 100 gives n =
    // 100, so the gate check then fires at sent 100.
    for (size_t limit : {r.gate_after, r.stall_after, r.drop_after}) {
      if (limit > sent) n = std::min(n, limit - sent);
    }
    if (r.chunk_delay.count() > 0) std::this_thread::sleep_for(r.chunk_delay);
    if (!send_all(fd, r.body.data() + sent, n)) return false;
    sent += n;
  }
  return true;
}

}  // namespace bkl_test
