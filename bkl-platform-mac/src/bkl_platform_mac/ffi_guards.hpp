#pragma once
// Guards around calls into the text system from event-monitor bodies: an exception the text
// system throws (KitException, its only exception type) is described, printed and logged, and the
// caller falls back to passing its event on unchanged, so it never unwinds into the toolkit.
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bkl_sys/text/attributed_string.hpp"

namespace bkl_platform_mac::ffi_guards {

// What a guard caught: the exception, or none when the thrown object was not one we can read.
struct Caught {
  std::optional<bkl_sys::KitException> exception{};
};

// A double-quoted string with the escapes of a debug print.
std::string debug_quoted(std::string_view s);
// `name Some("reason")`; the reason is debug-quoted, and an empty one reads `None`.
std::string exception_desc(const bkl_sys::KitException& e);
// Prints and logs the "[ntv] GUARD-EXC" line of a caught exception.
void report_guard_exception(std::string_view site, const Caught& caught);
// Converts the exception in flight (call only inside a catch block) into what a guard reports.
Caught caught_in_flight();

template <class F>
auto guard(std::string_view site, F&& body) -> std::expected<std::invoke_result_t<F>, Caught> {
  using R = std::invoke_result_t<F>;
  Caught caught;
  try {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(body)();
      return {};
    } else {
      return std::forward<F>(body)();
    }
  } catch (...) {
    caught = caught_in_flight();
  }
  report_guard_exception(site, caught);
  return std::unexpected(std::move(caught));
}

// The silent form for notification observers: a caught exception is dropped without a trace.
template <class F>
void guard_silent(F&& body) {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}

}  // namespace bkl_platform_mac::ffi_guards
