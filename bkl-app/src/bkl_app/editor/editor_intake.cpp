#include "bkl_app/editor/editor_intake.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>

#include "bkl_app/chrome/board_shell.hpp"
#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/stickers/placement.hpp"
#include "bkl_app/vault/left_out.hpp"
#include "bkl_app/vault/write_worker.hpp"
#include "bkl_core/assets.hpp"
#include "bkl_core/conflicts.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/kept.hpp"
#include "bkl_core/main_inbox.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_platform_mac/motion.hpp"
#include "bkl_platform_mac/ntv/attr/attachments.hpp"
#include "bkl_platform_mac/ntv/kit/input.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_sys/services.hpp"
#include "bkl_ui/sticker_chrome/sticker_body.hpp"
#include "bkl_ui/sticker_chrome/sticker_fade.hpp"
#include "bkl_ui/sticker_chrome/sticker_pass.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

namespace bkl_app::editor_intake {

using app::App;
using app::Board;
using app::BoardState;
namespace fs = std::filesystem;
namespace sn = bkl_ui::sticker_ntv;

namespace {

bkl_core::Error err(std::string text) { return bkl_core::Error{std::move(text), 0}; }

app::StickerFrame* frame_of(App& app, std::string_view id) {
  for (auto& f : app.stickers.frames) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

void on_height(App& app, const ntv::NtvEvent::HeightChanged& e, float cap) {
  const std::string title = bkl_ui::sticker_window::id_title(e.id);
  const bool live = app.sys && bkl_platform_mac::window_in_live_resize(*app.sys, title);
  const bool suspended = app.gui ? bkl_ui::sticker_chrome::height_merge_suspended(*app.gui, e.id, live) : live;
  app::StickerFrame* f = frame_of(app, e.id);
  if (!f) return;
  // A damaged note's sticker shows its error banner above the title row: the banner takes room too.
  const bool damaged = bkl_ui::sticker_chrome::view_of(app.vault.board, app.stickers.handles, e.id).damaged;
  const float banner = damaged ? bkl_ui::sticker_chrome::BANNER_H : 0.0f;
  // A sticker grows no further than the bottom of the screen it lies on; its text scrolls there.
  std::optional<bkl_gui::Rect> area;
  if (app.sys) area = placement::area_at(placement::usable_areas(app.sys->screens()), f->pos);
  const float want = wanted_height(e.height, height_cap_at(cap, area, f->pos.y), f->manual_h, banner);
  const bool apply = !suspended && std::abs(want - f->size.y) > 0.5f;
  if (bkl_core::probes::resize_probe_on()) {
    app.ports.report(fmt::format("[resize-probe] HeightChanged id={} raw_h={} want={} manual={} h_now={} inflight={} "
                                 "applied={}",
                                 e.id, e.height, want, f->manual_h ? fmt::format("Some({})", *f->manual_h) : "None",
                                 f->size.y, suspended, apply),
                     "");
  }
  if (!apply) return;
  f->size.y = want;
  app.stickers.layout_dirty = true;
}

// The keeper learns the note as its sticker shows it (title, header, colour) once the user is in
// its text, and again with each text the editor sends: a file another program removes before the
// typing's first save still leaves the whole note to keep.
void remember_shown(App& app, const std::string& id) {
  if (!app.vault.keeper) return;
  auto head = app.vault.board->with([&](BoardState& b) -> std::optional<bkl_core::model::Note> {
    const auto* n = b.get(id);
    if (!n) return std::nullopt;
    return left_out::head_of(*n);
  });
  if (head) app.vault.keeper->shown(std::move(*head));
}

void on_focus(App& app, const ntv::NtvEvent::FocusChanged& e) {
  const auto& h = app.stickers.handles;
  if (e.focused) {
    remember_shown(app, e.id);
    bkl_ui::sticker_fade::edit_focus_on(h.edit_owner, h.edit_focus, e.id, app.gui ? app.gui->time() : 0.0);
  } else {
    bkl_ui::sticker_fade::edit_blur_if_owner(h.edit_owner, e.id);
  }
  if (app.gui) bkl_ui::sticker_fade::resign_pending_clear(*app.gui, e.id);
}

// A failed editor is opened again from the note's text by the sticker; the user is told once
// per note, and whether what was typed before the failure was kept.
void on_editor_failed(App& app, const ntv::NtvEvent::EditorFailed& e) {
  app.ports.report(fmt::format("bkl-app: editor of {} failed; {}", e.id,
                               e.text_kept ? "its text was kept" : "typing since the last save could not be read"),
                   "error");
  // The failed session is let go only now that the text it sent has reached the board, so the
  // sticker's next frame opens the new editor from the board's text and not from an older one.
  if (app.ntv) {
    std::lock_guard lock(app.ntv->host.mu);
    auto h = app.ntv->host.value.handle(e.id);
    if (h && h->state().poisoned()) app.ntv->host.value.close_teardown(e.id);
  }
  if (!app.stickers.failed_told.insert(e.id + (e.text_kept ? ":kept" : ":lost")).second) return;
  std::string title = app.vault.board->with([&](BoardState& b) {
    const auto* n = b.get(e.id);
    return n ? n->title : std::string();
  });
  if (title.empty()) {
    title = app.stickers.ephemerals->with([&](auto& m) {
      auto it = m.find(e.id);
      return it == m.end() ? std::string() : it->second.note.title;
    });
  }
  if (title.empty()) title = e.id;
  app::board_err_toast(app.handles, app.ports,
                       app.i18n().tr(e.text_kept ? "editor-failed-kept" : "editor-failed-lost", {{"title", title}}));
}

void apply(App& app, const ntv::NtvEvent& ev, float cap, bool& body_changed) {
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ntv::NtvEvent::BodyChanged>) {
          const bool taken = app.vault.board->with([&](BoardState& b) { return b.set_body(e.id, e.markdown); });
          if (taken) remember_shown(app, e.id);
          app.stickers.typed_at[e.id] = app.ports.now();
          // Text for a note that is not on the board (its folder unreadable, its file gone, the
          // vault lost at start) is never dropped without a word.
          if (!taken)
            left_out::keep_orphan_body(app.vault, app.stickers, app.handles, app.ports, app.i18n(), e.id, e.markdown);
          body_changed = true;
        } else if constexpr (std::is_same_v<T, ntv::NtvEvent::HeightChanged>) {
          on_height(app, e, cap);
        } else if constexpr (std::is_same_v<T, ntv::NtvEvent::CheckFlipped>) {
          const app::StickerFrame* f = frame_of(app, e.id);
          sn::preview_flip_check(*app.ntv, app.vault.board, e.id, size_t(e.index), f ? f->color : std::nullopt);
        } else if constexpr (std::is_same_v<T, ntv::NtvEvent::FocusChanged>) {
          on_focus(app, e);
        } else if constexpr (std::is_same_v<T, ntv::NtvEvent::PasteFailed>) {
          const std::string msg = app.i18n().tr("paste-" + e.reason);
          app.ports.report(fmt::format("[bkl-app] paste error toast shown kind={} msg={}", e.reason, msg), "");
          app::board_err_toast(app.handles, app.ports, msg);
        } else if constexpr (std::is_same_v<T, ntv::NtvEvent::EditorFailed>) {
          on_editor_failed(app, e);
        }
      },
      ev.v);
}

