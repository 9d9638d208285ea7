#pragma once
// How the shell applies each external event and each UI command. The top-level visits hold no
// logic; the handlers are split by area: notes, lists, sticker windows, settings and updates,
// and the application's own events (quit, hide, pause).
#include "bkl_app/app.hpp"
#include "bkl_app/vault/left_out.hpp"

namespace bkl_app::dispatch {

void apply_ext(app::App& app, const bkl_ui::ext::ExtEvent& event);
void apply_cmd(app::App& app, const bkl_ui::state::UiCmd& cmd);

// Ends the process after applying the queued commands, writing every changed note, saving the
// reminder state and the layout, and waiting (at most 3 s) for a running commit or snapshot.
void quit(app::App& app);
// The same flushes without ending the process; what could not be written, kept or lost.
left_out::Unsaved flush_everything(app::App& app, std::string_view failure_prefix);

// Handler groups, one function per alternative area (dispatch_*.cpp).
void on_note_cmd(app::App& app, const bkl_ui::state::UiCmd& cmd);
void on_board_cmd(app::App& app, const bkl_ui::state::UiCmd& cmd);
void on_sticker_cmd(app::App& app, const bkl_ui::state::UiCmd& cmd);
void on_update_cmd(app::App& app, const bkl_ui::state::UiCmd& cmd);
void spawn_update_check(app::App& app, bool manual);

}  // namespace bkl_app::dispatch
