#pragma once
// System notifications: one notification (or a batch) posted through the system's script tool,
// and the start-up test notification. Whether notifications can be shown is the session bus's
// notification service's to say (the shell watches it). Nothing here fails to the caller; problems
// are logged at level "degrade".
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_platform_mac/windows.hpp"

namespace bkl_platform_mac::notify_out {

// A text escaped for an AppleScript string literal: backslashes doubled, then double quotes
// preceded by a backslash. Nothing else changes.
std::string escape_literal(std::string_view text);
// The one-line script that posts a notification with this title and body.
std::string notification_script(std::string_view title, std::string_view body);

// Posts one notification and waits for the tool to finish (any thread); false when the tool could
// not be started or failed, so the caller can tell the user another way.
bool notify(Sys& sys, std::string_view title, std::string_view body);

// Why a notification was not shown, in the program's words: the helper's own reason, or for the
// session bus's errors what they mean ("no notification service runs on this desktop").
std::string failure_words(std::string_view err);
// A notification's title and body.
struct Notification {
  std::string title{};
  std::string body{};
};
// At most this many notifications go to one run of the tool.
inline constexpr size_t BATCH_MAX = 100;
// Posts several notifications, in order, with one run of the tool (one "-e" script each, as
// the tool takes several lines of a script); false when the tool could not be started or failed.
bool notify_all(Sys& sys, const std::vector<Notification>& items);

// With the probe BKL_NOTIFY_FORCE set, posts a test notification and says so on standard error.
void force_from_probe(Sys& sys);

}  // namespace bkl_platform_mac::notify_out
