#include "bkl_app/stickers/actions.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "bkl_app/chrome/chrome_windows.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_platform_mac/motion.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_ui/board/board_window.hpp"
#include "bkl_ui/look/motion.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

namespace bkl_app::app {

namespace {

// The lines a toast holds when one still on screen is joined by the next.
constexpr size_t TOAST_LINES = 4;

}  // namespace

void float_note(App& app, const std::string& id, bool user) {
  auto& st = app.stickers;
  Instant now = app.ports.now();
  if (user) {
    // The same cell the sticker pass and the fade read.
    std::lock_guard lock(st.handles.edit_focus->mu);
    st.handles.edit_focus->focus = std::make_pair(id, app.gui ? app.gui->time() : 0.0);
  }
  auto open = std::find_if(st.frames.begin(), st.frames.end(), [&](const StickerFrame& f) { return f.id == id; });
  if (open != st.frames.end()) {
    // A sticker springing out is kept: the exit is cancelled and the window put back whole.
    if (auto exit = st.motion.exiting.find(id); exit != st.motion.exiting.end()) {
      st.motion.exiting.erase(exit);
      bkl_ui::motion::spring_flight_unmark(id);
      if (app.sys) {
        bkl_platform_mac::motion::reset_window_by_title(*app.sys, bkl_ui::sticker_window::id_title(id),
                                                        {open->pos.x, open->pos.y, open->size.x, open->size.y}, 1.0);
      }
    }
    st.front_queue.emplace_back(id, now);
    return;
  }
  StickerFrame f;
  f.id = id;
  f.pos = new_sticker_pos(app);
  f.size = bkl_ui::sticker_window::NEW_SIZE;
  st.frames.push_back(std::move(f));
  st.layout_dirty = true;
  st.front_queue.emplace_back(id, now);
  uint32_t spring_in = app.ports.duration_ms ? app.ports.duration_ms("spring-in") : 0;
  if (user && spring_in > 0) st.motion.spawns[id] = sticker_motion::Spawn{now, sticker_motion::pointer_now()};
}

bool refused_elsewhere(App& app) {
  if (!app.vault.lock_elsewhere) return false;
  // A refusal, not a failed save: said in the user's words, with what they can do about it.
  board_err_toast(app.handles, app.ports, app.i18n().tr("vault-held-refused"));
  return true;
}

void create_note_cmd(App& app) {
  // While another instance holds the vault the new note waits in memory with every other change,
  // written once the lock is free or kept at quit.
  const auto file = app.vault.lock_elsewhere ? BoardState::NewFile::Wait : BoardState::NewFile::WriteNow;
  auto created = app.vault.board->with([&](BoardState& b) { return b.create_note("", file); });
  if (created) {
    // The user has moved on to a note of their own: a sticker kept above while it is fresh (the
    // welcome note) steps back, so that the new one opens in sight and not under it.
    app.stickers.fresh->with([](auto& s) { s.clear(); });
    float_note(app, *created, true);
    app.stickers.type_into = *created;
    app.stickers.type_into_since.reset();
    app.stickers.type_into_attached.reset();
    app.stickers.type_into_focused = false;
    app.stickers.type_into_asked.reset();
    if (app.ntv) bkl_ui::sticker_ntv::hold_typing_for(*app.ntv, *created);
    return;
  }
  app.ports.report(fmt::format("bkl-app: new sticker creation failed: {}", created.error().text), "error");
  board_err_toast(app.handles, app.ports, note_not_made(app.i18n(), created.error()));
}

void teardown_float_view(Stickers& st, std::string_view id) {
  st.ephemerals->with([&](auto& m) { m.erase(std::string(id)); });
  std::erase_if(st.frames, [&](const StickerFrame& f) { return f.id == id; });
  st.topmost_sent.erase(std::string(id));
  st.layout_dirty = true;
}

void prune_ghost_floats(Stickers& st, const Board& board) {
  // A note missing from a partial board may still be in the vault: its sticker stays open.
  if (board->with([](BoardState& b) { return b.partial; })) return;
  auto& frames = st.frames;
  std::lock_guard eph(st.ephemerals->mu);
  size_t before = frames.size();
  {
    std::lock_guard lock(board->mu);
    std::erase_if(frames, [&](const StickerFrame& f) {
      return !board->value.get(f.id) && !st.ephemerals->value.contains(f.id) && !st.file_removed.contains(f.id);
    });
  }
  if (frames.size() != before) st.layout_dirty = true;
}

std::vector<bkl_core::layout::StickyLayout> layout_records(const Stickers& st, const Ports& ports) {
  std::vector<bkl_core::layout::StickyLayout> items;
  {
    std::lock_guard eph(st.ephemerals->mu);
    const auto& frames = st.frames;
    for (size_t i = 0; i < frames.size(); ++i) {
      const StickerFrame& f = frames[i];
      if (st.ephemerals->value.contains(f.id)) continue;
      bkl_core::layout::StickyLayout l;
      l.id = f.id;
      l.x = f.pos.x;
      l.y = f.pos.y;
      l.w = f.size.x;
      l.h = f.size.y;
      l.color = f.color;
      l.manual_h = f.manual_h;
      l.z = uint32_t(i);
      items.push_back(std::move(l));
    }
  }
  if (bkl_core::probes::resize_probe_on()) {
    std::string ids;
    for (const auto& l : items) ids += (ids.empty() ? "\"" : ", \"") + l.id + "\"";
    ports.report(fmt::format("[resize-probe] layout save items={} ids=[{}] floats={}", items.size(), ids,
                             st.frames.size()),
                 "");
  }
  return items;
}

bkl_core::Status save_layout_now(const Stickers& st, OpenVault& vault, const Ports& ports) {
  return vault.layout.save(layout_records(st, ports));
}

std::string note_not_made(const bkl_ui::i18n::I18n& i18n, const bkl_core::Error& e) {
  if (e.os_code == 0) return i18n.tr("create-note-failed");
  return fmt::format("{} {}", i18n.tr("create-note-failed"), bkl_ui::i18n::os_words(i18n, e.text));
}

void board_err_toast(const BoardHandles& board, const Ports& ports, std::string text) {
  board.toast->set(std::make_pair(std::move(text), ports.now()));
}

void board_toast_beside(const BoardHandles& board, const Ports& ports, std::string text) {
  const Instant now = ports.now();
  board.toast->with([&](std::optional<std::pair<std::string, Instant>>& shown) {
    // Both show, the newer on top, and the time starts again, so each is seen for as long as a
    // toast shows. The oldest lines go once there are more than a toast holds.
    const bool on_screen = shown && now - shown->second < bkl_ui::board_window::TOAST_LIFETIME;
    if (on_screen && shown->first.find(text) != std::string::npos) {
      shown->second = now;
      return;
    }
    if (on_screen) {
      text += "\n" + shown->first;
      size_t breaks = 0;
      for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) {
        if (++breaks == TOAST_LINES) {
          text.resize(at);
          break;
        }
      }
    }
    shown = std::make_pair(std::move(text), now);
  });
}

void sync_vault_banner(const BoardHandles& board, const bkl_ui::state::VaultHealth& health) {
  board.vault_lost->set(health.lost);
  board.vault_held->set(health.lost && health.held);
}

void close_quick(App& app) {
  auto& w = app.windows;
  w.quick_open = false;
  w.quick_focus_done = false;
  w.quick_focus_since.reset();
  chrome::quick_closed(app.chrome);
  if (w.quick_promoted) {
    if (!w.settings_open && app.sys) bkl_platform_mac::set_accessory_policy(*app.sys, true);
    w.quick_promoted = false;
  }
}

}  // namespace bkl_app::app