// Another instance holds the vault, so nothing is written there, not even a copy of another
// program's version in its archive. That version stays in the held vault's file, and a copy goes
// down the places unsaved text goes, so the user's text that reaches the note later replaces
// nothing that is not kept. Nothing (no error) when the file is gone.
bkl_core::Result<std::optional<fs::path>> keep_outside_aside(App& app, const std::string& title, const fs::path& file) {
  auto bytes = bkl_core::fsutil::read_regular_nofollow(file);
  if (!bytes) {
    if (bytes.error().os_code == ENOENT) return std::optional<fs::path>();
    return std::unexpected(bytes.error());
  }
  auto kept = bkl_core::kept::keep_text(fs::path(), title, *bytes, app.ports.local_now().unix_secs);
  if (!kept) return std::unexpected(kept.error());
  return std::optional<fs::path>(kept->path);
}

// The pasteboard's hook: the toolkit's clipboard, with writes from other threads handed to the
// main thread through the loop.
void connect_clipboard(App& app, bkl_sys::Pasteboard& pb, bkl_gui::GuiContext& ctx) {
  auto tasks = app.main_tasks;
  ntv::kit::connect_clipboard(pb, ctx, [tasks](std::function<void()> task) {
    bkl_core::main_inbox::hand_over([&] { tasks->with([&](auto& v) { v.push_back(std::move(task)); }); });
  });
}

}  // namespace

