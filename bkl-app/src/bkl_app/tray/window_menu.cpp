#include "bkl_app/tray/window_menu.hpp"

#include <algorithm>
#include <cmath>

#include "bkl_app/app.hpp"
#include "bkl_app/chrome/quit_key.hpp"
#include "bkl_app/chrome/window_focus.hpp"
#include "bkl_app/stickers/placement.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_gui/text.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_ui/look/theme.hpp"

namespace bkl_app::tray {

using bkl_gui::Pos2;
using bkl_gui::Rect;
using bkl_ui::theme::Slot;

namespace {

void flatten_into(std::vector<MenuLine>& out, const std::vector<MenuRow>& rows) {
  for (const auto& row : rows) {
    if (std::holds_alternative<MenuRow::Separator>(row.value)) {
      out.push_back(MenuLine{.enabled = false, .separator = true});
    } else if (const auto* s = std::get_if<MenuRow::Submenu>(&row.value)) {
      out.push_back(MenuLine{.label = s->label, .enabled = false, .heading = true});
      flatten_into(out, s->rows);
    } else {
      const auto& it = std::get<MenuRow::Item>(row.value);
      out.push_back(MenuLine{.id = it.id, .label = it.label, .accel = it.accelerator, .enabled = it.enabled,
                             .checked = it.checked});
    }
  }
}

bool choosable(const MenuLine& l) { return l.enabled && !l.separator && !l.heading && !l.id.empty(); }

bkl_gui::Color32 slot(Slot s) { return bkl_ui::theme::current()[s]; }

// The rows the status menu shows now, from the same state the status item's menu is built from.
std::vector<MenuLine> current_lines(app::App& app) {
  std::vector<std::string> lists{""};
  std::string current = app.vault.board->with([&](app::BoardState& b) {
    if (auto boards = b.boards()) lists.insert(lists.end(), boards->begin(), boards->end());
    return b.current_board;
  });
  const size_t index = size_t(std::find(lists.begin(), lists.end(), current) - lists.begin());
  const bool blocked = app.ports.notifications_disabled && app.ports.notifications_disabled();
  return flatten(build_menu_spec(lists, index, app.stickers.pause_pins->load(), app.hotkey_flags,
                                 TrayLabels::for_locale(app.lang->get()), blocked));
}

void choose(MenuPopup& m, const bkl_ui::ext::SharedExtQueue& ext, int i) {
  if (i < 0 || size_t(i) >= m.lines.size() || !choosable(m.lines[size_t(i)])) return;
  if (auto ev = route_menu_id(m.lines[size_t(i)].id)) ext->push(std::move(*ev));
  m.closing = true;
}

}  // namespace

void menu_pass(bkl_gui::Ui& ui, MenuPopup& m, const bkl_ui::ext::SharedExtQueue& ext) {
  // The menu has the keyboard while it shows: the quit key works here as in every other window.
  chrome::watch_quit_key(ui, ext);
  const auto& in = ui.input();
  const Rect R = ui.max_rect();
  const auto& p = ui.painter();
  p.rect_filled(R, bkl_gui::CornerRadius::same(8), slot(Slot::ChromeBackground));
  p.rect_stroke(R, bkl_gui::CornerRadius::same(8), bkl_gui::Stroke{1, slot(Slot::StrokeBase).scaled(0.3f)});
  const bkl_gui::FontId font = bkl_gui::FontId::proportional(13);
  // A menu taller than the screen shows part of its rows: the wheel scrolls them.
  const float overflow = std::max(0.0f, menu_height(m.lines) - R.height());
  for (const auto& ev : in.events) {
    if (const auto* w = std::get_if<bkl_gui::WheelEvent>(&ev)) m.scroll -= w->delta.y;
  }
  m.scroll = std::clamp(m.scroll, 0.0f, overflow);
  float y = R.top() + MENU_PAD - m.scroll;
  std::vector<Rect> rows(m.lines.size());
  for (size_t i = 0; i < m.lines.size(); ++i) {
    const float h = m.lines[i].separator ? MENU_SEP_H : MENU_ROW_H;
    rows[i] = Rect::from_min_max({R.left() + 4, y}, {R.right() - 4, y + h});
    y += h;
  }
  const auto row_at = [&](Pos2 pos) {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (R.contains(pos) && rows[i].contains(pos)) return int(i);
    }
    return -1;
  };
  // The pointer and the keys act in the order they came. Keys typed faster than frames arrive in
  // one frame, and each press counts; a pointer moved after Return was typed does not change the
  // row Return chose. The pointer's first place in the window (the menu opened under it) chooses
  // nothing: a row is hot once the pointer moves onto it.
  bool arrowed = false;
  for (const auto& ev : in.events) {
    if (m.closing) break;
    if (const auto* mv = std::get_if<bkl_gui::PointerMovedEvent>(&ev)) {
      if (m.pointer && *m.pointer != mv->pos) {
        const int under = row_at(mv->pos);
        if (under >= 0 && choosable(m.lines[size_t(under)])) m.hover = under;
      }
      m.pointer = mv->pos;
    } else if (std::holds_alternative<bkl_gui::PointerGoneEvent>(ev)) {
      m.pointer.reset();
    } else if (const auto* k = std::get_if<bkl_gui::KeyEvent>(&ev); k && k->pressed) {
      if (k->key == bkl_gui::Key::ArrowDown || k->key == bkl_gui::Key::ArrowUp) {
        m.hover = next_choosable(m.lines, m.hover, k->key == bkl_gui::Key::ArrowDown ? 1 : -1);
        arrowed = true;
      } else if (k->key == bkl_gui::Key::Enter || k->key == bkl_gui::Key::Space) {
        choose(m, ext, m.hover);
      } else if (k->key == bkl_gui::Key::Escape) {
        m.closing = true;
      }
    } else if (const auto* b = std::get_if<bkl_gui::PointerButtonEvent>(&ev)) {
      if (!b->pressed && b->button == bkl_gui::PointerButton::Primary) choose(m, ext, row_at(b->pos));
    }
  }
  // A menu taller than the screen shows part of its rows: a row chosen with the arrow keys is
  // brought into view.
  if (overflow > 0 && m.hover >= 0 && arrowed) {
    const Rect r = rows[size_t(m.hover)];
    const float shift = r.top() < R.top() ? r.top() - R.top() : r.bottom() > R.bottom() ? r.bottom() - R.bottom() : 0;
    if (shift != 0) {
      m.scroll = std::clamp(m.scroll + shift, 0.0f, overflow);
      for (auto& row : rows) row = row.translate({0, -shift});
    }
  }
  for (size_t i = 0; i < m.lines.size(); ++i) {
    const MenuLine& l = m.lines[i];
    const Rect r = rows[i];
    if (l.separator) {
      p.rect_filled(Rect::from_min_max({r.left() + 6, r.center().y}, {r.right() - 6, r.center().y + 1}),
                    bkl_gui::CornerRadius::same(0), slot(Slot::StrokeBase).scaled(0.2f));
      continue;
    }
    const bool hot = int(i) == m.hover;
    if (hot) p.rect_filled(r, bkl_gui::CornerRadius::same(5), slot(Slot::AccentFill));
    const auto ink = l.heading ? slot(Slot::ChromeWeakText) : choosable(l) || l.checked ? slot(Slot::ChromeText)
                                                                                         : slot(Slot::FaintText);
    if (l.checked && *l.checked) {
      p.text({r.left() + 6, r.center().y}, bkl_gui::Align2::left_center(), "\u2713", font, ink);
    }
    p.text({r.left() + 22, r.center().y}, bkl_gui::Align2::left_center(), l.label, font, ink);
    if (l.accel) {
      p.text({r.right() - 8, r.center().y}, bkl_gui::Align2::right_center(), *l.accel,
             bkl_gui::FontId::monospace(11), slot(Slot::ChromeWeakText));
    }
  }
  // A click anywhere else takes the keyboard away: the menu closes as menus do, however soon after
  // it came. A loss before the menu ever had the keyboard is the window it opened from letting go.
  for (const auto& ev : in.events) {
    if (const auto* f = std::get_if<bkl_gui::WindowFocusedEvent>(&ev)) {
      if (f->focused) {
        m.gained = in.time;
      } else if (m.gained) {
        m.closing = true;
      }
    }
  }
  if (m.closing) ui.ctx().request_repaint_of(bkl_gui::GuiContext::root());
}

