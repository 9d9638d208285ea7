#include "bkl_app/vault/unsaved_keeper.hpp"

namespace bkl_app::unsaved_keeper {

namespace kept = bkl_core::kept;

bkl_core::Result<Kept> UnsavedKeeper::keep(const std::string& id, std::string_view title, std::string_view bytes,
                                           int64_t unix_secs) {
  const auto print = bkl_core::own_writes::print_of(bytes);
  std::lock_guard lock(mu_);
  if (auto it = files_.find(id); it != files_.end()) {
    File& f = it->second;
    if (f.print != print) {
      // The file is this run's own: written again, never another keep's.
      if (auto st = kept::rewrite(f.where.path, bytes); !st) return std::unexpected(st.error());
      f.print = print;
    }
    if (!f.told) f.told = bool(kept::tell_next_start({kept::Told::KeptAt, f.where.path.string()}));
    return Kept{f.where, false};
  }
  auto where = kept::keep_text(vault_, title, bytes, unix_secs);
  if (!where) return std::unexpected(where.error());
  File f{*where, print, false};
  f.told = bool(kept::tell_next_start({kept::Told::KeptAt, where->path.string()}));
  files_.emplace(id, f);
  return Kept{*where, true};
}

void UnsavedKeeper::reached_note(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = files_.find(id);
  if (it == files_.end() || !it->second.told) return;
  kept::untell({kept::Told::KeptAt, it->second.where.path.string()});
  it->second.told = false;
}

bool UnsavedKeeper::holds(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = files_.find(id);
  return it != files_.end() && it->second.told;
}

}  // namespace bkl_app::unsaved_keeper
