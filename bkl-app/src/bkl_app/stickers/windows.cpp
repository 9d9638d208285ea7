/*
 * Builds each frame's set of sticker windows. topmost_of_frames reads each open sticker's pinned
 * flag from the board, and the fresh and ephemeral id sets under their locks, to derive the on-top
 * level; sticker_options turns each frame and its level into window options. apply_window_services
 * sends the platform window settings, sending on-top only when it changed. register_windows
 * registers the windows with paint callbacks that hold StickerPaint copies, caps the new windows
 * per frame, and records content digests and draw keys. Each list is in frame order and is matched
 * to the frames by index.
 */
#include "bkl_app/stickers/windows.hpp"

#include <fmt/core.h>

#include <chrono>

#include "bkl_app/chrome/chrome_windows.hpp"
#include "bkl_app/chrome/quit_key.hpp"
#include "bkl_app/stickers/draw_key.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_platform_mac/panels.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_platform_mac/transparency.hpp"
#include "bkl_platform_mac/win_identity.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/sticker_chrome/sticker_pass.hpp"
#include "bkl_ui/look/theme.hpp"

namespace bkl_app::windows {

using app::App;
using app::BoardState;

bool sticker_topmost(bool paused, bool pinned, bool fresh_or_ephemeral) {
  return !paused && (pinned || fresh_or_ephemeral);
}

std::vector<std::pair<std::string, bool>> topmost_of_frames(App& app) {
  const auto& frames = app.stickers.frames;
  std::map<std::string, bool> pinned;
  app.vault.board->with([&](BoardState& b) {
    for (const auto& f : frames) {
      const auto* n = b.get(f.id);
      // A sticker whose note is not on the board counts as unpinned.
      pinned[f.id] = n && n->pinned;
    }
  });
  std::set<std::string> on_top;
  {
    // Both sets are copied while both locks are held, taken in the order fresh, then ephemerals.
    std::lock_guard fresh(app.stickers.fresh->mu);
    std::lock_guard eph(app.stickers.ephemerals->mu);
    on_top = app.stickers.fresh->value;
    for (const auto& [id, e] : app.stickers.ephemerals->value) on_top.insert(id);
  }
  bool paused = app.stickers.pause_pins->load();
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& f : frames) out.emplace_back(f.id, sticker_topmost(paused, pinned[f.id], on_top.contains(f.id)));
  return out;
}

std::vector<bkl_gui::ViewportOptions> sticker_options(App& app) {
  auto top = topmost_of_frames(app);
  std::vector<bkl_gui::ViewportOptions> out;
  for (size_t i = 0; i < app.stickers.frames.size(); ++i) {
    // top[i] matches frames[i] because both lists are built from the same frames, in order, within
    // this call.
    auto o = bkl_ui::sticker_window::builder(app.stickers.frames[i], top[i].second);
    // Hidden stickers stay registered, so they come back where they were.
    o.visible = !app.stickers.stickers_hidden;
    out.push_back(std::move(o));
  }
  return out;
}

void apply_window_services(App& app) {
  namespace bpm = bkl_platform_mac;
  auto& st = app.stickers;
  if (app.sys) {
    auto& sys = *app.sys;
    // Only open stickers have windows: their notes are all that is asked, not the whole vault.
    std::vector<std::string> follow;
    app.vault.board->with([&](BoardState& b) {
      for (const auto& fr : st.frames) {
        const auto* n = b.get(fr.id);
        if (n && n->follow_spaces) follow.push_back(n->id);
      }
    });
    bpm::panels::apply_follow_spaces_ids(sys, bkl_ui::sticker_window::TITLE_PREFIX, follow);
    bpm::panels::apply_noshare(sys, bkl_ui::sticker_window::TITLE_PREFIX, app.noshare_on);
    bpm::win_identity::check(sys);
    bpm::transparency::apply_window_transparency(sys, bpm::transparency::SHELL_PREFIXES);
    // The level goes to a window only when it changed (and once the window exists).
    for (const auto& [id, top] : topmost_of_frames(app)) {
      auto it = st.topmost_sent.find(id);
      // topmost_sent holds only the levels set_always_on_top accepted, so a window that does not
      // exist yet is asked again in the next frame.
      if (it != st.topmost_sent.end() && it->second == top) continue;
      if (bpm::panels::set_always_on_top(sys, bkl_ui::sticker_window::id_title(id), top)) st.topmost_sent[id] = top;
    }
  }
  // Visibility travels with each registration; the toolkit sends a window only what changed.
  if (st.stickers_hidden != st.hidden_applied || (st.stickers_hidden && st.frames.size() != st.hidden_count)) {
    st.hidden_applied = st.stickers_hidden;
    st.hidden_count = st.frames.size();
  }
}