std::vector<MenuLine> flatten(const std::vector<MenuRow>& rows) {
  std::vector<MenuLine> out;
  flatten_into(out, rows);
  return out;
}

float menu_height(const std::vector<MenuLine>& lines) {
  float h = 2 * MENU_PAD;
  for (const auto& l : lines) h += l.separator ? MENU_SEP_H : MENU_ROW_H;
  return h;
}

int next_choosable(const std::vector<MenuLine>& lines, int from, int dir) {
  const int n = int(lines.size());
  if (n == 0) return -1;
  int i = from < 0 ? (dir > 0 ? -1 : n) : from;
  for (int step = 0; step < n; ++step) {
    i = ((i + dir) % n + n) % n;
    if (choosable(lines[size_t(i)])) return i;
  }
  return -1;
}

float row_width(float label_w, float accel_w) {
  // Inset 4 on each side, the check column (22) before the label, 8 after the shortcut or 12
  // after a label alone, and 16 between the two.
  return 8 + 22 + label_w + (accel_w > 0 ? 16 + accel_w + 8 : 12);
}

float menu_width(float widest_row, float screen_w) {
  return std::min(std::max(MENU_W, std::ceil(widest_row)), std::max(screen_w, 1.0f));
}

Pos2 menu_origin(Pos2 at, float h, Rect screen, float w) {
  float x = std::min(at.x, screen.right() - w);
  float y = at.y + h > screen.bottom() ? at.y - h : at.y;
  return {std::max(x, screen.left()), std::max(std::min(y, screen.bottom() - h), screen.top())};
}

