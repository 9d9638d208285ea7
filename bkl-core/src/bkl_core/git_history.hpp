#pragma once
// The vault's automatic local version history: a Git repository in the vault folder that
// ignores the hidden application folder, and whole-folder commits at most once a minute.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bkl_core/datetime.hpp"
#include "bkl_core/result.hpp"

struct git_repository;

namespace bkl_core::git_history {

namespace fs = std::filesystem;

struct RepositoryClose {
  void operator()(git_repository* r) const;
};
// An open repository; used by one thread at a time.
using Repository = std::unique_ptr<git_repository, RepositoryClose>;

// The author and committer of every commit.
inline constexpr const char* AUTHOR_NAME = "Brisklet";
inline constexpr const char* AUTHOR_EMAIL = "brisklet@localhost";

// Opens the vault's own repository (parents are not searched) or creates it, and makes sure
// ".gitignore" holds the line ".brisklet/".
[[nodiscard]] Result<Repository> ensure_repo(const fs::path& vault);

// Stages every change and commits it on HEAD. False when nothing changed. A file or folder
// that cannot be read is left out (a tracked file keeps its last committed version) and its
// path relative to the vault, a folder's with a trailing "/", goes into `skipped` when given.
[[nodiscard]] Result<bool> commit_all(Repository& repo, const datetime::LocalDateTime& now,
                                      std::vector<std::string>* skipped = nullptr);

// What the caller knows about its history when deciding whether to commit.
struct CommitGate {
  bool history_enabled{false};
  bool changed{false};    // something was written since the last commit
  bool in_flight{false};  // a commit is running
  std::optional<datetime::LocalDateTime> last{};  // when the last commit started
};
// Whether the caller should start a commit now.
bool commit_due(const CommitGate& gate, const datetime::LocalDateTime& now, std::chrono::seconds min_interval);

}  // namespace bkl_core::git_history
