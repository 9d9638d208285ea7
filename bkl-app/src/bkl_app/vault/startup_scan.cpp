#include "bkl_app/vault/startup_scan.hpp"
#include "bkl_app/stickers/layout_save_steps.hpp"

#include <fmt/core.h>

#include <sstream>

#include "bkl_app/frame.hpp"
#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/vault/left_out.hpp"
#include "bkl_core/conflicts.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/probes.hpp"

namespace bkl_app::startup_scan {

using app::App;
using app::BoardState;
using bkl_ui::state::VaultScan;

namespace {


// The scan's outcome as the worker hands it over; read and emptied by the frame.
using Landing = std::optional<bkl_core::Result<VaultScan>>;

void spawn_scan(App& app) {
  auto landing = make_shared_cell<Landing>();
  app.vault.scan_landing = landing;
  auto root = app.vault.root;
  auto clock = app.vault.board->with([](BoardState& b) { return b.clock; });
  // The worker's end wakes the loop, which takes the scan at once.
  bool started = app.ports.spawn && app.ports.spawn("bkl-vault-scan", [landing, root, clock] {
    // What a killed run left half-written goes before the notes are read (kept first when the
    // note lacks its text).
    (void)bkl_core::conflicts::clear_left_temporaries(root, clock());
    auto scan = bkl_ui::state::scan_whole_vault(root, clock);
    landing->set(std::move(scan));
  });
  // Without a worker the road to the first paint is the old one: the scan runs here.
  if (!started) landing->set(bkl_ui::state::scan_whole_vault(root, clock));
}

// The board could not be read: as a failed load at start, it is reported and the vault is
// marked lost; what the stickers' own files gave stays on the board.
void landing_failed(App& app, const bkl_core::Error& error) {
  app.vault.board->with([](BoardState& b) {
    b.partial = false;
    b.removed_while_partial.clear();
    b.lists_moved_while_partial = false;
  });
  app.ports.report(fmt::format("bkl-app: board.reload failed (visible fallback to empty board): {}", error.text),
                   "degrade");
  app.vault.vault_health.mark_lost(error.text);
  app::sync_vault_banner(app.handles, app.vault.vault_health);
}

}  // namespace

fs::path paths_file(const fs::path& config_root, const fs::path& vault_root) {
  return config_root / "sticker-paths" / (bkl_core::layout::fnv1a_hex(vault_root.string()) + ".paths");
}

std::map<std::string, std::string> read_paths(const fs::path& file) {
  std::map<std::string, std::string> out;
  auto text = bkl_core::fsutil::read_regular_nofollow(file);
  if (!text) return out;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) continue;
    out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

bkl_core::Status write_paths(const fs::path& file, const std::map<std::string, std::string>& paths) {
  std::string text;
  for (const auto& [id, rel] : paths) {
    if (id.find_first_of("\t\r\n") != std::string::npos || rel.find_first_of("\t\r\n") != std::string::npos) continue;
    text += id + "\t" + rel + "\n";
  }
  BKL_TRYV(bkl_core::fsutil::create_dir_all(file.parent_path()));
  return bkl_core::vault::atomic_write(file, text);
}

std::vector<bkl_core::vault::ScannedNote> read_remembered(const fs::path& root, const std::vector<std::string>& ids,
                                                          const std::map<std::string, std::string>& paths) {
  std::vector<bkl_core::vault::ScannedNote> out;
  for (const auto& id : ids) {
    auto at = paths.find(id);
    if (at == paths.end()) continue;
    // The remembered path is read by the scan's own rules (no hidden part, no link, a note file
    // name), so a changed or crafted line can name nothing outside the vault.
    auto found = bkl_core::vault::read_note_at(root, at->second);
    if (!found || found->note.id != id) continue;
    out.push_back(std::move(*found));
  }
  return out;
}

void start(App& app) {
  std::vector<std::string> ids;
  for (const auto& f : app.stickers.frames) ids.push_back(f.id);
  auto found = read_remembered(app.vault.root, ids, read_paths(paths_file(bkl_core::probes::config::root(), app.vault.root)));
  app.vault.board->with([&](BoardState& b) { b.preload(std::move(found)); });
  spawn_scan(app);
}

bool pending(const app::OpenVault& vault) {
  return vault.board && vault.board->with([](BoardState& b) { return b.partial; });
}

void step_landing(App& app) {
  if (!app.vault.scan_landing) return;
  auto landed = app.vault.scan_landing->with([](Landing& l) { return std::exchange(l, std::nullopt); });
  if (!landed) return;
  app.vault.scan_landing.reset();
  // A vault switch in between put a whole board of another vault in place.
  if (!pending(app.vault)) return;
  if (!*landed) {
    landing_failed(app, landed->error());
    return;
  }
  bool merged = app.vault.board->with([&](BoardState& b) { return b.merge_scan(std::move(**landed)); });
  if (!merged) {
    // A list moved while the scan was read: its paths may be stale, so it is read again.
    spawn_scan(app);
    return;
  }
  frame::after_reload(app);
  if (auto welcome = app::welcome_note(app, app.hotkey_flags)) app::place_new_frame(app, *welcome);
  layout_save_steps::remember_paths(app.stickers, app.vault, app.ports);
}


}  // namespace bkl_app::startup_scan