float height_cap(float screen_h) { return std::max(0.7f * screen_h, MIN_STICKER_H); }

float height_cap_at(float cap, std::optional<bkl_gui::Rect> area, float top) {
  if (!area) return cap;
  return std::max(std::min(cap, std::floor(area->bottom() - top)), MIN_STICKER_H);
}

float wanted_height(float editor_h, float cap, std::optional<float> manual_h, float banner_h) {
  // Whole points: the window gets whole pixels, and a text area a fraction of a point short of
  // the text would show a scroll bar.
  const float want = std::clamp(std::ceil(editor_h + CHROME_ALLOWANCE + banner_h), MIN_STICKER_H, cap);
  return bkl_ui::sticker_chrome::with_manual_floor(manual_h.has_value(), want, manual_h.value_or(0.0f));
}

std::optional<fs::path> note_folder(const BoardState& b, std::string_view id) {
  auto rel = b.path_of(id);
  if (!rel) return std::nullopt;
  // The note's own folder: the parent of its file, never above the vault.
  return (b.vault_root / *rel).parent_path();
}

ntv::monitors::AssetWriter make_asset_writer(app::SharedBoardCell cell, bkl_core::clock::Clock local_now) {
  return [cell, local_now](const std::string& id, std::string_view bytes,
                           const std::string& ext) -> bkl_core::Result<std::string> {
    const Board board = app::cell_board(*cell);
    if (!board) return std::unexpected(err(fmt::format("note path not on the board: {}", id)));
    std::lock_guard lock(board->mu);
    const BoardState& b = board->value;
    if (!b.path_of(id)) return std::unexpected(err(fmt::format("note path not on the board: {}", id)));
    auto folder = note_folder(b, id);
    if (!folder || folder->empty()) return std::unexpected(err(fmt::format("note has no folder: {}", id)));
    const fs::path dir = bkl_core::assets::assets_dir_for(*folder);
    if (auto st = bkl_core::fsutil::create_dir_all(dir); !st) return std::unexpected(st.error());
    auto name = bkl_core::assets::new_asset_filename(local_now(), ext);
    if (!name) return std::unexpected(err(fmt::format("image extension not allowed: {}", ext)));
    auto target = bkl_core::assets::write_at_free_name(dir, *name, bytes);
    if (!target) return std::unexpected(target.error());
    const std::string file = target->filename().empty() ? *name : target->filename().string();
    return "assets/" + file;
  };
}

ntv::monitors::AssetCopier make_asset_copier(app::SharedBoardCell cell) {
  return [cell](const std::string& from, const std::string& to,
                const std::string& reference) -> std::optional<std::string> {
    // Exactly one plain component after "assets/": no other folder is ever reached.
    auto name = bkl_core::assets::asset_name_of_ref(reference);
    if (!name) return std::nullopt;
    const Board board = app::cell_board(*cell);
    if (!board) return std::nullopt;
    std::lock_guard lock(board->mu);
    auto src = note_folder(board->value, from);
    auto dst = note_folder(board->value, to);
    std::error_code ec;
    if (!src || !dst || !fs::is_directory(*src, ec) || !fs::is_directory(*dst, ec)) return std::nullopt;
    auto copied = bkl_core::assets::copy_asset_between(*src, *dst, *name);
    if (!copied) return std::nullopt;
    return "assets/" + copied->name;
  };
}

