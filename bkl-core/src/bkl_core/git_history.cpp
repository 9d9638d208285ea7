#include "bkl_core/git_history.hpp"

#include <git2.h>

#include <fmt/core.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

// Staging reads every file it adds: one that turned unreadable since the walk below would fail
// the whole commit, so it is passed over. A path that is gone is still handed on (its entry is
// removed), and links are staged as links without reading what they point to.
struct Unreadable {
  fs::path workdir;
  std::vector<std::string>* skipped;
};

int skip_unreadable(const char* path, const char*, void* payload) {
  auto* u = static_cast<Unreadable*>(payload);
  const fs::path full = u->workdir / path;
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  if (u->skipped) u->skipped->push_back(path);
  return 1;
}

// A path as a pattern that matches only itself.
std::string literal_pattern(std::string_view rel) {
  std::string out;
  for (char c : rel) {
    if (c == '*' || c == '?' || c == '[' || c == '\\' || c == '!' || c == '#' || c == ' ') out += '\\';
    out += c;
  }
  return out;
}

// Files and folders of the working folder the user may not read (hidden names aside, which
// the history never takes). Staging would stop at the first of them: folders are kept out of
// this repository object's view by rules of its own, files by the pathspec of the staging.
struct LeftOut {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};

LeftOut find_unreadable(const fs::path& workdir) {
  LeftOut out;
  std::vector<std::string> stack{""};
  while (!stack.empty()) {
    const std::string rel = std::move(stack.back());
    stack.pop_back();
    const fs::path dir = rel.empty() ? workdir : workdir / rel;
    auto entries = fsutil::list_dir(dir);
    if (!entries) {
      if (!rel.empty()) out.folders.push_back(rel);
      continue;
    }
    for (const auto& e : *entries) {
      if (e.name.starts_with('.')) continue;
      const std::string child = rel.empty() ? e.name : rel + "/" + e.name;
      if (e.kind == fsutil::DirEntry::Kind::Dir) {
        stack.push_back(child);
      } else if (e.kind == fsutil::DirEntry::Kind::File &&
                 ::faccessat(AT_FDCWD, (dir / e.name).c_str(), R_OK, AT_EACCESS) != 0) {
        out.files.push_back(child);
      }
    }
  }
  return out;
}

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

Result<bool> commit_all(Repository& repo, const datetime::LocalDateTime& now, std::vector<std::string>* skipped) {
  git_repository* r = repo.get();
  const char* wd = git_repository_workdir(r);
  // A file that turns unreadable between the walk and the staging is passed over unnamed.
  Unreadable unreadable{wd ? fs::path(wd) : fs::path(), nullptr};
  const LeftOut left_out = find_unreadable(unreadable.workdir);
  std::string rules;
  for (const auto& f : left_out.folders) {
    rules += "/" + literal_pattern(f) + "/\n";
    if (skipped) skipped->push_back(f + "/");
  }
  if (!rules.empty() && git_ignore_add_rule(r, rules.c_str()) != 0) return std::unexpected(last_git_error());
  for (const auto& f : left_out.files) {
    if (skipped) skipped->push_back(f);
  }
  char star[] = "*";
  char* patterns[] = {star};
  git_strarray spec{patterns, 1};

  Owned<git_index, git_index_free> index;
  if (git_repository_index(&index.p, r) != 0) return std::unexpected(last_git_error());
  // Staging compares a changed tracked file by its content, so one left out is taken out of the
  // index for the staging and put back as it was: it keeps its last committed version.
  struct Kept {
    std::string path;
    git_index_entry entry;
  };
  std::vector<Kept> kept;
  kept.reserve(left_out.files.size());
  for (const auto& f : left_out.files) {
    const git_index_entry* e = git_index_get_bypath(index.p, f.c_str(), 0);
    if (!e) continue;
    kept.push_back(Kept{f, *e});
    if (git_index_remove_bypath(index.p, f.c_str()) != 0) return std::unexpected(last_git_error());
  }
  int rc = git_index_add_all(index.p, &spec, GIT_INDEX_ADD_DEFAULT, skip_unreadable, &unreadable);
  if (rc == 0) rc = git_index_update_all(index.p, &spec, skip_unreadable, &unreadable);
  for (auto& k : kept) {
    k.entry.path = k.path.c_str();
    if (rc == 0) rc = git_index_add(index.p, &k.entry);
  }
  if (rc != 0 || git_index_write(index.p) != 0)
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

  // The changed paths are counted between the last commit and the staged tree, not by a status
  // walk, which would stop at the first changed file it may not read.
  Owned<git_tree, git_tree_free> parent_tree;
  if (parent.p && git_commit_tree(&parent_tree.p, parent.p) != 0) return std::unexpected(last_git_error());
  Owned<git_diff, git_diff_free> diff;
  if (git_diff_tree_to_tree(&diff.p, r, parent_tree.p, tree.p, nullptr) != 0) return std::unexpected(last_git_error());
  const size_t changed = git_diff_num_deltas(diff.p);
  if (changed == 0) return false;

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
