#pragma once
// The body of the "bkl-git-commit" thread: one commit of the whole vault into its local history.
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// The files and folders the history and the snapshots had to leave out (they may not be
// read) that were already named; shared by their threads.
using Told = Shared<std::set<std::string>>;

// Names each path of `left_out` (relative to the vault) not yet in `told`: one line with the
// full path to standard error and the diagnostic log; `what` says what went on without it.
void name_left_out(const std::vector<std::string>& left_out, const std::filesystem::path& vault, const Told& told,
                   const Report& report, std::string_view what);

// Opens or creates the repository, commits every change with the scheduled time, names what it
// had to leave out, reports a failure, and clears `busy` as its very last step.
void run_commit(const std::filesystem::path& vault, const bkl_core::datetime::LocalDateTime& scheduled,
                const SharedFlag& busy, const Report& report, const Told& told = nullptr);

}  // namespace bkl_app::history_commit
