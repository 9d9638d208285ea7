// Clicks in a sticker's editor: the toolbar, task boxes, entering editing with a click in the text,
// collapsing a selection under the pointer, leaving editing with a click above the text; and the
// toolbar's hover and pressed looks.
#include <cstdio>
#include <cstdlib>

#include <fmt/core.h>

#include "bkl_core/trace.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/live.hpp"
#include "bkl_platform_mac/ntv/toolbar.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_platform_mac::ntv::monitors {

namespace {

using session::EditorSession;
using session::SessionState;
using toolbar::PaintState;

bool within(const bkl_sys::View& v, bkl_sys::Point p) {
  const bkl_sys::Rect b = bkl_sys::bounds(v);
  return p.x >= 0 && p.x <= b.width && p.y >= 0 && p.y <= b.height;
}

// What a click needs of the session, copied under its lock.
struct ClickView {
  std::shared_ptr<bkl_sys::TextView> text_view{};
  bkl_sys::ViewPtr toolbar{};
  bkl_sys::WindowPtr window{};
  std::vector<bkl_sys::Range> check_ranges{};
  SessionState state{};
  bool covered{false};
  // The click in the text view's coordinates when it falls on the visible text.
  std::optional<bkl_sys::Point> text_point{};
  // The click lies above the visible text's top edge.
  bool above{false};
};

ClickView snapshot(EditorSession& s, bkl_sys::Point location) {
  ClickView v{s.text_view, s.toolbar, s.window, s.task_box_ranges(), s.core.state, s.covered, std::nullopt, false};
  if (s.torn_down || !s.text_view || !s.scroll_view) return v;
  // A scrolled text runs above the scroll view: what counts is the part the scroll view shows, so
  // the title row above a scrolled note is never taken for text.
  v.text_point = s.text_click_point(location);
  if (!v.text_point && s.scroll_view->window) {
    const bkl_sys::Point in_text = bkl_sys::convert_from_window(*s.text_view->view(), location);
    v.above = in_text.y < bkl_sys::visible_rect(*s.scroll_view).y;
  }
  return v;
}

std::string rects_text(const std::vector<bkl_sys::Rect>& rects) {
  std::string out = "[";
  for (size_t i = 0; i < rects.size(); ++i) {
    const bkl_sys::Rect& r = rects[i];
    out += fmt::format("{}({:.1f},{:.1f} {:.1f}x{:.1f})", i ? ", " : "", r.x, r.y, r.width, r.height);
  }
  return out + "]";
}

}  // namespace

std::optional<size_t> task_box_hit(const std::vector<bkl_sys::Rect>& rects, bkl_sys::Point p) {
  for (size_t k = 0; k < rects.size(); ++k) {
    const bkl_sys::Rect& r = rects[k];
    if (!(r.width > 0) || !(r.height > 0)) continue;
    if (p.x >= r.x - TASK_BOX_SLOP && p.x <= r.x + r.width + TASK_BOX_SLOP && p.y >= r.y - TASK_BOX_SLOP &&
        p.y <= r.y + r.height + TASK_BOX_SLOP) {
      return k;
    }
  }
  return std::nullopt;
}

