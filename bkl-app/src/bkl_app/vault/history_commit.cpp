/*
 * Runs one auto-commit of a vault. It first deletes a git index.lock older than STALE_INDEX_LOCK,
 * then opens or creates the repository and commits everything at the scheduled time. Paths the
 * commit could not read are reported once each, using the shared told set. A failure is reported
 * as an error and not returned, and the busy flag is cleared afterwards either way.
 */
#include "bkl_app/vault/history_commit.hpp"

#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bkl_core/git_history.hpp"

namespace bkl_app::history_commit {

bool remove_stale_index_lock(const std::filesystem::path& vault, std::chrono::system_clock::time_point now) {
  auto lock = vault / ".git" / "index.lock";
  struct stat st {};
  // A missing lock, or a link or folder in its place, is left alone.
  if (::lstat(lock.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto mtime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
  // Whole seconds only: a lock 600 s old is kept, one 601 s old is removed.
  if (now - mtime <= STALE_INDEX_LOCK) return false;
  return ::unlink(lock.c_str()) == 0;
}

void name_left_out(const std::vector<std::string>& left_out, const std::filesystem::path& vault, const Told& told,
                   const Report& report, std::string_view what) {
  for (const auto& rel : left_out) {
    // Without a told set every path is reported each time; insert yields false for a path already
    // named.
    const bool fresh = !told || told->with([&](std::set<std::string>& s) { return s.insert(rel).second; });
    if (!fresh) continue;
    report(fmt::format("bkl-app: {} without \"{}\" (cannot read it)", what, (vault / rel).string()), "error");
  }
}

void run_commit(const std::filesystem::path& vault, const bkl_core::datetime::LocalDateTime& scheduled,
                const SharedFlag& busy, const Report& report, const Told& told) {
  if (remove_stale_index_lock(vault, std::chrono::system_clock::now())) {
    report("bkl-app: removed a stale git index.lock left by an interrupted commit", "warn");
  }
  std::string failure;
  auto repo = bkl_core::git_history::ensure_repo(vault);
  if (!repo) {
    failure = repo.error().text;
  } else {
    std::vector<std::string> left_out;
    if (auto r = bkl_core::git_history::commit_all(*repo, scheduled, &left_out); !r) failure = r.error().text;
    name_left_out(left_out, vault, told, report, "history commit went on");
  }
  if (!failure.empty()) {
    report(fmt::format("bkl-app: git auto-commit failed (silent degrade, editing unaffected): {}", failure), "error");
  }
  busy->store(false, std::memory_order_seq_cst);
}

}  // namespace bkl_app::history_commit
