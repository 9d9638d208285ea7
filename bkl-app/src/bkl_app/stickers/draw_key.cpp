#include "bkl_app/stickers/draw_key.hpp"

#include "bkl_app/draw_mix.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/sticker_chrome/sticker_fade.hpp"
#include "bkl_ui/sticker_chrome/sticker_window.hpp"

namespace bkl_app::draw_key {
namespace {

using draw_mix::Mix;

// How long after a touch a sticker stays fully opaque (the sticker pass's own rule).
constexpr double RECENT_SECS = 3.0;

}  // namespace

uint64_t body_digest_of(std::string_view body) {
  Mix m;
  m.text(body);
  return m.h ? m.h : 1;
}

uint64_t content_of(const bkl_core::model::Note& n) { return content_of(n, body_digest_of(n.body)); }

uint64_t content_of(const bkl_core::model::Note& n, uint64_t body_digest) {
  Mix m;
  m.text(n.title);
  m.word(body_digest);
  m.opt_text(n.color);
  m.opt_text(n.repeat);
  m.opt_int(n.due ? std::optional<int64_t>(n.due->unix_secs) : std::nullopt);
  m.opt_int(n.done ? std::optional<int64_t>(n.done->unix_secs) : std::nullopt);
  m.word(n.pinned);
  return m.h ? m.h : 1;
}

std::optional<uint64_t> key_of(const StickerInputs& in) {
  if (in.busy || in.focused || in.live_resize) return std::nullopt;
  Mix m;
  m.word(in.content);
  m.word(uint64_t(in.damaged) | uint64_t(in.hidden) << 1 | uint64_t(in.transparent) << 2);
  m.opt_text(in.frame.color);
  m.word(in.frame.manual_h.has_value());
  if (in.frame.manual_h) m.real(*in.frame.manual_h);
  m.real(in.frame.pos.x), m.real(in.frame.pos.y), m.real(in.frame.size.x), m.real(in.frame.size.y);
  m.text(in.lang);
  m.word(in.theme);
  m.real(in.unfocused_alpha);
  m.opt_int(in.due_minute);
  return m.h;
}

StickerInputs gather(app::App& app, bkl_gui::GuiContext& ctx, const app::StickerFrame& frame, double gui_time) {
  StickerInputs in;
  const std::string& id = frame.id;
  auto& st = app.stickers;
  const auto& h = st.handles;
  // Hashed under the lock: the note's text is not copied out.
  auto take = [&](const bkl_core::model::Note& n) {
    in.content = content_of(n);
    in.due_open = n.due && !n.done;
  };
  bool ephemeral = false;
  if (h.ephemerals) {
    h.ephemerals->with([&](auto& m) {
      if (auto it = m.find(id); it != m.end()) {
        ephemeral = true;
        take(it->second.note);
        in.busy = in.busy || it->second.fresh;
      }
    });
  }
  if (!ephemeral && app.vault.board) {
    app.vault.board->with([&](app::BoardState& b) {
      // The body's digest is kept while the board does not change: hashing a note of thousands
      // of lines at every frame was a large part of a keystroke's cost in it.
      if (const auto* n = b.get(id)) {
        // The generation names a state of one vault's board; the vault and the body's place and
        // length go with it, so a board loaded anew is never mistaken for the one hashed before.
        Mix stamp;
        stamp.word(b.generation);
        stamp.text(b.vault_root.native());
        stamp.word(reinterpret_cast<uintptr_t>(n->body.data()));
        stamp.word(n->body.size());
        auto& memo = st.body_digests[id];
        if (memo.second == 0 || memo.first != stamp.h) memo = {stamp.h, body_digest_of(n->body)};
        in.content = content_of(*n, memo.second);
        in.due_open = n->due && !n->done;
      }
      in.damaged = b.parse_failed.contains(id);
    });
  }
  in.frame = frame;
  in.hidden = st.stickers_hidden;
  const std::string title = bkl_ui::sticker_window::id_title(id);
  in.live_resize = app.sys && bkl_platform_mac::window_in_live_resize(*app.sys, title);
  const auto info = ctx.viewport_info(bkl_gui::viewport_id_for_title(title));
  in.focused = info.focused.value_or(false);
  in.transparent = info.transparent;
  in.lang = app.lang ? app.lang->get() : std::string("en");
  in.theme = bkl_ui::theme::current_index();
  if (h.unfocused_alpha) in.unfocused_alpha = h.unfocused_alpha->get();
  if (in.due_open) in.due_minute = h.local_now().unix_secs / 60;

  // What moves on its own, or is about to: repaint at every tick as before.
  bool busy = in.busy;
  if (h.fresh) busy = busy || h.fresh->with([&](auto& s) { return s.contains(id); });
  if (h.sheets) busy = busy || h.sheets->with([&](auto& m) { return m.contains(id); });
  if (h.due_toasts) busy = busy || h.due_toasts->with([&](auto& m) { return m.contains(id); });
  if (h.delete_arms) busy = busy || h.delete_arms->with([&](auto& m) { return m.contains(id); });
  if (h.drag_anchors) busy = busy || h.drag_anchors->with([&](auto& m) { return m.contains(id); });
  if (h.edit_owner) {
    std::lock_guard lock(h.edit_owner->mu);
    busy = busy || (h.edit_owner->id && *h.edit_owner->id == id);
  }
  if (h.edit_focus) {
    std::lock_guard lock(h.edit_focus->mu);
    const auto& f = h.edit_focus->focus;
    busy = busy || (f && f->first == id && gui_time - f->second <= RECENT_SECS);
  }
  const auto& mo = st.motion;
  busy = busy || mo.spawns.contains(id) || mo.springing.contains(id) || mo.exiting.contains(id);
  in.busy = busy;
  return in;
}

}  // namespace bkl_app::draw_key
