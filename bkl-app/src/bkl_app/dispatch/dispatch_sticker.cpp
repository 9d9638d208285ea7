/*
 * Applies sticker-window commands: floating a note, closing the quick-add window, closing a
 * sticker, and changes to one sticker's position, size or manual height. Geometry commands look up
 * the open frame by id and set app.stickers.layout_dirty when they change it. An id with no open
 * frame is ignored, and the resize probe, when on, logs whether SetManualH landed.
 */
#include <fmt/core.h>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/stickers/sticker_motion.hpp"
#include "bkl_core/probes.hpp"

// Sticker-window, settings and update commands.

namespace bkl_app::dispatch {

using app::App;
using bkl_ui::state::UiCmd;

namespace {

// Linear scan returning the first frame with this id, or nullptr; the pointer is valid only until
// app.stickers.frames is next resized or erased from.
app::StickerFrame* frame_of(App& app, const std::string& id) {
  for (auto& f : app.stickers.frames) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

}  // namespace

void on_sticker_cmd(App& app, const UiCmd& cmd) {
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, UiCmd::FloatNote>) {
          app::float_note(app, c.id, true);
        } else if constexpr (std::is_same_v<T, UiCmd::CloseQuick>) {
          app::close_quick(app);
        } else if constexpr (std::is_same_v<T, UiCmd::CloseSticker>) {
          sticker_motion::close_sticker(app.stickers, app.sys, app.ports, c.id);
        } else if constexpr (std::is_same_v<T, UiCmd::SetPos>) {
          if (auto* f = frame_of(app, c.id)) {
            f->pos = {c.x, c.y};
            app.stickers.layout_dirty = true;
          }
        } else if constexpr (std::is_same_v<T, UiCmd::SetSize>) {
          if (auto* f = frame_of(app, c.id)) {
            f->size = {c.w, c.h};
            app.stickers.layout_dirty = true;
          }
        } else if constexpr (std::is_same_v<T, UiCmd::SetManualH>) {
          auto* f = frame_of(app, c.id);
          if (f) {
            f->manual_h = c.h;
            app.stickers.layout_dirty = true;
          }
          // Logs both outcomes, with the frame count on a miss, so a manual height aimed at a
          // sticker that has closed still shows up.
          if (bkl_core::probes::resize_probe_on()) {
            app.ports.report(f ? fmt::format("[resize-probe] SetManualH landed id={} h={} h_now={}", c.id, c.h, f->size.y)
                               : fmt::format("[resize-probe] SetManualH MISS id={} h={} (floats len={})", c.id, c.h,
                                             app.stickers.frames.size()),
                             "");
          }
        }
      },
      cmd.value);
}

}  // namespace bkl_app::dispatch