ntv::attr::AssetLoader make_asset_loader(app::SharedBoardCell cell) {
  return [cell](std::string_view id, std::string_view path) -> std::optional<std::string> {
    const Board board = app::cell_board(*cell);
    if (!board) return std::nullopt;
    std::lock_guard lock(board->mu);
    auto folder = note_folder(board->value, id);
    if (!folder) return std::nullopt;
    // Only "assets/<name>" beside the note, opened without following links or blocking.
    return bkl_core::assets::read_asset(*folder, path, ASSET_MAX_BYTES);
  };
}

ntv::TerminateConsumer make_terminate_consumer(app::SharedBoardCell cell, Ports ports) {
  return [cell, ports](const std::string& id, const std::string& md) {
    // Text of a note the board does not hold is kept outside the vault, never dropped.
    auto keep_aside = [&] {
      const auto writes = app::cell_writes(*cell);
      auto* keeper = writes ? writes->keeper().get() : nullptr;
      const auto text = left_out::orphan_text(keeper, id, md);
      auto kept = left_out::keep_orphan_text(keeper, {}, id, text, ports.local_now().unix_secs);
      const std::string& title = text.title;
      ports.report(kept ? fmt::format("bkl-app: note \"{}\" is not on the board; its text was kept in \"{}\"",
                                      title, kept->string())
                        : fmt::format("bkl-app: text of note \"{}\" is not on the board and could not be kept: {}",
                                      title, kept.error().text),
                   "error");
    };
    const Board board = app::cell_board(*cell);
    if (!board) {
      if (!id.starts_with("whatsnew-")) keep_aside();
      return;
    }
    // A write still running on the vault's writer thread lands first: never after this newer text.
    if (auto writes = app::cell_writes(*cell)) writes->wait_idle();
    std::lock_guard lock(board->mu);
    BoardState& b = board->value;
    if (!b.set_body(id, md) && !id.starts_with("whatsnew-")) keep_aside();
    if (auto st = b.write_note_now(id); !st) {
      ports.report(fmt::format("bkl-app: terminate flush write failed (data may be lost): {} {}", id, st.error().text),
                   "error");
    }
    if (auto st = b.save_dirty(); !st) {
      ports.report(fmt::format("bkl-app: terminate residual dirty flush failed: {}", st.error().text), "error");
    }
  };
}

void install(App& app, bkl_gui::GuiContext& ctx, bkl_sys::Services& services) {
  if (app.ntv) return;
  services.app.set_main_thread();
  ntv::attr::Env env;
  if (auto loaded = ntv::attr::load_env()) {
    env = std::move(*loaded);
  } else {
    app.ports.report(fmt::format("bkl-app: editor fonts unavailable (fixed metrics): {}", loaded.error().text),
                     "degrade");
    env.fonts = bkl_sys::fixed_font_provider();
  }
  ntv::NtvKit kit;
  kit.app = &services.app;
  kit.pasteboard = &services.pasteboard;
  kit.env = env;
  auto host = ntv::NtvHost::create(std::move(kit));
  app.ntv = sn::make_bridge(std::move(host), &services.app, env.fonts);
  app.stickers.handles.ntv = app.ntv;
  // Installed once for the process: each hook holds the board cell, never a board, so a vault
  // switch (which puts the next board into the cell) carries them along.
  ntv::set_terminate_consumer(make_terminate_consumer(app.board_cell, app.ports));
  ntv::monitors::set_asset_writer(make_asset_writer(app.board_cell, app.ports.local_now));
  ntv::monitors::set_asset_copy(make_asset_copier(app.board_cell));
  ntv::attr::set_asset_loader(make_asset_loader(app.board_cell));
  connect_clipboard(app, services.pasteboard, ctx);
}

bool poll_ntv_events(App& app, float screen_h) {
  // Tasks other threads handed to the main thread (clipboard writes) run first.
  if (app.main_tasks) {
    auto tasks = app.main_tasks->with([](auto& v) { return std::exchange(v, {}); });
    for (auto& t : tasks) t();
  }
  if (!app.ntv) return false;
  const float cap = height_cap(screen_h);
  bool body_changed = false;
  while (true) {
    std::optional<ntv::NtvEvent> ev;
    {
      std::lock_guard lock(app.ntv->rx.mu);
      ev = app.ntv->rx.value.try_recv();
    }
    if (!ev) break;
    apply(app, *ev, cap, body_changed);
  }
  return body_changed;
}

