#pragma once
// The diagnostic file log: "app.log" in the configuration root's "logs" folder, rotated into
// three older generations. It never fails outward.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace bkl_core::diag_log {

constexpr uint64_t LIMIT = 1'048'576;

// The log folder, computed once per process on first use.
const std::filesystem::path& log_dir();

void diag_write(std::string_view level, std::string_view message);
void diag_write_to_with(const std::filesystem::path& folder, std::string_view level, std::string_view message,
                        uint64_t limit);
// True (and `last` updated) when at least `minimum` seconds passed since `last`.
bool throttle_due(uint64_t& last, uint64_t minimum);

}  // namespace bkl_core::diag_log