void register_windows(App& app, bkl_gui::GuiContext& ctx) {
  auto options = sticker_options(app);
  auto& digests = app.stickers.shown_digest;
  // The labels are built once per language, not per frame.
  const std::string lang = app.lang ? app.lang->get() : std::string("en");
  auto& labels = app.stickers.labels;
  if (!labels || app.stickers.labels_lang != lang) {
    labels = std::make_shared<const bkl_ui::sticker_chrome::StickerLabels>(
        bkl_ui::sticker_chrome::StickerLabels::for_locale(lang));
    app.stickers.labels_lang = lang;
  }
  std::map<std::string, size_t> now_shown;
  app.stickers.draw_keys.clear();
  app.stickers.keys_follow_minute = false;
  const double gui_time = ctx.time();
  size_t opened = 0;
  for (size_t i = 0; i < app.stickers.frames.size(); ++i) {
    const std::string& id = app.stickers.frames[i].id;
    // A few new windows a frame: the first stickers are drawn and shown while the rest are
    // still to be made, instead of fifty windows made and drawn before any is seen.
    if (!digests.contains(id) && opened++ >= OPEN_PER_FRAME) {
      ctx.request_repaint_of(bkl_gui::GuiContext::root());
      continue;
    }
    std::string title = options[i].title;
    const bool live = app.sys && bkl_platform_mac::window_in_live_resize(*app.sys, title);
    StickerPaint paint{id, app.vault.board, app.stickers.handles, labels, app.stickers.frames[i], live,
                       app.stickers.first_paint_ms};
    // The callback captures the paint by value, together with the extension and menu handles, so
    // it never reaches back into the App.
    ctx.show_viewport(std::move(options[i]), [paint, ext = app.ext, menu = app.chrome.menu](bkl_gui::Ui& ui) {
      chrome::watch_quit_key(ui, ext);
      tray::watch_menu_click(ui, menu, tray::STICKER_MENU_BAND);
      sticker_paint(ui, paint);
    });
    const auto in = draw_key::gather(app, ctx, app.stickers.frames[i], gui_time);
    const size_t d = in.content;
    auto it = digests.find(id);
    // Only an already shown sticker whose content digest changed is repainted here; a first
    // registration has no old digest to compare.
    if (it != digests.end() && it->second != d) {
      if (auto vp = ctx.window_by_title(title)) ctx.request_repaint_of(*vp);
    }
    now_shown[id] = d;
    app.stickers.draw_keys[bkl_gui::viewport_id_for_title(title)] = draw_key::key_of(in);
    if (in.due_minute) app.stickers.keys_follow_minute = true;
  }
  // Body digests of stickers not registered this frame are dropped, including those of new
  // stickers still waiting.
  std::erase_if(app.stickers.body_digests, [&](const auto& kv) { return !now_shown.contains(kv.first); });
  // Replacing the map makes a sticker that closed count as new again if it reopens, so it falls
  // under the per-frame cap.
  digests = std::move(now_shown);
  chrome::register_windows(app, ctx);
}

uint64_t look(App& app) {
  const std::string lang = app.lang ? app.lang->get() : std::string();
  // The same language and theme always give the same number, though two different looks could land
  // on the same value.
  return std::hash<std::string>{}(lang) * 31 + bkl_ui::theme::current_index();
}

void sticker_paint(bkl_gui::Ui& ui, const StickerPaint& paint) {
  // The first paint time, in milliseconds since the epoch, is stored by the first paint that still
  // finds it at zero.
  if (paint.first_paint_ms && paint.first_paint_ms->load() == 0) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    paint.first_paint_ms->store(ms.count());
  }
  const auto& f = paint.frame;
  bkl_ui::sticker_chrome::pass(ui, paint.board, paint.id, paint.handles, f.manual_h, paint.os_live_resize,
                               *paint.labels, f.pos, f.size);
}

}  // namespace bkl_app::windows
