#include <algorithm>

#include <fmt/core.h>

#include <chrono>
#include <thread>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/stickers/layout_save_steps.hpp"
#include "bkl_app/chrome/board_shell.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/editor/editor_intake.hpp"
#include "bkl_app/frame.hpp"
#include "bkl_app/reminders/projection.hpp"
#include "bkl_app/chrome/settings_wire.hpp"
#include "bkl_app/chrome/transfer_drain.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_app/update/update_flow.hpp"
#include "bkl_app/vault/keep_waiting.hpp"
#include "bkl_app/vault/left_out.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

namespace bkl_app::dispatch {

using app::App;
using bkl_ui::ext::ExtEvent;

namespace {

void toggle_pause_pins(App& app) {
  auto& flag = *app.stickers.pause_pins;
  bool was = flag.load();
  while (!flag.compare_exchange_weak(was, !was)) {
  }
  bool now_on = !was;
  app.ports.report(fmt::format("bkl-app: pause-all-pinned = {}", now_on), "");
}

void toggle_hidden(App& app) {
  auto& st = app.stickers;
  st.stickers_hidden = !st.stickers_hidden;
  app.ports.report(fmt::format("bkl-app: stickers hidden = {}", st.stickers_hidden), "");
  auto args = bkl_ui::i18n::hotkey_args(app.hide_hotkey_text.value_or("none"));
  app::board_err_toast(app.handles, app.ports,
                       app.i18n().tr(st.stickers_hidden ? "stickers-hidden" : "stickers-shown", args));
}

// Waits for the flag to clear, at most until the deadline.
void wait_idle(App& app, const SharedFlag& busy, Instant deadline) {
  while (busy->load() && app.ports.now() < deadline) app.ports.sleep(std::chrono::milliseconds(20));
}

}  // namespace

left_out::Unsaved flush_everything(App& app, std::string_view failure_prefix) {
  editor_intake::ntv_flush_and_drain(app);
  frame::settle_note_writes(app.vault);
  frame::mark_dirty_pending(app.vault, app.ports);
  // Another instance holds the vault now: nothing of this one is written over its work, and
  // what waited to be written is kept outside the vault.
  if (app.vault.lock_elsewhere) {
    app.ports.report(fmt::format("bkl-app: {} flush skipped: another instance holds vault {}", failure_prefix,
                                 app.vault.root.string()),
                     "error");
    return left_out::keep_unsaved(app.vault, app.ports, failure_prefix, keep_waiting::pending_ids(app.vault));
  }
  auto outcomes = app.vault.pipeline->with([](app::Pipeline& p) { return p.flush_all_now(); });
  std::vector<std::string> unsaved;
  for (const auto& o : outcomes) {
    if (o.error) {
      app.ports.report(fmt::format("bkl-app: {} flush failed (note may be stale on disk): {} {}", failure_prefix, o.id,
                                   *o.error),
                       "error");
      unsaved.push_back(o.id);
    }
  }
  auto kept = left_out::keep_unsaved(app.vault, app.ports, failure_prefix, unsaved);
  // The file is written on the layout thread; the quit waits for it.
  (void)layout_save_steps::save_reminders_now(app.stickers, app.vault, app.ports);
  projection::exit_flush_projections(app);
  if (auto st = layout_save_steps::flush(app.stickers, app.vault, app.ports); !st) {
    app.ports.report(
        fmt::format("bkl-app: {} layout flush failed (may be stale on disk): {}", failure_prefix, st.error().text),
        "error");
  }
  return kept;
}

void quit(App& app) {
  // Commands the windows pushed in the last frame are the user's last actions: apply them.
  frame::step_ui_commands(app);
  const auto unsaved = flush_everything(app, "exit");
  // A history commit or snapshot killed half-way leaves a lock file or a partial archive.
  Instant deadline = app.ports.now() + std::chrono::seconds(3);
  wait_idle(app, app.background.git_busy, deadline);
  wait_idle(app, app.background.snapshot_busy, deadline);
  // Text that nothing could take is lost: the quit says so and fails.
  if (!unsaved.lost.empty()) {
    std::string titles;
    for (const auto& t : unsaved.lost) titles += fmt::format("{}\"{}\"", titles.empty() ? "" : ", ", t);
    app.ports.report(fmt::format("bkl-app: exit (text lost: {}; exit 1)", titles), "error");
    app.ports.exit(1);
    return;
  }
  app.ports.report("bkl-app: exit (flush done, exit 0)", "");
  app.ports.exit(0);
}

namespace {

void notification_failed(App& app, const std::string& title) {
  app.ports.report(fmt::format("bkl-app: notification not shown: {}", title), "degrade");
  // The reminder step's own toast, when it already said that notifications are off for this note
  // (and the others due with it), stays; any other failure is told with the notification's title.
  auto i18n = app.i18n();
  auto shown = app.handles.toast->get();
  const auto& named = app.vault.due_toast_titles;
  const bool told = shown && shown->first == app.vault.due_toast &&
                    std::find(named.begin(), named.end(), title) != named.end();
  if (!told) {
    app::board_err_toast(app.handles, app.ports, i18n.tr("notify-post-failed", {{"title", title}}));
  }
}

}  // namespace

namespace {

// A command the user gave after a new note (another window, the board, hiding the stickers): what
// they type next is no longer meant for that note.
bool moves_on_from_new_note(const ExtEvent& event) {
  return std::visit(
      [](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        return std::is_same_v<T, ExtEvent::OpenQuickAdd> || std::is_same_v<T, ExtEvent::OpenSettings> ||
               std::is_same_v<T, ExtEvent::ShowEdge> || std::is_same_v<T, ExtEvent::ShowToday> ||
               std::is_same_v<T, ExtEvent::HideStickers>;
      },
      event.value);
}

}  // namespace

void apply_ext(App& app, const ExtEvent& event) {
  if (transfer_drain::drain_transfer_ext(app, event)) return;
  if (app.ntv && moves_on_from_new_note(event)) bkl_ui::sticker_ntv::end_typing_hold(*app.ntv);
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ExtEvent::NewNote>) {
          app::create_note_cmd(app);
        } else if constexpr (std::is_same_v<T, ExtEvent::OpenQuickAdd>) {
          app.windows.quick_open = true;
          app.windows.quick_focus_done = false;
          app.windows.quick_focus_since.reset();
        } else if constexpr (std::is_same_v<T, ExtEvent::Quit>) {
          quit(app);
        } else if constexpr (std::is_same_v<T, ExtEvent::SetCurrentBoard>) {
          app.vault.board->with([&](app::BoardState& b) { b.set_current_board(e.name); });
        } else if constexpr (std::is_same_v<T, ExtEvent::ShowEdge> || std::is_same_v<T, ExtEvent::ShowToday>) {
          board_shell::show_board(app.edge);
        } else if constexpr (std::is_same_v<T, ExtEvent::PausePins>) {
          toggle_pause_pins(app);
        } else if constexpr (std::is_same_v<T, ExtEvent::HideStickers>) {
          toggle_hidden(app);
        } else if constexpr (std::is_same_v<T, ExtEvent::OpenSettings>) {
          app.windows.settings_open = true;
          if (!app.windows.settings_promoted) {
            app.windows.settings_promoted = true;
            if (app.sys) bkl_platform_mac::promote_to_regular(*app.sys);
          }
          app.windows.settings_focus_since = app.ports.now();
        } else if constexpr (std::is_same_v<T, ExtEvent::UpdateStateChanged>) {
          update::on_state_changed(app);
        } else if constexpr (std::is_same_v<T, ExtEvent::UpdateInstalled>) {
          update::on_installed(app);
        } else if constexpr (std::is_same_v<T, ExtEvent::OpenNotificationSettings>) {
          settings_wire::open_notification_settings(app);
        } else if constexpr (std::is_same_v<T, ExtEvent::NotificationFailed>) {
          notification_failed(app, e.title);
        } else {
          // Transfer and folder-picker events were taken by drain_transfer_ext above.
        }
      },
      event.value);
}

}  // namespace bkl_app::dispatch
