/*
 * Implements VaultHealth's moves between healthy, lost and held, its periodic poll, and the
 * building of the what's-new note.
 */
#include "bkl_ui/state/state_health.hpp"

#include <sys/stat.h>

#include <utility>

#include "bkl_core/vault.hpp"
#include "bkl_core/whatsnew.hpp"

namespace bkl_ui::state {

void VaultHealth::mark_lost(std::string reason) {
  lost = std::move(reason);
  held = false;
}

// Shares lost with mark_lost, so a held vault also counts as lost in poll; only the held flag
// tells the two apart.
void VaultHealth::mark_held(std::string reason) {
  lost = std::move(reason);
  held = true;
}

bool VaultHealth::note_reload_ok() {
  const bool was_lost = lost.has_value();
  lost.reset();
  held = false;
  return was_lost;
}

bool VaultHealth::wipe_would_occur(const BoardState& board) const {
  if (!lost || board.notes_by_id.empty()) return false;
  auto scanned = bkl_core::vault::scan_vault(board.vault_root);
  return !scanned || scanned->empty();
}

// If the vault is healthy and stat succeeds, the result is Unchanged with no reload. If it is
// healthy but stat fails, it reloads and returns Lost on failure or Unchanged on success. While
// lost, it reloads unless that would wipe the board, and returns Recovered on success.
VaultPoll VaultHealth::poll(BoardState& board) {
  const bool was_lost = lost.has_value();
  if (!was_lost) {
    struct stat st {};
    if (::stat(board.vault_root.c_str(), &st) == 0) return VaultPoll::Unchanged;
  }
  if (wipe_would_occur(board)) return VaultPoll::Unchanged;
  if (auto r = board.reload(); !r) {
    lost = r.error().text;
    return was_lost ? VaultPoll::Unchanged : VaultPoll::Lost;
  }
  lost.reset();
  return was_lost ? VaultPoll::Recovered : VaultPoll::Unchanged;
}

// Only version 0.3.0 gets checklist lines. The note text is the title, a newline, then the body,
// stored under a fresh "whatsnew-" id.
EphemeralNote whatsnew_ephemeral_note(std::string_view version, const i18n::I18n& i18n,
                                      const bkl_core::clock::Clock& clock) {
  const std::string title = i18n.tr("whatsnew-title", i18n::whatsnew_args(version));
  std::string body = i18n.tr("whatsnew-body");
  if (version == "0.3.0") {
    for (const auto& item : bkl_core::whatsnew::ITEMS_0_3_0) {
      body += "\n- [ ] ";
      body += item.text_for(i18n.lang);
    }
  }
  std::string id = "whatsnew-" + bkl_core::model::new_id();
  return EphemeralNote{Note::create(std::move(id), title + "\n" + body, clock()), true};
}

}  // namespace bkl_ui::state
