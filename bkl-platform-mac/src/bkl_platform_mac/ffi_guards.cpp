/*
 * Turns whatever a guard caught into one logged error line. caught_in_flight rethrows the active
 * exception to sort it into a KitException, a std::exception wrapped as a KitException named
 * "std::exception", or nothing at all; report_guard_exception then formats it through
 * exception_desc and debug_quoted.
 */
#include "bkl_platform_mac/ffi_guards.hpp"

#include <exception>

#include <fmt/core.h>

#include "bkl_core/diag_log.hpp"

namespace bkl_platform_mac::ffi_guards {

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}


std::string exception_desc(const bkl_sys::KitException& e) {
  if (e.reason.empty()) return e.name + " None";
  return fmt::format("{} Some({})", e.name, debug_quoted(e.reason));
}

void report_guard_exception(std::string_view site, const Caught& caught) {
  std::string desc = caught.exception ? exception_desc(*caught.exception) : std::string("nil exception");
  std::string line = fmt::format("[ntv] GUARD-EXC {} (entry catch, caller fallback): {}", site, desc);
  bkl_core::diag_log::say("error", line);
}

Caught caught_in_flight() {
  try {
    // This rethrows the exception being handled; outside a catch block it would call
    // std::terminate instead.
    throw;
  } catch (const bkl_sys::KitException& e) {
    return Caught{e};
  } catch (const std::exception& e) {
    return Caught{bkl_sys::KitException("std::exception", e.what())};
  } catch (...) {
    return Caught{};
  }
}

}  // namespace bkl_platform_mac::ffi_guards
