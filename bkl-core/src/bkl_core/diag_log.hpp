#pragma once
// The diagnostic file log: "app.log" in the configuration root's "logs" folder, rotated into
// three older generations. It never fails outward.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace bkl_core::diag_log {

constexpr uint64_t LIMIT = 1'048'576;

// The log folder, computed once per process on first use.
const std::filesystem::path& log_dir();

void diag_write(std::string_view level, std::string_view message);
// The line on standard error and in the log, at that level.
void say(std::string_view level, std::string_view line);
void diag_write_to_with(const std::filesystem::path& folder, std::string_view level, std::string_view message,
                        uint64_t limit);
// True (and `last` updated) when at least `minimum` seconds passed since `last`.
bool throttle_due(uint64_t& last, uint64_t minimum);
// The same decision at a given current time.
bool throttle_due_at(uint64_t& last, uint64_t minimum, uint64_t now);
// One log line: "[ts=<secs>][<level>] <message>\n" with the message's control characters
// escaped (line feeds as "\n", escapes as "\e"), so a title from a synced file cannot forge a line.
std::string format_line(uint64_t ts, std::string_view level, std::string_view message);

}  // namespace bkl_core::diag_log
