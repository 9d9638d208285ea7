/*
 * Posts notifications by turning each title and body into a one-line AppleScript and running them
 * all through one osascript call, with one "-e" argument per script. When the tool cannot start or
 * reports failure, the reason is turned into the program's words and handed to tell_failure.
 * tell_failure writes each distinct line to standard error the first time and only to the
 * diagnostic log after that.
 */
#include "bkl_platform_mac/notify_out.hpp"

#include <mutex>
#include <set>

#include <fmt/core.h>

#include "bkl_core/diag_log.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_core/unicode.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_platform_mac::notify_out {

// Backslashes and double quotes are the only characters changed, and each input character is
// handled once, so nothing is escaped twice. For example, a"b\c becomes a\"b\\c.
std::string escape_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

std::string notification_script(std::string_view title, std::string_view body) {
  return fmt::format("display notification \"{}\" with title \"{}\"", escape_literal(body), escape_literal(title));
}

// A message starting with "no session bus" is cut to those words, and either service-missing
// message becomes one sentence. Any other text, including empty, is returned unchanged.
std::string failure_words(std::string_view err) {
  if (err.starts_with("no session bus")) return "no session bus";
  if (err.find("ServiceUnknown") != std::string_view::npos ||
      err.find("was not provided by any .service files") != std::string_view::npos) {
    return "no notification service runs on this desktop";
  }
  return std::string(err);
}

namespace {

// Every reminder that cannot be shown for the same reason would say it again: the first time it is
// said on standard error, the repeats go to the log only.
void tell_failure(const std::string& line) {
  // Both statics are shared by every thread. The set grows by one entry for each distinct failure
  // line and is never cleared.
  static std::mutex mu;
  static std::set<std::string> told;
  bool first = false;
  {
    std::lock_guard lock(mu);
    first = told.insert(line).second;
  }
  // The write happens after the lock is released, so a slow log never holds other callers at the
  // mutex.
  if (first) {
    bkl_core::diag_log::say("degrade", line);
  } else {
    bkl_core::diag_log::diag_write("degrade", line);
  }
}

}  // namespace

bool notify(Sys& sys, std::string_view title, std::string_view body) {
  return notify_all(sys, {Notification{std::string(title), std::string(body)}});
}

bool notify_all(Sys& sys, const std::vector<Notification>& items) {
  // An empty batch succeeds without starting the tool.
  if (items.empty()) return true;
  std::vector<std::string> args;
  args.reserve(items.size() * 2);
  for (const auto& n : items) {
    args.emplace_back("-e");
    args.push_back(notification_script(n.title, n.body));
  }
  auto r = sys.run_tool("osascript", args);
  if (!r.launched) {
    tell_failure(fmt::format("bkl-platform-mac: reminder notification not shown: the notification helper did not start: {}",
                             r.launch_error));
    return false;
  }
  if (r.success) return true;
  // Standard error is decoded leniently and trimmed, so output that is only whitespace or invalid
  // bytes still yields a usable reason.
  std::string err{bkl_core::unicode::trim(bkl_core::utf8::lossy(r.err))};
  // A tool killed at its time limit may have said nothing; the line still says why it failed.
  if (err.empty() && r.timed_out) err = "timed out";
  tell_failure(fmt::format("bkl-platform-mac: reminder notification not shown: {}", failure_words(err)));
  return false;
}

void force_from_probe(Sys& sys) {
  const auto* probe = bkl_core::probes::lookup("BKL_NOTIFY_FORCE");
  // The test notification is sent only when the probe is known and announced_read returns true.
  // Its result is ignored, so the trace line prints even when the notification failed.
  if (!probe || !bkl_core::probes::announced_read(*probe)) return;
  notify(sys, "Brisklet", "Notification chain test (BKL_NOTIFY_FORCE)");
  bkl_core::trace::err("bkl-platform-mac: forced test notification sent\n");
}

}  // namespace bkl_platform_mac::notify_out
