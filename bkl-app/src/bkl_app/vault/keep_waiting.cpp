#include "bkl_app/vault/keep_waiting.hpp"

#include <map>

#include "bkl_core/md.hpp"

namespace bkl_app::keep_waiting {

std::vector<std::string> pending_ids(const app::OpenVault& vault) {
  return vault.pipeline->with([](app::Pipeline& p) {
    std::vector<std::string> ids;
    for (const auto& [id, at] : p.pending) ids.push_back(id);
    return ids;
  });
}

void step(app::OpenVault& vault, const Ports& ports, const std::vector<std::string>& waiting) {
  if (!vault.writes || waiting.empty()) return;
  // When each waiting note last changed: a note kept since holds nothing new.
  std::map<std::string, Instant, std::less<>> changed;
  vault.pipeline->with([&](app::Pipeline& p) {
    for (const auto& id : waiting) {
      if (auto it = p.pending.find(id); it != p.pending.end()) changed.emplace(id, it->second);
    }
  });
  std::vector<write_worker::KeepJob> jobs;
  vault.board->with([&](app::BoardState& b) {
    for (const auto& [id, at] : changed) {
      auto kept = vault.kept_at.find(id);
      if (kept != vault.kept_at.end() && kept->second >= at) continue;
      // A keep or write of the note still runs: its end wakes the loop, and the newer text goes then.
      if (vault.writes->busy_with(id)) continue;
      const auto* n = b.get(id);
      if (!n) continue;
      jobs.push_back({id, n->title, bkl_core::md::to_md(*n), 0});
      vault.kept_at.insert_or_assign(id, at);
    }
  });
  if (jobs.empty()) return;
  const int64_t secs = ports.local_now().unix_secs;
  for (auto& j : jobs) {
    j.unix_secs = secs;
    (void)vault.writes->submit_keep(std::move(j));
  }
}

}  // namespace bkl_app::keep_waiting
