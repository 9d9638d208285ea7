#pragma once
// A sticker window in the headless harness: shared handles with a fixed local clock, an
// in-memory board, English labels, and helpers that find painted texts and click them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "bkl_core/clock.hpp"
#include "bkl_gui/harness.hpp"
#include "bkl_test/env.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/sticker_chrome/sticker_handles.hpp"
#include "bkl_ui/sticker_chrome/sticker_labels.hpp"
#include "bkl_ui/sticker_chrome/sticker_palette.hpp"

namespace sticker_test {

using namespace bkl_gui;
using bkl_core::datetime::Civil;
using bkl_core::datetime::LocalDateTime;
using bkl_ui::state::UiCmd;
namespace sc = bkl_ui::sticker_chrome;

using bkl_test::TzGuard;

// Two machine zones: one without daylight saving east of UTC, one with it west of UTC.
inline constexpr const char* ZONES[] = {"CST-8", "EST5EDT,M3.2.0,M11.1.0"};

// The local wall-clock time in the machine's zone (the earlier instant when repeated).
inline LocalDateTime local(int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s = 0) {
  auto r = bkl_core::datetime::LocalZone::resolve(Civil{y, mo, d, h, mi, s, 0});
  EXPECT_NE(r.kind, bkl_core::datetime::LocalResolution::Kind::None);
  return r.earliest;
}

inline PointerButtonEvent press(Pos2 at, bool down, Modifiers m = {}) { return {at, PointerButton::Primary, down, m}; }
inline KeyEvent key(Key k, Modifiers m = {}) { return {k, true, false, m}; }

struct StickerFixture {
  static constexpr const char* ID = "n1";
  static constexpr const char* TITLE = "bkl-sticky-n1";

  HeadlessHarness h;
  bkl_core::clock::ManualClock wall = bkl_core::clock::ManualClock::at_unix(0);
  sc::StickerHandles handles;
  sc::SharedBoard board = bkl_ui::state::make_shared_cell<bkl_ui::state::BoardState>();
  sc::StickerLabels labels = sc::StickerLabels::for_locale("en");
  sc::Pal pal = sc::pal_for(std::nullopt);
  Vec2 size{380, 600};
  HarnessFrame last{};

  StickerFixture() {
    handles.local_now = wall.as_clock();
    h.ctx.style().visuals.text_cursor.blink = false;
  }
  void set_now(const LocalDateTime& t) { wall.set_unix(t.unix_secs, t.nanos); }

  HarnessFrame& frame(const PaintFn& pass, std::vector<InputEvent> events = {}) {
    last = h.run(TITLE, std::move(events), pass, size);
    return last;
  }
  // Presses and releases at a point in one frame, then lets the multi-click window pass.
  HarnessFrame& click(const PaintFn& pass, Pos2 at) {
    frame(pass, {PointerMovedEvent{at}});
    frame(pass, {press(at, true), press(at, false)});
    HarnessFrame& f = last;
    h.time.advance_ms(400);
    return f;
  }
  // The centre of the painted text that reads exactly `text` in the last frame.
  std::optional<Pos2> text_center(std::string_view text) const {
    for (const auto& t : last.shapes_of<TextShape>()) {
      if (t.galley->shown_text() == text) return Rect::from_min_size(t.pos, t.galley->size).center();
    }
    return std::nullopt;
  }
  bool shows(std::string_view text) const { return text_center(text).has_value(); }
  const TextShape* text_shape(std::string_view text) const {
    static thread_local std::vector<TextShape> keep;
    keep = last.shapes_of<TextShape>();
    for (const auto& t : keep) {
      if (t.galley->shown_text() == text) return &t;
    }
    return nullptr;
  }
  HarnessFrame& click_text(const PaintFn& pass, std::string_view text) {
    auto at = text_center(text);
    EXPECT_TRUE(at) << "no text \"" << text << "\"";
    return click(pass, at.value_or(Pos2{-100, -100}));
  }

  std::vector<UiCmd> cmds() { return bkl_ui::state::drain_cmds(*handles.cmds); }
  std::optional<sc::Sheet> sheet() {
    return handles.sheets->with([&](auto& m) -> std::optional<sc::Sheet> {
      auto it = m.find(ID);
      return it == m.end() ? std::nullopt : std::optional(it->second);
    });
  }
  void open(sc::Sheet s) { handles.sheets->with([&](auto& m) { m[ID] = s; }); }
};

}  // namespace sticker_test
