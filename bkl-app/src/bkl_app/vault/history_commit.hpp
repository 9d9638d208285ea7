#pragma once
// The body of the "bkl-git-commit" thread: one commit of the whole vault into its local history.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "bkl_app/cells.hpp"
#include "bkl_core/datetime.hpp"

namespace bkl_app::history_commit {

using namespace std::chrono_literals;

// A lock file this old was left by a commit that was killed; no running commit holds it so long.
inline constexpr auto STALE_INDEX_LOCK = 600s;

using Report = std::function<void(std::string_view line, std::string_view level)>;

// Removes the repository's index lock when it is older than STALE_INDEX_LOCK at `now`; true
// when one was removed.
bool remove_stale_index_lock(const std::filesystem::path& vault, std::chrono::system_clock::time_point now);

// Opens or creates the repository, commits every change with the scheduled time, reports a
// failure, and clears `busy` as its very last step.
void run_commit(const std::filesystem::path& vault, const bkl_core::datetime::LocalDateTime& scheduled,
                const SharedFlag& busy, const Report& report);

}  // namespace bkl_app::history_commit
