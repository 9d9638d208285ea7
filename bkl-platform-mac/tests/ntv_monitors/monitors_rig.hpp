#pragma once
// An editor placed in its sticker window (400 x 300 points, the editor below a 40-point strip
// that stands for the title row), with helpers that build the events the platform would deliver
// and find points of the text and the toolbar in window coordinates (bottom-left origin).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../ntv_session/session_rig.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_sys/view/event.hpp"

namespace bkl_platform_mac::ntv::monitors::test {

using session::EditorSession;
using session::test::Rig;
using session::test::test_app;
using session::test::test_theme;
using session::test::text_of;

inline constexpr int TITLE_ROW = 40;

struct Placed {
  Rig& rig;
  EditorHandle h;
  bkl_sys::WindowPtr window;

  Placed(Rig& r, const std::string& id, const std::string& md) : rig(r), h(r.attach(id, md)) {
    window = h.with_session([](EditorSession& s) { return s.window; });
    EXPECT_TRUE(h.set_bounds_px(0, TITLE_ROW, 400, 300));
  }

  // Enters editing and lets the toolbar fade in completely.
  void edit() {
    ASSERT_TRUE(h.enter_edit(test_theme()));
    rig.advance_ms(300);
    h.pump();
  }

  // The window point at the middle of the character at `index`.
  bkl_sys::Point char_point(size_t index) const {
    const bkl_sys::Rect r = h.with_session([&](EditorSession& s) {
      return s.text_view->first_rect_for_character_range(bkl_sys::Range{index, 1});
    });
    return bkl_sys::convert_from_screen(*window, bkl_sys::Point{r.x + r.width / 2, r.y + r.height / 2});
  }
  bkl_sys::Rect char_rect(size_t index) const {
    const bkl_sys::Rect r = h.with_session([&](EditorSession& s) {
      return s.text_view->first_rect_for_character_range(bkl_sys::Range{index, 1});
    });
    const bkl_sys::Point o = bkl_sys::convert_from_screen(*window, r.origin());
    return bkl_sys::Rect{o.x, o.y, r.width, r.height};
  }
  // The centre of a toolbar button in window coordinates.
  bkl_sys::Point button_point(std::string_view id) const {
    return h.with_session([&](EditorSession& s) {
      bkl_sys::View* b = bkl_sys::find_by_identifier(*s.toolbar, id);
      EXPECT_NE(b, nullptr) << id;
      const bkl_sys::Rect bb = bkl_sys::bounds(*b);
      return bkl_sys::convert_to_window(*b, bkl_sys::Point{bb.width / 2, bb.height / 2});
    });
  }

  bkl_sys::Event mouse(bkl_sys::EventType type, bkl_sys::Point at, int clicks = 1, uint64_t flags = 0) const {
    return bkl_sys::Event::mouse_event(type, at, flags, window.get(), clicks);
  }
  bkl_sys::Event key(uint16_t code, uint64_t flags = 0, std::string chars = {}) const {
    return bkl_sys::Event::key_event(bkl_sys::EventType::KeyDown, {}, flags, 0, window.get(), chars, chars, false, code);
  }
  // What the click monitor answers: true when it swallowed the event.
  bool click(bkl_sys::Point at, int clicks = 1, uint64_t flags = 0) const {
    return !click_monitor_body(test_app(), mouse(bkl_sys::EventType::LeftMouseDown, at, clicks, flags));
  }
  bool key_swallowed(uint16_t code, uint64_t flags = 0) const { return !key_monitor_body(test_app(), key(code, flags)); }
  std::string md() const { return h.with_session([](EditorSession& s) { return s.read_md(); }); }
  bkl_sys::Range selection() const {
    return h.with_session([](EditorSession& s) { return s.text_view->selected_range(); });
  }
  void select(size_t loc, size_t len) const {
    h.with_session([&](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{loc, len}); });
  }
};

}  // namespace bkl_platform_mac::ntv::monitors::test
