#pragma once
// A many-senders, one-receiver first-in first-out channel. Sending never blocks on the receiver
// and fails quietly once the receiver is gone; the receiver drains whatever arrived.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace bkl_platform_mac::ntv::session {

template <class T>
struct ChannelCore {
  std::mutex mu{};
  std::deque<T> items{};
  bool receiver_alive{true};
};

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}

  // False when there is no channel or its receiver was dropped; the value is then lost.
  bool send(T value) const {
    if (!core_) return false;
    std::lock_guard lock(core_->mu);
    if (!core_->receiver_alive) return false;
    core_->items.push_back(std::move(value));
    return true;
  }
  bool connected() const { return core_ != nullptr; }

 private:
  std::shared_ptr<ChannelCore<T>> core_{};
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& o) noexcept : core_(std::move(o.core_)) {}
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      core_ = std::move(o.core_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  std::optional<T> try_recv() {
    if (!core_) return std::nullopt;
    std::lock_guard lock(core_->mu);
    if (core_->items.empty()) return std::nullopt;
    T v = std::move(core_->items.front());
    core_->items.pop_front();
    return v;
  }
  std::vector<T> drain() {
    std::vector<T> out;
    if (!core_) return out;
    std::lock_guard lock(core_->mu);
    out.reserve(core_->items.size());
    for (auto& v : core_->items) out.push_back(std::move(v));
    core_->items.clear();
    return out;
  }

 private:
  void close() {
    if (!core_) return;
    std::lock_guard lock(core_->mu);
    core_->receiver_alive = false;
    core_->items.clear();
  }
  std::shared_ptr<ChannelCore<T>> core_{};
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace bkl_platform_mac::ntv::session