bool holds_board(const MenuPopup& popup) {
  return popup.holds_board && (popup.open || popup.request) && !popup.closing;
}

void watch_menu_click(bkl_gui::Ui& ui, const SharedMenuPopup& popup, float band, bool holds_board) {
  if (!popup) return;
  const auto outer = ui.ctx().viewport_info(ui.viewport_id()).outer_rect;
  for (const auto& ev : ui.input().events) {
    const auto* b = std::get_if<bkl_gui::PointerButtonEvent>(&ev);
    if (!b || !b->pressed || b->button != bkl_gui::PointerButton::Secondary || b->pos.y > band) continue;
    const Pos2 origin = outer ? outer->min : Pos2{};
    popup->request = Pos2{origin.x + b->pos.x, origin.y + b->pos.y};
    popup->holds_board = holds_board;
    ui.ctx().request_repaint_of(bkl_gui::GuiContext::root());
  }
}

namespace {
// The usable area of the screen holding the point; the root window's monitor, or a common screen
// size, when the system reports no screens.
Rect usable_area_at(app::App& app, bkl_gui::GuiContext& ctx, Pos2 at) {
  if (app.sys) {
    if (auto a = placement::area_at(placement::usable_areas(app.sys->screens()), at)) return *a;
  }
  if (auto size = ctx.viewport_info(bkl_gui::GuiContext::root()).monitor_size) return Rect::from_min_size({0, 0}, *size);
  return Rect::from_min_max({0, 0}, {1920, 1080});
}
}  // namespace

void step_window_menu(app::App& app, bkl_gui::GuiContext& ctx) {
  MenuPopup& m = *app.chrome.menu;
  if (m.closing) {
    m = MenuPopup{};
    return;
  }
  if (m.request) {
    const Pos2 at = *m.request;
    const bool holds = m.holds_board;
    m = MenuPopup{};
    m.holds_board = holds;
    m.lines = current_lines(app);
    // Inside the usable area of the screen the click was on: as wide as its widest row and no
    // taller than that area.
    const Rect area = usable_area_at(app, ctx, at);
    float widest = 0;
    const auto& fonts = ctx.fonts();
    for (const auto& l : m.lines) {
      if (l.separator) continue;
      const float label = bkl_gui::text_width(fonts, l.label, bkl_gui::FontId::proportional(13));
      const float accel = l.accel ? bkl_gui::text_width(fonts, *l.accel, bkl_gui::FontId::monospace(11)) : 0;
      widest = std::max(widest, row_width(label, accel));
    }
    m.w = menu_width(widest, area.width());
    m.h = std::min(menu_height(m.lines), area.height());
    m.at = menu_origin(at, m.h, area, m.w);
    m.open = true;
  }
  if (!m.open) return;
  bkl_gui::ViewportOptions o;
  o.title = std::string(MENU_TITLE);
  o.position = m.at;
  o.inner_size = bkl_gui::Vec2{m.w, m.h};
  o.transparent = true;
  o.decorations = false;
  o.taskbar = false;
  o.active = true;
  o.window_level = bkl_gui::WindowLevel::AlwaysOnTop;
  ctx.show_viewport(std::move(o), [popup = app.chrome.menu, ext = app.ext](bkl_gui::Ui& ui) { menu_pass(ui, *popup, ext); });
  // Opened by a click in our own window, it takes the keyboard for the arrow keys and Enter.
  const Instant now = app.ports.now();
  if (!m.focus_done && app.sys) {
    if (!m.focus_since) m.focus_since = now;
    m.focus_done = now - *m.focus_since >= chrome::FOCUS_RETRY ||
                   bkl_platform_mac::focus_window_by_title(*app.sys, MENU_TITLE);
  }
  ctx.request_repaint_after(std::chrono::milliseconds(50));
}

}  // namespace bkl_app::tray
