#pragma once
// System notifications: one notification posted through the system's script tool, and whether
// the user has blocked them, read from the notification preferences and cached for 30 seconds.
// Nothing here fails to the caller; problems are logged at level "degrade".
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_platform_mac/windows.hpp"

namespace bkl_platform_mac::notify_out {

// The last preference check: when it ran (none before the first) and what it answered. The
// mutex is held across the whole check, so concurrent callers wait for one run of the tool.
struct DisabledCache {
  std::mutex mutex{};
  std::optional<bkl_sys::system::Steady::time_point> checked{};
  bool disabled{false};
};
// The process-wide cache `notifications_disabled` uses.
extern DisabledCache CACHE;

// A text escaped for an AppleScript string literal: backslashes doubled, then double quotes
// preceded by a backslash. Nothing else changes.
std::string escape_literal(std::string_view text);
// The one-line script that posts a notification with this title and body.
std::string notification_script(std::string_view title, std::string_view body);

// Posts one notification and waits for the tool to finish (any thread); false when the tool could
// not be started or failed, so the caller can tell the user another way.
bool notify(Sys& sys, std::string_view title, std::string_view body);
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

// True only when the preferences say the posting application may not show notifications; false
// when they allow it, do not list it, or cannot be read. Runs the preferences tool at most once
// per 30 seconds of the system's monotonic clock.
bool notifications_disabled(Sys& sys, DisabledCache& cache = CACHE);

// With the probe BKL_NOTIFY_FORCE set, posts a test notification and says so on standard error.
void force_from_probe(Sys& sys);

namespace ncprefs_apps {

// One application entry of the preferences listing.
struct PrefApp {
  std::string bundle_id{};
  std::string path{};
  bool auth_parsed{false};
  std::int64_t auth{0};
  bool operator==(const PrefApp&) const = default;
};

// The value part of one "key = value" line of the listing.
std::string value_after_eq(std::string_view line);
// The application entries of a whole listing, in order.
std::vector<PrefApp> parse(std::string_view listing);
// Whether some entry is the posting application with notifications not allowed.
bool blocks_target(const std::vector<PrefApp>& apps);

}  // namespace ncprefs_apps

}  // namespace bkl_platform_mac::notify_out
