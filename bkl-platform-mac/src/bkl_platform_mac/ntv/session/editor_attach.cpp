// Attach, placement, covering, fading, the caret colour, the placeholder and teardown.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/core.h>

#include "bkl_core/trace.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_platform_mac/ntv/attr/storage.hpp"
#include "bkl_platform_mac/ffi_guards.hpp"
#include "bkl_platform_mac/ntv/attr/render.hpp"
#include "bkl_platform_mac/ntv/model/tokens.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_platform_mac/ntv/session/diag.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/live.hpp"
#include "bkl_platform_mac/ntv/session/observers.hpp"
#include "bkl_platform_mac/ntv/session/render.hpp"
#include "bkl_platform_mac/ntv/session/toolbar_port.hpp"
#include "bkl_sys/text/notification_center.hpp"
#include "bkl_sys/text/text_layout.hpp"

namespace bkl_platform_mac::ntv::session {

namespace {

}  // namespace

std::expected<std::shared_ptr<SessionCell>, std::string> EditorSession::attach(
    const NtvKit& kit, const bkl_sys::WindowPtr& window, std::string id, std::string markdown, const NtvTheme& theme,
    EventSender sender, Repaint repaint, std::string placeholder) {
  // The check runs before any view is created. A null app counts as being off the main thread.
  if (kit.app == nullptr || !kit.app->is_main_thread()) return std::unexpected(std::string("not on main thread"));
  bkl_core::trace::print("[ntv] attach enter {}\n", id);
  auto tv = std::make_shared<bkl_sys::TextView>(kit.env.fonts, bkl_sys::Rect{});
  if (!window || !window->content_view) return std::unexpected(std::string("contentView missing"));
  bkl_sys::View& content = *window->content_view;

  // The placeholder label sits in the content view, not in the scroll view, and starts hidden.
  // sync_placeholder shows it only while the text is empty and the session is not covered.
  auto ph = bkl_sys::make_label(bkl_sys::Rect{}, std::move(placeholder));
  ph->label.editable = false;
  ph->label.selectable = false;
  ph->label.bezeled = false;
  ph->label.bordered = false;
  ph->label.draws_background = false;
  ph->label.font = attr::ns_font(attr::FontRequest{geometry::PLACEHOLDER_FONT_SIZE, 0, false, false}, kit.env);
  ph->label.text_color = theme[2];
  ph->hidden = true;
  bkl_sys::add_subview(content, ph);

  auto sv = bkl_sys::make_scroll_view(bkl_sys::Rect{});
  // Making the text view the scroll view's document view lets size_document set its frame relative
  // to the scroll view's frame.
  bkl_sys::set_document_view(*sv, tv->view());
  sv->scroll.has_vertical_scroller = true;
  sv->scroll.has_horizontal_scroller = false;
  sv->scroll.autohides_scrollers = true;
  sv->scroll.draws_background = false;
  bkl_sys::add_subview(content, sv);

  tv->set_editable(false);
  tv->set_selectable(false);
  auto& st = tv->settings();
  st.rich_text = true;
  st.draws_background = false;
  // The view does no resizing of its own. size_document sets its frame from the measured text
  // height instead.
  st.horizontally_resizable = false;
  st.vertically_resizable = false;
  // layout and measure_text_h use the same INSET_X and INSET_Y to place the placeholder and narrow
  // the container. With zero padding, the placeholder lines up with where the text starts.
  tv->set_text_container_inset(bkl_sys::Size{geometry::INSET_X, geometry::INSET_Y});
  tv->set_line_fragment_padding(0);
  tv->set_notification_center(kit.app->notifications());
  if (kit.pasteboard) tv->set_pasteboard(*kit.pasteboard);

  // build can return null, which the trace reports as ok=false. Every later use of the toolbar
  // checks for null.
  auto tb = toolbar_port::build(content, theme);
  bkl_core::trace::print("[ntv] tb built {} ok={}\n", id, tb != nullptr);

  auto cell = std::make_shared<SessionCell>();
  EditorSession& s = cell->session;
  s.kit = kit;
  s.sender = std::move(sender);
  s.core.flushed_md = markdown;
  s.id = id;
  s.text_view = tv;
  s.scroll_view = sv;
  s.window = window;
  s.toolbar = tb;
  s.placeholder = ph;
  s.repaint = std::move(repaint);
  s.theme = theme;
  // Text typed right after a list marker takes the look of the line's text, never the marker's
  // value: read back, it would count as part of the marker, which then stands for nothing.
  tv->set_typing_filter([weak = std::weak_ptr<SessionCell>(cell)](const bkl_sys::Attributes& a) {
    // Once the cell is gone, or the attributes carry no marker, the attributes pass through
    // unchanged.
    const std::shared_ptr<SessionCell> c = weak.lock();
    if (!c || a.get(model::tokens::ATTR_MARKER) == nullptr) return a;
    // The paragraph token picks the line's kind; a missing token is passed on as nullopt. The
    // kind's typing attributes with no inline style replace the marker's.
    const std::optional<std::string> token = render::typing_token(a, render::ATTR_PARA);
    const model::NtvPara kind = model::tokens::para_from_token(token ? std::optional<std::string_view>(*token) : std::nullopt);
    return attr::sem_typing_attrs(c->session.theme, c->session.kit.env, kind, model::MdStyle{});
  });

  // Both lambdas copy the site_memo pointer. Each storage edit is noted in the same cache that the
  // caret filter and insert_fragment read.
  tv->storage().add_edit_observer(
      [cache = s.site_memo](const bkl_sys::EditInfo& e) { site_cache::note_edit(*cache, e); });
  // A click, Home or an arrow never leaves the caret before a list item's marker: what is typed
  // there belongs to the item's text.
  tv->set_caret_filter([cache = s.site_memo](const bkl_sys::TextStorage& st, size_t p) {
    // The result is the position past an item's marker, or p itself; insert_fragment compares the
    // result with the caret to tell the two apart.
    return site_cache::past_item_marker(*cache, st, p);
  });

  host::install_observers_once(*kit.app);
  monitors::install_monitors(*kit.app, kit.window_seen);
  monitors::ctx_register(id, theme);
  s.apply_md(markdown, theme);

  // The registry holds the cell and the raw text view under this id; close_teardown unregisters
  // the id.
  live::live_register(id, cell, tv.get());

  // Leaving the window ends editing, and the keyboard's return to it takes editing up again. The
  // blocks hold the session weakly; they are removed again at teardown so that closed stickers
  // leave no observers behind.
  std::weak_ptr<SessionCell> weak = cell;
  // The tokens are kept in the session so close_teardown can remove both observers. Each observer
  // listens to this window only.
  s.resign_key_token = kit.app->notifications().add_observer(
      std::string(bkl_sys::WINDOW_DID_RESIGN_KEY), window.get(),
      [weak](const bkl_sys::Notification&) { ffi_guards::guard_silent([&] { host::resign_key_body(weak); }); });
  s.become_key_token = kit.app->notifications().add_observer(
      std::string(bkl_sys::WINDOW_DID_BECOME_KEY), window.get(),
      [weak](const bkl_sys::Notification&) { ffi_guards::guard_silent([&] { host::become_key_body(weak); }); });
  return cell;
}

// Returns not_ready after teardown and poisoned while the state holds a poison reason. An empty
// rect hides only the scroll view; the toolbar and placeholder are left as they are.
EditorStatus EditorSession::set_bounds_px(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (torn_down) return std::unexpected(EditorError::not_ready());
  if (auto* r = core.state.poisoned()) return std::unexpected(EditorError::poisoned(*r));
  const geometry::PixelRect px{left, top, right, bottom};
  if (px.empty()) {
    if (!hidden) {
      scroll_view->hidden = true;
      hidden = true;
    }
    return {};
  }
  if (covered) return {};
  // Coming back from hidden first lays out at the previous frame_rect. This runs before the
  // equality check, so an unchanged rect still shows the view again.
  if (hidden) {
    scroll_view->hidden = false;
    layout();
    hidden = false;
  }
  if (px == last_px) return {};
  const geometry::PixelRect previous = last_px;
  last_px = px;
  frame_rect = geometry::pixels_to_points(px, window ? window->backing_scale_factor : 1.0);
  layout();
  if (previous.is_zero()) bkl_core::trace::print("[ntv] bounds1 {},{} {}x{}\n", left, top, right, bottom);
  // layout_width is set only after the layout above. On the first call, measure_text_h inside
  // layout still returns nullopt, so the document is first sized by height_report.
  layout_width = frame_rect.width;
  height_report();
  return {};
}

// The toolbar takes a band of band_height(w) at the frame's top, and the scroll view gets the rest
// from y + b. For example, frame {10,20,300,200} gives the toolbar {10,20,300,b} and the scroll
// view {10,20+b,300,200-b}. The !(w > 0) form also turns away NaN.
void EditorSession::layout() {
  const auto [x, y, w, h] = frame_rect;
  if (!(w > 0) || !(h > 0)) return;
  const double b = geometry::band_height(w);
  if (toolbar) toolbar_port::place(*toolbar, bkl_sys::Rect{x, y, w, b}, geometry::two_rows(w), tb_rows);
  scroll_view->frame = bkl_sys::Rect{x, y + b, w, h - b};
  if (auto th = measure_text_h()) size_document(*th);
  if (placeholder) {
    const bkl_sys::Rect sf = scroll_view->frame;
    // The placeholder's width loses an inset on each side and stops at 0, so a scroll view
    // 2*INSET_X wide or narrower gives it no width.
    placeholder->frame = bkl_sys::Rect{sf.x + geometry::INSET_X, sf.y + geometry::INSET_Y,
                                       std::max(sf.width - 2 * geometry::INSET_X, 0.0), geometry::PLACEHOLDER_HEIGHT};
  }
}

void EditorSession::size_document(double text_height) {
  const bkl_sys::Rect sf = scroll_view->frame;
  bkl_sys::View& tvv = *text_view->view();
  // document_height combines the text's height with the scroll view's height. The frame is reset
  // only on a change of more than half a point or a moved origin, so repeated calls leave it
  // alone.
  const double t = geometry::document_height(text_height, sf.height);
  // The width follows the scroll view too, as the view's width-sizable resizing would.
  if (std::abs(tvv.frame.height - t) > 0.5 || tvv.frame.x != 0 || tvv.frame.y != 0 ||
      std::abs(tvv.frame.width - sf.width) > 0.5) {
    tvv.frame = bkl_sys::Rect{0, 0, sf.width, t};
  }
  // A view grown to fit its text keeps nothing scrolled away: the offset a smaller view needed
  // to show the caret is brought within what the new sizes allow.
  bkl_sys::scroll_by(*scroll_view, bkl_sys::Point{0, 0});
}

// Returns nullopt until set_bounds_px has set layout_width. The container is as wide as
// layout_width less both insets, and never narrower than 10. Its height is raised to
// MEASURE_HEIGHT so that layout is not cut short.
std::optional<double> EditorSession::measure_text_h() {
  if (!layout_width) return std::nullopt;
  const double cw = std::max(*layout_width - 2 * geometry::INSET_X, 10.0);
  const bkl_sys::Size cs = text_view->container_size();
  if (std::abs(cs.width - cw) > 0.5 || cs.height < geometry::MEASURE_HEIGHT) {
    text_view->set_container_size(bkl_sys::Size{cw, geometry::MEASURE_HEIGHT});
  }
  const double measured = text_view->used_rect().height;
  // A zero result leaves last_height at the last nonzero height, which choose_height is given on
  // the next call.
  const double h = geometry::choose_height(measured, attr::storage_len_of(*text_view), last_height);
  if (h != 0) last_height = h;
  if (height_debug_on()) {
    // The height laid out beside the text's bounding rectangle at the same width: where the two
    // differ, a sticker's height followed the one that is wrong.
    const double brect =
        bkl_sys::TextLayout::bounding_size(text_view->storage().attributed(), cw, kit.env.fonts).height;
    bkl_core::trace::asked("[ntv] hsrc used={:.1f} brect={:.1f} w={:.1f}\n", h, brect, cw);
  }
  return h;
}

// Does nothing while covered or before a width is known. The HeightChanged event goes out before
// the document is resized and the view repainted.
void EditorSession::height_report() {
  if (covered) return;
  auto h = measure_text_h();
  if (!h) return;
  send(NtvEvent{NtvEvent::HeightChanged{id, static_cast<float>(geometry::reported_height(*h, frame_rect.width))}});
  size_document(*h);
  call_repaint();
}

// Only a change of state acts. Uncovering does not show the scroll view: hidden stays true until
// the next set_bounds_px with a non-empty rect.
void EditorSession::set_covered(bool c) {
  if (torn_down || c == covered) return;
  covered = c;
  bkl_core::trace::print("[ntv] cover {} {}\n", c, id);
  if (c) {
    if (!hidden) {
      scroll_view->hidden = true;
      hidden = true;
    }
    if (toolbar) toolbar->hidden = true;
    if (placeholder) {
      placeholder->hidden = true;
      placeholder_shown = false;
    }
    // Focus moves to the content view only when the text view holds it, so a hidden view keeps no
    // keyboard input.
    if (window && window->first_responder == text_view->view().get()) {
      if (!window_make_first_responder_obj(*window, window->content_view.get())) {
        bkl_core::diag_log::say("warn", fmt::format("[ntv] cover resign fail {}", id));
      }
    }
    return;
  }
  // The toolbar is shown again only when its own alpha is above zero.
  if (toolbar) toolbar->hidden = tb_alpha <= 0;
  sync_placeholder();
  // Focus comes back only while editing and while the text view is in a window.
  if (core.state.is_editing() && text_view->view()->window) {
    if (!window_make_first_responder_obj(*window, text_view->view().get())) {
      bkl_core::diag_log::say("warn", fmt::format("[ntv] cover refocus fail {}", id));
    }
  }
}

// The fade scales the toolbar's own alpha. For example, tb_alpha 0.5 and fade 0.4 give 0.2; the
// scroll view and placeholder take the fade directly.
void EditorSession::apply_alpha() {
  scroll_view->alpha = fade;
  if (toolbar) toolbar->alpha = tb_alpha * fade;
  if (placeholder) placeholder->alpha = fade;
}

// Ignored outside editing and for the colour already set. The selector check runs once and its
// result is cached, so the warning is logged once. caret_color is recorded even when the colour
// cannot be applied, so repeated calls return early.
void EditorSession::set_caret_color(bkl_sys::Rgba color) {
  if (!core.state.is_editing() || caret_color == color) return;
  if (caret_selector == CaretSelector::Unknown) {
    caret_selector = text_view->responds_to_insertion_point_color() ? CaretSelector::Present : CaretSelector::Absent;
    if (caret_selector == CaretSelector::Absent) {
      bkl_core::diag_log::say("warn", fmt::format("[ntv] caret ip color: selector missing (SDK-diff, system default) {}", id));
    }
  }
  if (caret_selector == CaretSelector::Present) text_view->set_insertion_point_color(color);
  caret_color = color;
}

void EditorSession::sync_placeholder() {
  if (!placeholder || torn_down) return;
  // The placeholder shows only for empty storage while uncovered. hidden is written only when that
  // answer changes.
  const bool shown = attr::storage_len_of(*text_view) == 0 && !covered;
  if (shown != placeholder_shown) {
    placeholder_shown = shown;
    placeholder->hidden = !shown;
  }
}

// Does nothing off the main thread or without a window. The result of taking focus is not checked.
void EditorSession::activate_and_focus() {
  if (kit.app == nullptr || !kit.app->is_main_thread() || !window) return;
  kit.app->activate_ignoring_other_apps();
  kit.app->make_key_and_order_front(*window);
  (void)window_make_first_responder_obj(*window, text_view->view().get());
}

// Only the first call tears down and returns true. torn_down is set first, which stops
// set_bounds_px, set_covered, sync_placeholder and the click queries. Tokens are zeroed even
// without an app. The text view leaves the window with the scroll view, its document view.
bool EditorSession::close_teardown() {
  if (torn_down) return false;
  torn_down = true;
  live::live_unregister(id);
  monitors::native_interact_clear(id);
  for (uint64_t* token : {&resign_key_token, &become_key_token}) {
    if (*token != 0 && kit.app) kit.app->notifications().remove_observer(*token);
    *token = 0;
  }
  if (scroll_view) bkl_sys::remove_from_superview(*scroll_view);
  if (placeholder) bkl_sys::remove_from_superview(*placeholder);
  if (toolbar) bkl_sys::remove_from_superview(*toolbar);
  return true;
}

// Returns nullopt while torn down, hidden, covered, or while the scroll view has no window. The
// window point is converted into the text view's coordinates.
std::optional<bkl_sys::Point> EditorSession::text_click_point(bkl_sys::Point window_point) const {
  if (torn_down || hidden || covered || !scroll_view || !scroll_view->window) return std::nullopt;
  const bkl_sys::Point in_text = bkl_sys::convert_from_window(*text_view->view(), window_point);
  // The text view's bounds run above and below what the scroll view shows; only the visible part
  // takes clicks, so the title row above a scrolled text is not part of the text.
  if (!bkl_sys::visible_rect(*scroll_view).contains(in_text)) return std::nullopt;
  return in_text;
}

// Same conditions as text_click_point. The two corners of the visible rect are converted back to
// window coordinates. min and abs rebuild the rect whichever way the axes run, so corners (10,300)
// and (210,100) give {10,100,200,200}.
std::optional<bkl_sys::Rect> EditorSession::text_click_area() const {
  if (torn_down || hidden || covered || !scroll_view || !scroll_view->window) return std::nullopt;
  const bkl_sys::Rect shown = bkl_sys::visible_rect(*scroll_view);
  const bkl_sys::Point a = bkl_sys::convert_to_window(*text_view->view(), shown.origin());
  const bkl_sys::Point b = bkl_sys::convert_to_window(*text_view->view(), {shown.max_x(), shown.max_y()});
  return bkl_sys::Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// Returns make_first_responder's result, which set_covered logs when false.
bool window_make_first_responder_obj(bkl_sys::Window& window, bkl_sys::View* responder) {
  return bkl_sys::make_first_responder(window, responder);
}

}  // namespace bkl_platform_mac::ntv::session