bool on_click(ClickCtx& ctx, int click_count, bool plain, bkl_sys::Point location) {
  auto cell = session::live::live_lookup(ctx.id);
  if (!cell) return false;
  ClickView v;
  {
    std::lock_guard lock(cell->mu);
    v = snapshot(cell->session, location);
  }
  if (v.covered) {
    bkl_core::trace::print("[ntv] cover gate click {}\n", ctx.id);
    return false;
  }

  if (v.state.is_editing() && v.toolbar) {
    const bkl_sys::Point p = bkl_sys::convert_from_window(*v.toolbar, location);
    if (within(*v.toolbar, p)) {
      // The whole strip belongs to the toolbar: a click between buttons runs nothing.
      if (auto cmd = toolbar::tb_button_at(*v.toolbar, p)) {
        {
          std::lock_guard lock(cell->mu);
          (void)cell->session.toolbar_cmd(*cmd);
        }
        toolbar::tb_btn_paint(*v.toolbar, *cmd, ctx.theme, PaintState::Active);
        ctx.pressed = *cmd;
        bkl_core::trace::print("[ntv] tb click {} cmd={}\n", ctx.id, *cmd);
      }
      return true;
    }
  }

  if (v.text_point) {
    if (!v.check_ranges.empty() && v.text_view->view()->window) {
      const bkl_sys::Point screen = bkl_sys::convert_to_screen(*v.text_view->view()->window, location);
      std::vector<bkl_sys::Rect> rects;
      {
        std::lock_guard lock(cell->mu);
        for (const bkl_sys::Range& r : v.check_ranges) {
          rects.push_back(v.text_view->first_rect_for_character_range(bkl_sys::Range{r.location, 1}));
        }
      }
      const std::optional<size_t> hit = task_box_hit(rects, screen);
      if (std::getenv("BKL_NTV_B3DIAG") != nullptr) {
        bkl_core::trace::asked("[ntv] b3click {} pt=({:.1f},{:.1f}) rects={} hit={}\n", ctx.id, screen.x, screen.y,
                   rects_text(rects), hit ? fmt::format("{}", *hit) : std::string("none"));
      }
      if (hit) {
        const uint64_t k = *hit;
        if (v.state.is_editing()) {
          // A click that selects (with Shift, or the second of a double click) only selects; a
          // plain click ticks the box when it comes up without having made a selection.
          ctx.box_down = plain && click_count == 1 ? std::optional<uint64_t>(k) : std::nullopt;
          return false;
        }
        attr_send_flip(ctx.id, k);
        bkl_core::trace::print("[ntv] check flip {} k={}\n", ctx.id, k);
        return false;
      }
    }
    if (v.state.is_preview()) {
      if (plain && click_count == 1) {
        std::lock_guard lock(cell->mu);
        EditorSession& s = cell->session;
        s.activate_and_focus();
        if (auto r = s.enter_edit(s.theme); !r && r.error() == session::EditorError::too_large()) {
          // The sticker's line says why; the text stays as shown.
          bkl_core::trace::print("[ntv] too large to edit {}\n", ctx.id);
        } else if (!r) {
          bkl_core::diag_log::say("error", fmt::format("[ntv] enter edge err {}", session::state::debug_text(r.error())));
        }
      }
      // The text view still places the caret at the click.
      return false;
    }
    if (v.state.is_editing() && plain && click_count == 1) {
      std::lock_guard lock(cell->mu);
      bkl_sys::TextView& tv = *cell->session.text_view;
      const bkl_sys::Range sel = tv.selected_range();
      if (sel.length > 0 && tv.view()->window) {
        const size_t at = tv.character_index_for_point(bkl_sys::convert_to_screen(*tv.view()->window, location));
        if (at != bkl_sys::NOT_FOUND && at >= sel.location && at < sel.end()) {
          // No drag of the selection starts: the click only moves the caret.
          tv.set_selected_range(bkl_sys::Range{at, 0});
          return true;
        }
      }
    }
    return false;
  }

  if (v.above && v.state.is_editing()) {
    std::lock_guard lock(cell->mu);
    EditorSession& s = cell->session;
    (void)s.exit_edit_and_flush(s.theme);
  }
  return false;
}

void on_hover(ClickCtx& ctx, bkl_sys::EventType type, bkl_sys::Point location) {
  auto cell = session::live::live_lookup(ctx.id);
  if (!cell) return;
  std::lock_guard lock(cell->mu);
  if (type == bkl_sys::EventType::LeftMouseUp) {
    if (auto k = std::exchange(ctx.box_down, std::nullopt)) {
      EditorSession& s = cell->session;
      if (!s.torn_down && s.text_view && s.text_view->selected_range().length == 0) {
        (void)s.flip_local(*k);
        bkl_core::trace::print("[ntv] check flip {} k={}\n", ctx.id, *k);
      }
    }
  }
  bkl_sys::ViewPtr tb = cell->session.toolbar;
  if (!tb || cell->session.torn_down) return;
  auto paint = [&](const std::string& id, PaintState st) { toolbar::tb_btn_paint(*tb, id, ctx.theme, st); };
  switch (type) {
    case bkl_sys::EventType::LeftMouseUp: {
      if (auto p = std::exchange(ctx.pressed, std::nullopt)) paint(*p, ctx.hovered == p ? PaintState::Hovered : PaintState::Normal);
      return;
    }
    case bkl_sys::EventType::MouseMoved: {
      const bkl_sys::Point p = bkl_sys::convert_from_window(*tb, location);
      std::optional<std::string> now = within(*tb, p) ? toolbar::tb_button_at(*tb, p) : std::nullopt;
      if (now == ctx.hovered) return;
      if (ctx.hovered && ctx.hovered != ctx.pressed) paint(*ctx.hovered, PaintState::Normal);
      if (now) paint(*now, now == ctx.pressed ? PaintState::Active : PaintState::Hovered);
      ctx.hovered = std::move(now);
      return;
    }
    case bkl_sys::EventType::MouseExited: {
      if (auto p = std::exchange(ctx.pressed, std::nullopt)) paint(*p, PaintState::Normal);
      if (auto h = std::exchange(ctx.hovered, std::nullopt)) paint(*h, PaintState::Normal);
      return;
    }
    default: return;
  }
}

}  // namespace bkl_platform_mac::ntv::monitors
