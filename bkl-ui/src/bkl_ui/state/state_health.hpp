#pragma once
// Vault health guards the board against an unreachable vault (an unmounted disk, a vanished
// network folder); ephemeral notes are shown in a sticker but never written to the vault.
#include <optional>
#include <string>
#include <string_view>

#include "bkl_core/clock.hpp"
#include "bkl_core/model.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/state/state_board.hpp"

namespace bkl_ui::state {

enum class VaultPoll { Unchanged, Lost, Recovered };

struct VaultHealth {
  std::optional<std::string> lost{};  // the reason while the vault is lost
  // The vault is there, but another instance holds it: nothing is written there meanwhile.
  bool held{false};

  void mark_lost(std::string reason);
  void mark_held(std::string reason);
  // Clears the mark; true when the vault has just come back.
  bool note_reload_ok();
  // True only while lost, with notes in memory, when a fresh scan fails or finds no notes:
  // reloading then would empty the board.
  bool wipe_would_occur(const BoardState& board) const;
  // The 30-second check, with the board-state lock held: one metadata call while healthy; a
  // reload only when that fails or while lost, and never one that would empty the board.
  VaultPoll poll(BoardState& board);
};

struct EphemeralNote {
  Note note{};
  bool fresh{true};  // until the user first interacts with its sticker
};

// The what's-new note of a version, in the handle's language, with its items as unticked
// checklist lines for the versions that have them.
EphemeralNote whatsnew_ephemeral_note(std::string_view version, const i18n::I18n& i18n,
                                      const bkl_core::clock::Clock& clock = bkl_core::clock::system_clock());

}  // namespace bkl_ui::state