void ntv_flush_and_drain(App& app) {
  if (!app.ntv) return;
  {
    std::lock_guard lock(app.ntv->host.mu);
    app.ntv->host.value.flush_all();
  }
  float screen_h = DEFAULT_SCREEN_H;
  if (app.gui) {
    if (auto m = app.gui->viewport_info(bkl_gui::GuiContext::root()).monitor_size) screen_h = m->y;
  }
  poll_ntv_events(app, screen_h);
}

void close_departed(App& app) {
  if (app.ntv_refresh_due) {
    app.ntv_refresh_due = false;
    refresh_after_reload(app);
    // The editors have the board's text now (or kept it aside): text they send from here on
    // was made with it.
    app.vault.board->with([](BoardState& b) { b.outside_unseen.clear(); });
  }
  if (!app.ntv) return;
  std::set<std::string> open;
  for (const auto& f : app.stickers.frames) open.insert(f.id);
  std::vector<std::string> gone;
  {
    std::lock_guard lock(app.ntv->glue_mu);
    for (const auto& [id, _] : app.ntv->windows) {
      if (!open.contains(id)) gone.push_back(id);
    }
  }
  for (const auto& id : gone) {
    {
      std::lock_guard lock(app.ntv->host.mu);
      app.ntv->host.value.close(id);
    }
    sn::theme_sent_wipe(*app.ntv, id);
    sn::window_forget(*app.ntv, id);
  }
}

void refresh_after_reload(App& app) {
  if (!app.ntv) return;
  std::vector<std::string> ids;
  {
    std::lock_guard lock(app.ntv->glue_mu);
    for (const auto& [id, _] : app.ntv->windows) ids.push_back(id);
  }
  for (const auto& id : ids) {
    struct Shown {
      std::string body;
      std::optional<std::string> color;
      std::string title;
      fs::path vault;
      fs::path file;
    };
    std::optional<Shown> shown = app.vault.board->with([&](BoardState& b) -> std::optional<Shown> {
      const auto* n = b.get(id);
      if (!n) return std::nullopt;
      auto rel = b.path_of(id);
      return Shown{n->body, n->color, n->title, b.vault_root, rel ? b.vault_root / *rel : fs::path()};
    });
    if (!shown) continue;
    ntv::session::OutsideText taken{};
    {
      std::lock_guard lock(app.ntv->host.mu);
      auto h = app.ntv->host.value.handle(id);
      if (!h) continue;
      const std::string sent = h->with_session([](ntv::session::EditorSession& s) { return s.core.flushed_md; });
      if (sent == shown->body) continue;
      const auto theme = sn::ntv_theme(shown->color);
      taken = h->take_outside_md(shown->body, theme);
      if (taken == ntv::session::OutsideText::Shown && h->state().is_preview()) sn::theme_sent_mark(*app.ntv, id, theme);
    }
    if (taken != ntv::session::OutsideText::KeptOwn || shown->file.empty()) continue;
    // Both sides changed: the user's typing wins in the note, and the outside version is kept
    // beside the conflict copies, so the next flush overwrites nothing that is not saved.
    auto kept = app.vault.lock_elsewhere
                    ? keep_outside_aside(app, shown->title, shown->file)
                    : bkl_core::conflicts::keep_outside_version(shown->vault, shown->file, app.ports.local_now());
    if (!kept) {
      // Not written over either: the next save keeps the outside version first, and fails (and is
      // tried again, the user told) for as long as nothing takes it.
      app.vault.board->with([&](BoardState& b) { b.keep_on_write.insert(id); });
      app.ports.report(fmt::format("[ntv] outside change to {} could not be kept: {}; the note is not saved until it "
                                   "can be",
                                   id, kept.error().text),
                       "error");
    } else if (*kept) {
      app.ports.report(fmt::format("[ntv] outside change to {} kept as {}; the editing text wins", id, (*kept)->string()),
                       "warn");
    }
  }
}

}  // namespace bkl_app::editor_intake
