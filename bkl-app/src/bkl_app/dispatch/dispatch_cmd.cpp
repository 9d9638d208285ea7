/*
 * Routes each UI command to one handler and carries out the note and board (list) commands against
 * the shared board state. apply_cmd first lets the settings wire take the command. If it does not,
 * a compile-time type test sends board, sticker-window and update commands to their own handlers
 * and every other type to on_note_cmd. Each handler visits the variant again and changes the board
 * only inside app.vault.board->with. Failures go to app.ports.report, and the ones the user must
 * see also raise a board toast. Commands that move files or delete notes first ask
 * app::refused_elsewhere and stop when it refuses.
 */
#include <fmt/core.h>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/chrome/board_shell.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/chrome/settings_wire.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/look/motion.hpp"

// The top-level visit of the UI commands and the note and list handlers.

namespace bkl_app::dispatch {

using app::App;
using app::BoardState;
using bkl_ui::state::UiCmd;

// Settings commands are drained before the visit, so they never reach the handlers below; when the
// drain takes a command, nothing else runs for it.
void apply_cmd(App& app, const UiCmd& cmd) {
  if (settings_wire::drain_settings_cmd(app, cmd)) return;
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        // These type lists must match the branches inside each handler: a new board or sticker
        // command left out here falls through to on_note_cmd, which has no branch for it and drops
        // it without effect.
        if constexpr (std::is_same_v<T, UiCmd::CreateBoard> || std::is_same_v<T, UiCmd::RenameBoard> ||
                      std::is_same_v<T, UiCmd::DeleteBoard> || std::is_same_v<T, UiCmd::FocusBoard> ||
                      std::is_same_v<T, UiCmd::SetCurrentBoard>) {
          on_board_cmd(app, cmd);
        } else if constexpr (std::is_same_v<T, UiCmd::CloseSticker> || std::is_same_v<T, UiCmd::SetPos> ||
                             std::is_same_v<T, UiCmd::SetSize> || std::is_same_v<T, UiCmd::SetManualH> ||
                             std::is_same_v<T, UiCmd::FloatNote> || std::is_same_v<T, UiCmd::CloseQuick>) {
          on_sticker_cmd(app, cmd);
        } else if constexpr (std::is_same_v<T, UiCmd::CheckUpdate> || std::is_same_v<T, UiCmd::DownloadUpdate> ||
                             std::is_same_v<T, UiCmd::OpenDmg>) {
          on_update_cmd(app, cmd);
        } else {
          on_note_cmd(app, cmd);
        }
      },
      cmd.value);
}

void on_note_cmd(App& app, const UiCmd& cmd) {
  // Runs a change on the board and discards whatever the callable returns; it is used only where
  // no result is checked.
  auto board = [&](auto&& f) { app.vault.board->with(f); };
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, UiCmd::QuickAdd>) {
          // Made on the board while another instance holds the vault too: it waits with the rest.
          const auto file = app.vault.lock_elsewhere ? BoardState::NewFile::Wait : BoardState::NewFile::WriteNow;
          // On success the result holds the new note's id, which is floated as a sticker; on
          // failure its error carries the text for the log and the toast.
          auto made = app.vault.board->with([&](BoardState& b) { return b.create_note_on("", c.text, file); });
          if (made) {
            // The quick-add window closes only once the note exists; when creation fails it is
            // left open.
            app::float_note(app, *made, true);
            app::close_quick(app);
          } else {
            app.ports.report(fmt::format("bkl-app: quick-add sticker creation failed: {}", made.error().text), "error");
            app::board_err_toast(app.handles, app.ports, app::note_not_made(app.i18n(), made.error()));
          }
        } else if constexpr (std::is_same_v<T, UiCmd::NewNote>) {
          app::create_note_cmd(app);
        } else if constexpr (std::is_same_v<T, UiCmd::ToggleDone>) {
          // Marking done changes what the projection mirrors show, so they are flagged dirty; pin,
          // repeat, colour and follow-spaces changes leave them alone.
          board([&](BoardState& b) { b.toggle_done(c.id); });
          projection::mark_dirty(app.mirrors);
        } else if constexpr (std::is_same_v<T, UiCmd::TogglePin>) {
          board([&](BoardState& b) {
            const auto* n = b.get(c.id);
            // A note the board does not hold gets true; otherwise the flag flips, e.g. pinned true
            // becomes false.
            b.set_pinned(c.id, n ? !n->pinned : true);
          });
        } else if constexpr (std::is_same_v<T, UiCmd::DeleteNote>) {
          // A refusal leaves the note, its sticker and its animations exactly as they were.
          if (app::refused_elsewhere(app)) return;
          auto st = app.vault.board->with([&](BoardState& b) { return b.delete_note(c.id); });
          // A failed delete returns before any sticker state is torn down, so the open sticker
          // still matches the kept note.
          if (!st) {
            app.ports.report(fmt::format("bkl-app: sticker delete failed (note kept): {}", st.error().text), "error");
            return;
          }
          // Animations and the spring-flight mark for the id are cleared before its frame goes, so
          // nothing keeps running for a sticker that no longer exists.
          app.stickers.motion.cancel_all_for(c.id);
          bkl_ui::motion::spring_flight_unmark(c.id);
          size_t before = app.stickers.frames.size();
          std::erase_if(app.stickers.frames, [&](const auto& f) { return f.id == c.id; });
          // Layout is marked dirty only if a frame was actually removed; deleting a note with no
          // open sticker leaves the size unchanged and triggers no layout save.
          if (app.stickers.frames.size() != before) app.stickers.layout_dirty = true;
          projection::mark_dirty(app.mirrors);
        } else if constexpr (std::is_same_v<T, UiCmd::SetDue>) {
          board([&](BoardState& b) { b.set_due(c.id, c.due); });
          projection::mark_dirty(app.mirrors);
        } else if constexpr (std::is_same_v<T, UiCmd::SetRepeat>) {
          board([&](BoardState& b) { b.set_repeat(c.id, c.rule); });
        } else if constexpr (std::is_same_v<T, UiCmd::SetColor>) {
          board([&](BoardState& b) { b.set_color(c.id, c.color); });
          // Open frames keep their own copy of the colour, so it is updated here alongside the
          // board.
          for (auto& f : app.stickers.frames) {
            if (f.id == c.id) f.color = c.color;
          }
        } else if constexpr (std::is_same_v<T, UiCmd::SetFollowSpaces>) {
          board([&](BoardState& b) {
            const auto* n = b.get(c.id);
            // Same toggle rule as pinning: a note the board does not hold gets true.
            b.set_follow_spaces(c.id, n ? !n->follow_spaces : true);
          });
        }
      },
      cmd.value);
}

