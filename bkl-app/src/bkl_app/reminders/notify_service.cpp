/*
 * Answers whether a notification service is reachable, by asking the bus daemon whether the name
 * has an owner or, failing that, can be activated. Each check opens its own connection with a call
 * timeout and closes it. Watch::run loops: it clears again_, drops the lock for the check so
 * recheck and the destructor never wait on the bus, stores the result atomically, and sleeps until
 * RECHECK passes, a recheck is asked for, or stop is set.
 */
#include "bkl_app/reminders/notify_service.hpp"

#include <systemd/sd-bus.h>

#include <cstring>

#include "bkl_app/session_bus.hpp"
#include "bkl_app/startup/panic.hpp"

namespace bkl_app::notify_service {
namespace {

constexpr const char* DBUS = "org.freedesktop.DBus";
constexpr const char* DBUS_PATH = "/org/freedesktop/DBus";
// A bus that does not answer counts as no service, and never holds the watch thread for long.
constexpr std::uint64_t CALL_TIMEOUT_US = 1'000'000;

bool has_owner(sd_bus* bus) {
  sd_bus_message* reply = nullptr;
  int owned = 0;
  int r = sd_bus_call_method(bus, DBUS, DBUS_PATH, DBUS, "NameHasOwner", nullptr, &reply, "s", SERVICE);
  // Any negative result from the call or the read makes the answer false.
  if (r >= 0) r = sd_bus_message_read(reply, "b", &owned);
  sd_bus_message_unref(reply);
  return r >= 0 && owned;
}

bool activatable(sd_bus* bus) {
  sd_bus_message* reply = nullptr;
  bool found = false;
  int r = sd_bus_call_method(bus, DBUS, DBUS_PATH, DBUS, "ListActivatableNames", nullptr, &reply, "");
  if (r >= 0 && sd_bus_message_enter_container(reply, 'a', "s") >= 0) {
    const char* name = nullptr;
    // The loop ends at the end of the array or on a read error; a failed call or container entry
    // leaves found false.
    while (sd_bus_message_read(reply, "s", &name) > 0) {
      if (std::strcmp(name, SERVICE) == 0) found = true;
    }
  }
  sd_bus_message_unref(reply);
  return found;
}

}  // namespace

Presence check_session_bus(const std::string& address) {
  sd_bus* bus = nullptr;
  if (session_bus::open(address, &bus) < 0) return Presence::Absent;
  sd_bus_set_method_call_timeout(bus, CALL_TIMEOUT_US);
  // The activatable list is asked only when the name has no owner.
  Presence p = has_owner(bus) || activatable(bus) ? Presence::Present : Presence::Absent;
  sd_bus_flush_close_unref(bus);
  return p;
}

std::shared_ptr<Watch> Watch::start() {
  std::shared_ptr<Watch> w(new Watch());
  // The thread holds a raw pointer, not the shared_ptr, so it never keeps the Watch alive; the
  // destructor joins it before members are destroyed.
  w->thread_ = std::thread([raw = w.get()] {
    startup::set_thread_name("bkl-notif-watch");
    raw->run();
  });
  return w;
}

Watch::~Watch() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock so run cannot miss it between its predicate check and its wait.
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Watch::recheck() {
  {
    std::lock_guard lock(mu_);
    again_ = true;
  }
  cv_.notify_all();
}

void Watch::run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    // Cleared before the check, so a recheck asked during the check causes one more right after
    // it.
    again_ = false;
    lock.unlock();
    presence_.store(int(check_session_bus()));
    lock.lock();
    cv_.wait_for(lock, RECHECK, [this] { return stop_ || again_; });
  }
}

}  // namespace bkl_app::notify_service
