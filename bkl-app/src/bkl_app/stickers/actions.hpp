#pragma once
// The application object's own operations on notes and sticker windows: float a note, create
// one and float it, tear a sticker down, close the stickers of vanished notes, save the layout,
// and show a toast or the vault-lost banner.
#include <string>
#include <string_view>
#include <vector>

#include "bkl_app/app.hpp"
#include "bkl_ui/i18n.hpp"

namespace bkl_app::app {

// Shows the note as a sticker: an open one is only raised; a new one takes the first free
// cascade slot at the new-sticker size.
void float_note(App& app, const std::string& id, bool user);
// Creates an empty note in the current list and floats it.
void create_note_cmd(App& app);
// Removes one sticker for good (its ephemeral note and its frame); marks the layout dirty.
void teardown_float_view(Stickers& st, std::string_view id);
// Closes the stickers of notes neither in the board nor ephemeral.
void prune_ghost_floats(Stickers& st, const Board& board);
// The layout's records of the open stickers (ephemeral notes left out), in stacking order.
std::vector<bkl_core::layout::StickyLayout> layout_records(const Stickers& st, const Ports& ports);
// Saves the layout on the caller's thread (tests and tools; the program saves on the vault's
// layout thread, stickers/layout_save_steps.hpp).
bkl_core::Status save_layout_now(const Stickers& st, OpenVault& vault, const Ports& ports);
void board_err_toast(const BoardHandles& board, const Ports& ports, std::string text);
// A toast that does not take away one still on screen (what a start finds: text the last run
// kept, notes it cannot read; the two mirrors failing in one pass): the two show together.
void board_toast_beside(const BoardHandles& board, const Ports& ports, std::string text);
// A note that could not be made, said on the board: "create-note-failed", then the system's own
// words where the system refused (the text of any other error is for the log).
std::string note_not_made(const bkl_ui::i18n::I18n& i18n, const bkl_core::Error& e);
// Whether another instance holds the vault now; a command that would delete or move files there
// (or change its settings) is then refused, and the toast says why. A new note is not: it waits
// with the other changes.
bool refused_elsewhere(App& app);
void sync_vault_banner(const BoardHandles& board, const bkl_ui::state::VaultHealth& health);
void close_quick(App& app);

}  // namespace bkl_app::app
