/*
 * Opens a bus connection: the user's session bus for an empty address, otherwise a client started
 * on that address; on failure it closes the half-made connection, nulls *out and returns the
 * negative code.
 */
#include "bkl_app/session_bus.hpp"

#include <systemd/sd-bus.h>

namespace bkl_app::session_bus {

int open(const std::string& address, sd_bus** out) {
  sd_bus* bus = nullptr;
  int r = 0;
  if (address.empty()) {
    r = sd_bus_open_user(&bus);
  } else if ((r = sd_bus_new(&bus)) >= 0) {
    sd_bus_set_bus_client(bus, 1);
    if ((r = sd_bus_set_address(bus, address.c_str())) >= 0) r = sd_bus_start(bus);
  }
  if (r < 0) {
    sd_bus_flush_close_unref(bus);
    *out = nullptr;
    return r;
  }
  *out = bus;
  return 0;
}

}  // namespace bkl_app::session_bus
