#include "bkl_app/vault/keep_waiting.hpp"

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
  const Instant now = ports.now();
  std::vector<write_worker::KeepJob> jobs;
  vault.board->with([&](app::BoardState& b) {
    for (const auto& id : waiting) {
      auto at = vault.kept_at.find(id);
      if (at != vault.kept_at.end() && now - at->second < EVERY) continue;
      if (vault.writes->busy_with(id)) continue;
      const auto* n = b.get(id);
      if (!n) continue;
      jobs.push_back({id, n->title, bkl_core::md::to_md(*n), 0});
      vault.kept_at.insert_or_assign(id, now);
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
