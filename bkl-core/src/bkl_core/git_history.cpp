#include "bkl_core/git_history.hpp"

#include <git2.h>

#include <fmt/core.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>

#include "bkl_core/fsutil.hpp"
#include "bkl_core/unicode.hpp"
#include "bkl_core/vault.hpp"

namespace bkl_core::git_history {

void RepositoryClose::operator()(git_repository* r) const { git_repository_free(r); }

namespace {

// Frees a libgit2 object when it goes out of scope.
template <class T, void (*Free)(T*)>
struct Owned {
  T* p{nullptr};
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p) Free(p);
  }
};

Error last_git_error() {
  const git_error* e = git_error_last();
  return Error::msg(e && e->message ? e->message : "unknown git error");
}

void init_once() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

bool has_ignore_line(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (unicode::trim(line) == ".brisklet/") return true;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return false;
}

// Hidden files and folders (other tools' state, keys, the editor's temporary files) and our
// own temporary siblings are kept out of the history. The rules live only in this repository
// object, so ".gitignore" stays exactly as the user wrote it.
constexpr const char* HIDDEN_RULES = ".*\n!/.gitignore\n*.md.tmp\n*.part\n";

}  // namespace

Result<Repository> ensure_repo(const fs::path& vault) {
  init_once();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, vault.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    git_repository_init_options opts = GIT_REPOSITORY_INIT_OPTIONS_INIT;
    // Only ".git" is made: a vault folder that went away must not come back empty.
    opts.flags = GIT_REPOSITORY_INIT_EXTERNAL_TEMPLATE;
    if (git_repository_init_ext(&raw, vault.c_str(), &opts) != 0) return std::unexpected(last_git_error());
  }
  Repository repo(raw);
  if (git_ignore_add_rule(repo.get(), HIDDEN_RULES) != 0) return std::unexpected(last_git_error());

  fs::path ignore = vault / ".gitignore";
  // A missing file counts as empty. A file that exists but cannot be read is not replaced
  // (its rules would be lost), and one that is not UTF-8 keeps its bytes.
  std::string text;
  if (auto read = fsutil::read_bytes(ignore)) {
    text = std::move(*read);
  } else if (read.error().os_code != ENOENT) {
    return fail(fmt::format("gitignore line append failed: {}", read.error().text));
  }
  if (has_ignore_line(text)) return repo;
  if (!text.empty() && !text.ends_with('\n')) text.push_back('\n');
  text += ".brisklet/\n";
  if (auto st = vault::atomic_write(ignore, text); !st)
    return fail(fmt::format("gitignore line append failed: {}", st.error().text));
  return repo;
}

Result<bool> commit_all(Repository& repo, const datetime::LocalDateTime& now) {
  git_repository* r = repo.get();
  git_status_options sopts = GIT_STATUS_OPTIONS_INIT;
  sopts.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  Owned<git_status_list, git_status_list_free> status;
  if (git_status_list_new(&status.p, r, &sopts) != 0) return std::unexpected(last_git_error());
  size_t changed = git_status_list_entrycount(status.p);
  if (changed == 0) return false;

  Owned<git_index, git_index_free> index;
  if (git_repository_index(&index.p, r) != 0) return std::unexpected(last_git_error());
  char star[] = "*";
  char* patterns[] = {star};
  git_strarray spec{patterns, 1};
  if (git_index_add_all(index.p, &spec, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr) != 0 ||
      git_index_update_all(index.p, &spec, nullptr, nullptr) != 0 || git_index_write(index.p) != 0)
    return std::unexpected(last_git_error());
  git_oid tree_id;
  if (git_index_write_tree(&tree_id, index.p) != 0) return std::unexpected(last_git_error());
  Owned<git_tree, git_tree_free> tree;
  if (git_tree_lookup(&tree.p, r, &tree_id) != 0) return std::unexpected(last_git_error());

  Owned<git_commit, git_commit_free> parent;
  {
    Owned<git_reference, git_reference_free> head;
    int rc = git_repository_head(&head.p, r);
    if (rc == 0) {
      const git_oid* target = git_reference_target(head.p);
      if (!target) return fail("HEAD reference has no target");
      if (git_commit_lookup(&parent.p, r, target) != 0) return std::unexpected(last_git_error());
    } else if (rc != GIT_EUNBORNBRANCH && rc != GIT_ENOTFOUND) {
      return std::unexpected(last_git_error());
    }
  }

  Owned<git_signature, git_signature_free> sig;
  if (git_signature_new(&sig.p, AUTHOR_NAME, AUTHOR_EMAIL, now.unix_secs, now.offset_secs / 60) != 0)
    return std::unexpected(last_git_error());
  datetime::Civil c = now.civil();
  std::string message = fmt::format("bkl: auto-snapshot {} files {:04}-{:02}-{:02} {:02}:{:02}:{:02}", changed, c.year,
                                    c.month, c.day, c.hour, c.minute, c.second);
  git_oid commit_id;
  const git_commit* parents[] = {parent.p};
  if (git_commit_create(&commit_id, r, "HEAD", sig.p, sig.p, nullptr, message.c_str(), tree.p, parent.p ? 1 : 0,
                        parents) != 0)
    return std::unexpected(last_git_error());
  return true;
}

bool commit_due(const CommitGate& gate, const datetime::LocalDateTime& now, std::chrono::seconds min_interval) {
  if (gate.in_flight || !gate.history_enabled || !gate.changed) return false;
  if (!gate.last) return true;
  int64_t elapsed = now.unix_nanos() - gate.last->unix_nanos();
  if (elapsed < 0) return true;
  return elapsed >= std::chrono::duration_cast<std::chrono::nanoseconds>(min_interval).count();
}

}  // namespace bkl_core::git_history
