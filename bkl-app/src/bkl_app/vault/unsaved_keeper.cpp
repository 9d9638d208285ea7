#include "bkl_app/vault/unsaved_keeper.hpp"

#include <system_error>

namespace bkl_app::unsaved_keeper {

namespace kept = bkl_core::kept;
namespace fs = std::filesystem;

bkl_core::Result<Kept> UnsavedKeeper::keep(const std::string& id, std::string_view title, std::string_view bytes,
                                           int64_t unix_secs) {
  const auto print = bkl_core::own_writes::print_of(bytes);
  std::lock_guard lock(mu_);
  auto it = files_.find(id);
  if (it == files_.end()) return keep_anew(id, title, bytes, unix_secs);
  File& f = it->second;
  // A file removed since (its folder with it), or replaced with a link, holds nothing of ours: the
  // text is kept again.
  std::error_code gone;
  if (f.print != print || !fs::is_regular_file(fs::symlink_status(f.where.path, gone))) {
    // The file is this run's own: written again, never another keep's.
    if (!kept::rewrite(f.where.path, bytes)) {
      // Its folder refused the text (read-only, full): not trusted again this run. A folder that
      // is gone refused nothing; it is made again.
      std::error_code ec;
      if (fs::is_directory(f.where.path.parent_path(), ec)) refused_.insert(f.where.path.parent_path());
      return keep_anew(id, title, bytes, unix_secs);
    }
    f.print = print;
  }
  if (!f.told) f.told = bool(kept::tell_next_start(f.line));
  untell_lost(id);
  return Kept{f.where, false};
}

bkl_core::Result<Kept> UnsavedKeeper::keep_anew(const std::string& id, std::string_view title,
                                                std::string_view bytes, int64_t unix_secs) {
  const fs::path vault = vault_held_.load() ? fs::path() : vault_;
  auto where = kept::keep_text(vault, title, bytes, unix_secs, &refused_);
  if (!where) return std::unexpected(where.error());
  File f{*where, bkl_core::own_writes::print_of(bytes), {kept::Told::KeptAt, where->path.string(), {}}, false};
  auto it = files_.find(id);
  if (it != files_.end()) {
    // The newer file holds all the older one did and more: the next start names the newer one,
    // and passes over the older should its line not be taken back (its folder refuses writes).
    // A folder made again may give the same name: then it is the same file, and nothing earlier.
    if (it->second.where.path != where->path) f.line.earlier = it->second.where.path.string();
    if (it->second.told) kept::untell(it->second.line);
  }
  f.told = bool(kept::tell_next_start(f.line));
  if (it != files_.end()) it->second = f;
  else files_.emplace(id, f);
  untell_lost(id);
  return Kept{*where, true};
}

void UnsavedKeeper::untell_lost(const std::string& id) {
  auto it = lost_.find(id);
  if (it == lost_.end()) return;
  kept::untell(it->second);
  lost_.erase(it);
}

void UnsavedKeeper::tell_lost(const std::string& id, std::string_view title) {
  std::lock_guard lock(mu_);
  kept::NextStartLine lost{kept::Told::Lost, std::string(title), {}};
  if (auto it = files_.find(id); it != files_.end()) {
    lost.earlier = it->second.where.path.string();
    if (it->second.told) kept::untell(it->second.line);
    it->second.told = false;
  }
  // Told once: a keep that fails again (the quit's, after one of the run) says nothing new.
  if (auto it = lost_.find(id); it != lost_.end()) {
    if (it->second == lost) return;
    kept::untell(it->second);
  }
  if (kept::tell_next_start(lost)) lost_.insert_or_assign(id, lost);
}

void UnsavedKeeper::reached_note(const std::string& id) {
  std::lock_guard lock(mu_);
  untell_lost(id);
  auto it = files_.find(id);
  if (it == files_.end() || !it->second.told) return;
  kept::untell(it->second.line);
  it->second.told = false;
}

bool UnsavedKeeper::holds(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = files_.find(id);
  return it != files_.end() && it->second.told;
}

std::optional<fs::path> UnsavedKeeper::file_of(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = files_.find(id);
  if (it == files_.end()) return std::nullopt;
  return it->second.where.path;
}

void UnsavedKeeper::shown(bkl_core::model::Note head) {
  std::lock_guard lock(mu_);
  std::string id = head.id;
  heads_.insert_or_assign(std::move(id), std::move(head));
}

std::optional<bkl_core::model::Note> UnsavedKeeper::shown_head(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = heads_.find(id);
  if (it == heads_.end()) return std::nullopt;
  return it->second;
}

AtEnd keep_at_end(UnsavedKeeper* keeper, const fs::path& vault, const std::string& id, std::string_view title,
                  std::string_view bytes, int64_t unix_secs) {
  AtEnd out;
  if (keeper) {
    auto kept_now = keeper->keep(id, title, bytes, unix_secs);
    if (kept_now) {
      out.kept = *kept_now;
      return out;
    }
    out.error = kept_now.error();
    out.earlier = keeper->file_of(id);
    keeper->tell_lost(id, title);
    return out;
  }
  auto where = kept::keep_text(vault, title, bytes, unix_secs);
  if (where) {
    (void)kept::tell_next_start({kept::Told::KeptAt, where->path.string(), {}});
    out.kept = Kept{*where, true};
    return out;
  }
  out.error = where.error();
  (void)kept::tell_next_start({kept::Told::Lost, std::string(title), {}});
  return out;
}

}  // namespace bkl_app::unsaved_keeper
