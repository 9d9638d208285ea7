// A sticker's draw key: every input that shows changes it; a busy or focused sticker has none.
#include <gtest/gtest.h>

#include <functional>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/stickers/draw_key.hpp"
#include "bkl_gui/harness.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using draw_key::StickerInputs;
using testing::AppTest;

// The note every content value is compared against: a title and two unchecked items.
bkl_core::model::Note groceries() {
  bkl_core::model::Note n;
  n.id = "n1";
  n.title = "Groceries";
  n.body = "- [ ] milk\n- [ ] bread\n";
  return n;
}

// An idle sticker's inputs: the content value of groceries, a frame, English, and every other
// field left at its default.
StickerInputs idle() {
  StickerInputs in;
  in.content = draw_key::content_of(groceries());
  in.frame.id = "n1";
  in.frame.pos = {20, 30};
  in.frame.size = {240, 180};
  in.lang = "en";
  return in;
}

TEST(DrawKey, EveryShownFieldOfTheNoteChangesItsContent) {
  using bkl_core::model::Note;
  // content_of is a pure value of the note: the same note gives the same value, and 0 is kept for
  // a missing note.
  const uint64_t base = draw_key::content_of(groceries());
  EXPECT_EQ(draw_key::content_of(groceries()), base);
  EXPECT_NE(base, 0u) << "0 stands for no note";
  const auto when = bkl_core::datetime::LocalDateTime::from_unix_utc(1'800'000'000);
  struct Case {
    const char* what;
    std::function<void(Note&)> change;
  };
  // Each case changes one shown field; moving text from title to body keeps the same characters,
  // yet it must still change the value.
  const Case cases[] = {
      {"title", [](Note& n) { n.title += "!"; }},
      {"body", [](Note& n) { n.body += "- [ ] eggs\n"; }},
      {"text moved from title to body", [](Note& n) { n.body = n.title + "\n" + n.body, n.title.clear(); }},
      {"colour", [](Note& n) { n.color = "yellow"; }},
      {"repeat", [](Note& n) { n.repeat = "daily"; }},
      {"due", [&](Note& n) { n.due = when; }},
      {"done", [&](Note& n) { n.done = when; }},
      {"pinned", [](Note& n) { n.pinned = true; }},
  };
  for (const Case& c : cases) {
    Note n = groceries();
    c.change(n);
    EXPECT_NE(draw_key::content_of(n), base) << c.what;
  }
}

TEST(DrawKey, EveryOtherShownInputChangesTheKeyAndABusyStickerHasNone) {
  // key_of returns an optional key; an idle sticker has one.
  const auto base = draw_key::key_of(idle());
  ASSERT_TRUE(base);
  EXPECT_EQ(draw_key::key_of(idle()), base) << "the same inputs, the same key";
  struct Case {
    const char* what;
    void (*change)(StickerInputs&);
  };
  // Each case alters one input the sticker shows, including the content dropping to 0 when the
  // note is gone.
  const Case cases[] = {
      {"content", [](StickerInputs& i) { i.content += 1; }},
      {"note gone", [](StickerInputs& i) { i.content = 0; }},
      {"damaged", [](StickerInputs& i) { i.damaged = true; }},
      {"moved", [](StickerInputs& i) { i.frame.pos.x += 1; }},
      {"resized", [](StickerInputs& i) { i.frame.size.y += 1; }},
      {"manual height", [](StickerInputs& i) { i.frame.manual_h = 200.0f; }},
      {"hidden", [](StickerInputs& i) { i.hidden = true; }},
      {"compositor came", [](StickerInputs& i) { i.transparent = true; }},
      {"language", [](StickerInputs& i) { i.lang = "zh-Hans"; }},
      {"theme", [](StickerInputs& i) { i.theme = 1; }},
      {"unfocused opacity", [](StickerInputs& i) { i.unfocused_alpha = 0.6f; }},
      {"the due label's minute", [](StickerInputs& i) { i.due_minute = 29'000'000; }},
  };
  for (const Case& c : cases) {
    StickerInputs in = idle();
    c.change(in);
    EXPECT_NE(draw_key::key_of(in), base) << c.what;
  }
  // The unary plus turns each captureless lambda into a plain function pointer, so the braced list
  // has one element type. A busy, focused or live-resizing sticker gets no key.
  for (auto busy : {+[](StickerInputs& i) { i.busy = true; }, +[](StickerInputs& i) { i.focused = true; },
                    +[](StickerInputs& i) { i.live_resize = true; }}) {
    StickerInputs in = idle();
    busy(in);
    EXPECT_FALSE(draw_key::key_of(in));
  }
}

TEST_F(AppTest, AnIdleStickerHasAKeyWhileATouchedOneIsBusyUntilItsTouchIsOld) {
  write("a.md", note_md("aaa", "A"));
  auto a = make();
  app::float_note(*a, "aaa", false);
  ASSERT_EQ(a->stickers.frames.size(), 1u);
  bkl_gui::HeadlessHarness h;
  const auto& frame = a->stickers.frames[0];
  // Gathers the inputs from the app's real state at time t and keys them.
  auto key = [&](double t) { return draw_key::key_of(draw_key::gather(*a, h.ctx, frame, t)); };
  const auto base = key(100.0);
  ASSERT_TRUE(base);
  {
    std::lock_guard lock(a->stickers.handles.edit_focus->mu);
    // A focus touch on aaa at time 99.0, set under the focus lock.
    a->stickers.handles.edit_focus->focus = std::pair{std::string("aaa"), 99.0};
  }
  // At 100.0 the touch is one second old and the sticker counts as busy; by 103.5 the key is back,
  // equal to the first.
  EXPECT_FALSE(key(100.0)) << "touched a second ago";
  EXPECT_EQ(key(103.5), base) << "the touch is over";
  // An open sheet on the sticker also removes the key until the sheets are cleared.
  a->stickers.handles.sheets->with([](auto& m) { m["aaa"] = bkl_ui::sticker_chrome::Sheet::Palette; });
  EXPECT_FALSE(key(103.5)) << "a sheet is open";
  a->stickers.handles.sheets->with([](auto& m) { m.clear(); });
  // A body changed from outside, with no focus or sheet, gives a key that differs from the first.
  a->vault.board->with([](app::BoardState& b) { b.notes_by_id["aaa"].body = "changed from outside\n"; });
  const auto changed = key(103.5);
  ASSERT_TRUE(changed);
  EXPECT_NE(changed, base);
}

}  // namespace
}  // namespace bkl_app