void on_board_cmd(App& app, const UiCmd& cmd) {
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        // Only these three may create, rename or delete board folders, so only they are gated by
        // refused_elsewhere; switching or focusing a board always proceeds.
        constexpr bool moves_files = std::is_same_v<T, UiCmd::CreateBoard> || std::is_same_v<T, UiCmd::RenameBoard> ||
                                     std::is_same_v<T, UiCmd::DeleteBoard>;
        if (moves_files && app::refused_elsewhere(app)) return;
        if constexpr (std::is_same_v<T, UiCmd::CreateBoard>) {
          auto r = app.vault.board->with([&](BoardState& b) { return b.create_board(c.name); });
          // A created board needs no report; only failures fall through to the log and a toast.
          if (r) return;
          app.ports.report(fmt::format("bkl-app: board create failed: {}", r.error().log_text()), "error");
          auto i18n = app.i18n();
          using K = bkl_ui::state::BoardCreateError;
          // Each failure kind gets its own translated toast; only Io passes the underlying error
          // on through i18n::failure.
          switch (r.error().kind) {
            case K::TooMany: app::board_err_toast(app.handles, app.ports, i18n.tr("board-limit")); break;
            case K::InvalidName: app::board_err_toast(app.handles, app.ports, i18n.tr("board-name-invalid")); break;
            case K::Exists: app::board_err_toast(app.handles, app.ports, i18n.tr("board-name-exists")); break;
            case K::Io:
              app::board_err_toast(app.handles, app.ports,
                                   bkl_ui::i18n::failure(i18n, "list-create-failed", r.error().error));
              break;
          }
        } else if constexpr (std::is_same_v<T, UiCmd::RenameBoard>) {
          auto r = app.vault.board->with([&](BoardState& b) { return b.rename_board(c.old_name, c.new_name); });
          // A failed rename is only logged; the user gets no toast.
          if (!r) app.ports.report(fmt::format("bkl-app: board rename failed: {}", r.error().log_text()), "error");
        } else if constexpr (std::is_same_v<T, UiCmd::DeleteBoard>) {
          auto r = app.vault.board->with([&](BoardState& b) { return b.delete_board(c.name); });
          if (r) {
            // The success value is the count of notes moved to the inbox, reported with an empty
            // level.
            app.ports.report(fmt::format("bkl-app: board deleted ({} notes moved to inbox): {}", *r, c.name), "");
          } else {
            app.ports.report(fmt::format("bkl-app: board delete failed: {}", r.error().text), "error");
          }
        } else if constexpr (std::is_same_v<T, UiCmd::SetCurrentBoard>) {
          app.vault.board->with([&](BoardState& b) { b.set_current_board(c.name); });
        } else if constexpr (std::is_same_v<T, UiCmd::FocusBoard>) {
          board_shell::focus_board(app.sys, app.handles, app.ports);
        }
      },
      cmd.value);
}

}  // namespace bkl_app::dispatch
