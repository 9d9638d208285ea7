#pragma once
// A connection of our own to the session bus, for a short exchange on a worker thread.
#include <string>

struct sd_bus;

namespace bkl_app::session_bus {

// Opens the user's session bus, or the bus at `address` when it is not empty (tests). Returns the
// sd-bus error code (negative) or 0 with `*out` set; the caller closes it with
// sd_bus_flush_close_unref.
int open(const std::string& address, sd_bus** out);

}  // namespace bkl_app::session_bus
