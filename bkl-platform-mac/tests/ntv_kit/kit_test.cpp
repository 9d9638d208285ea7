#include <gtest/gtest.h>

#include "../ntv_attr/support.hpp"
#include "bkl_platform_mac/ntv/attr/render.hpp"
#include "bkl_platform_mac/ntv/kit/draw.hpp"
#include "bkl_platform_mac/ntv/kit/editor_draw.hpp"
#include "bkl_platform_mac/ntv/kit/input.hpp"
#include "bkl_gui/harness.hpp"
#include "bkl_sys/text/utf16.hpp"

using namespace bkl_platform_mac::ntv;
using namespace bkl_platform_mac::ntv::kit;
using bkl_sys::Event;
using bkl_sys::EventType;
namespace gui = bkl_gui;

namespace {

const NtvTheme KIT_THEME = test::distinct_theme();

// A window of 300 x 200 points with a scroll view holding an editable text view, as the editor
// builds it, and the note rendered into it.
struct Editor {
  bkl_sys::Application app{};
  bkl_sys::NotificationCenter center{};
  bkl_sys::WindowPtr window = bkl_sys::make_window("bkl-sticky-t", bkl_sys::Rect{0, 0, 300, 200});
  attr::Env env = attr::fixed_env();
  bkl_sys::TextView tv{env.fonts, bkl_sys::Rect{0, 0, 300, 200}};
  bkl_sys::ViewPtr scroll = bkl_sys::make_scroll_view(bkl_sys::Rect{0, 0, 300, 200});
  std::vector<std::string> notes{};

  explicit Editor(std::string_view md) {
    app.set_notification_center(center);
    app.add_window(window);
    tv.set_notification_center(center);
    tv.set_text_container_inset({16, 12});
    tv.set_line_fragment_padding(0);
    bkl_sys::set_document_view(*scroll, tv.view());
    bkl_sys::add_subview(*window->content_view, scroll);
    tv.set_attributed_string(attr::render_blocks("n", model::blocks::blocks(md), KIT_THEME, env).text);
    tv.set_typing_attributes(attr::body_typing_attrs(KIT_THEME, env));
    tv.view()->frame.height = std::max(200.0, tv.used_rect().height + 24);
    bkl_sys::make_first_responder(*window, tv.view().get());
    center.add_observer("", nullptr, [this](const bkl_sys::Notification& n) { notes.push_back(n.name); });
  }

  gui::ShapeList draw(const DrawOptions& o) {
    gui::ShapeList shapes;
    gui::Fonts fonts = gui::fixed_fonts();
    gui::Painter p{&shapes, &fonts};
    draw_window(p, *window, o);
    return shapes;
  }
};

template <class S>
std::vector<std::pair<S, gui::Rect>> shapes_of(const gui::ShapeList& list) {
  std::vector<std::pair<S, gui::Rect>> out;
  for (const auto& cs : list) {
    if (const S* s = std::get_if<S>(&cs.shape)) out.emplace_back(*s, cs.clip);
  }
  return out;
}

gui::FrameInput frame(std::vector<gui::InputEvent> events, double time = 1.0) {
  gui::FrameInput in;
  in.events = std::move(events);
  in.time = time;
  return in;
}

}  // namespace

TEST(NtvKitInput, FocusLossCountsOnlyWhenTheNextPassConfirmsIt) {
  using C = FocusGate::Change;
  struct Case {
    std::vector<std::vector<bool>> passes;
    std::vector<C> want;
  };
  const std::vector<Case> cases = {
      {{{true}}, {C::BecameKey}},
      {{{true}, {false, true}}, {C::BecameKey, C::None}},           // a pair in one pass
      {{{true}, {false}, {true}}, {C::BecameKey, C::None, C::None}},  // gained back on the next pass
      {{{true}, {false}, {}}, {C::BecameKey, C::None, C::ResignedKey}},
      {{{true}, {false}, {}, {}}, {C::BecameKey, C::None, C::ResignedKey, C::None}},
      {{{false}, {}}, {C::None, C::None}},  // never key: nothing to resign
  };
  for (const Case& c : cases) {
    FocusGate gate;
    std::vector<C> got;
    for (const auto& p : c.passes) got.push_back(gate.pass(p));
    EXPECT_EQ(got, c.want);
  }
}

// Two windows the window manager passes the focus between: the first loses it to the second and
// has it back on its next pass, before the loss was confirmed. The second became key meanwhile, so
// the first must be made key again: it has the focus, and its keys must reach it.
TEST(NtvKitInput, AWindowThatHasTheFocusBackIsKeyAfterAnotherTookItMeanwhile) {
  Editor first("a");
  bkl_sys::WindowPtr second = bkl_sys::make_window("bkl-sticky-u", bkl_sys::Rect{0, 0, 300, 200});
  first.app.add_window(second);
  EventBridge a, b;
  auto focus = [](bool on) { return frame({gui::WindowFocusedEvent{on}}); };
  a.deliver(focus(true), first.app, *first.window);
  ASSERT_TRUE(first.window->key);
  a.deliver(focus(false), first.app, *first.window);
  b.deliver(focus(true), first.app, *second);
  EXPECT_TRUE(second->key);
  EXPECT_FALSE(first.window->key);
  b.deliver(focus(false), first.app, *second);
  a.deliver(focus(true), first.app, *first.window);
  EXPECT_TRUE(first.window->key);
  EXPECT_FALSE(second->key);
  EXPECT_EQ(first.app.key_window(), first.window.get());
}

TEST(NtvKitInput, KeysTextAndCompositions) {
  Editor ed("x");
  EventBridge bridge;
  gui::Modifiers ctrl;
  ctrl.ctrl = true;
  gui::Modifiers shift;
  shift.shift = true;
  std::vector<Event> ev = bridge.translate(
      {gui::KeyEvent{gui::Key::V, true, false, ctrl}, gui::KeyEvent{gui::Key::ArrowLeft, true, false, shift},
       gui::KeyEvent{gui::Key::Backspace, false, false, {}}, gui::TextEvent{"h"},
       gui::ImeEvent{gui::ImeKind::Enabled, "", 0, 0}, gui::ImeEvent{gui::ImeKind::Preedit, "\xF0\x9F\x98\x80\xE4\xB8\xAD", 1, 1},
       gui::ImeEvent{gui::ImeKind::Commit, "\xE4\xB8\xAD", 0, 0}, gui::ImeEvent{gui::ImeKind::Disabled, "", 0, 0}},
      *ed.window, 2.0);
  ASSERT_EQ(ev.size(), 6u);
  EXPECT_EQ(ev[0].type, EventType::KeyDown);
  EXPECT_EQ(ev[0].key_code, bkl_sys::keycode::V);
  EXPECT_EQ(ev[0].modifier_flags, bkl_sys::MOD_COMMAND);
  EXPECT_EQ(ev[0].characters_ignoring_modifiers, "v");
  EXPECT_EQ(ev[1].key_code, bkl_sys::keycode::LEFT);
  EXPECT_EQ(ev[1].modifier_flags & (bkl_sys::MOD_SHIFT | bkl_sys::MOD_FUNCTION), bkl_sys::MOD_SHIFT | bkl_sys::MOD_FUNCTION);
  EXPECT_EQ(ev[2].type, EventType::KeyUp);
  EXPECT_EQ(ev[2].key_code, bkl_sys::keycode::DELETE);
  EXPECT_EQ(ev[3].type, EventType::TextInput);
  EXPECT_EQ(ev[3].characters, "h");
  // The composition's caret and selection count UTF-16 units: the emoji before it counts two.
  EXPECT_EQ(ev[4].type, EventType::TextEditing);
  EXPECT_EQ(ev[4].marked_cursor, 2);
  EXPECT_EQ(ev[4].marked_selection_length, 1);
  EXPECT_EQ(ev[5].type, EventType::TextInput);
  EXPECT_EQ(ev[5].characters, "\xE4\xB8\xAD");

  EXPECT_EQ(key_code_for(gui::Key::A), bkl_sys::keycode::A);
  EXPECT_EQ(key_code_for(gui::Key::Z), bkl_sys::keycode::Z);
  EXPECT_EQ(key_code_for(gui::Key::Enter), bkl_sys::keycode::RETURN);
  EXPECT_EQ(key_code_for(gui::Key::Delete), bkl_sys::keycode::FORWARD_DELETE);
}

TEST(NtvKitInput, PointerEventsInWindowCoordinates) {
  Editor ed("x");
  EventBridge bridge;
  std::vector<Event> ev = bridge.translate(
      {gui::PointerButtonEvent{{20, 50}, gui::PointerButton::Primary, true, {}}, gui::PointerMovedEvent{{30, 60}},
       gui::PointerButtonEvent{{30, 60}, gui::PointerButton::Primary, false, {}}, gui::PointerMovedEvent{{31, 60}},
       gui::PointerButtonEvent{{22, 52}, gui::PointerButton::Primary, true, {}},
       gui::PointerButtonEvent{{22, 52}, gui::PointerButton::Secondary, true, {}}},
      *ed.window, 5.0);
  ASSERT_EQ(ev.size(), 6u);
  EXPECT_EQ(ev[0].type, EventType::LeftMouseDown);
  EXPECT_EQ(ev[0].location_in_window, (bkl_sys::Point{20, 150}));  // origin at the bottom left
  EXPECT_EQ(ev[0].click_count, 1);
  EXPECT_EQ(ev[1].type, EventType::LeftMouseDragged);
  EXPECT_EQ(ev[2].type, EventType::LeftMouseUp);
  EXPECT_EQ(ev[3].type, EventType::MouseMoved);
  EXPECT_EQ(ev[4].click_count, 2);  // close in time and place
  EXPECT_EQ(ev[5].type, EventType::RightMouseDown);
  // Far away or later, the count starts again.
  ev = bridge.translate({gui::PointerButtonEvent{{200, 60}, gui::PointerButton::Primary, true, {}}}, *ed.window, 5.1);
  EXPECT_EQ(ev.at(0).click_count, 1);
  ev = bridge.translate({gui::PointerButtonEvent{{200, 60}, gui::PointerButton::Primary, true, {}}}, *ed.window, 9.0);
  EXPECT_EQ(ev.at(0).click_count, 1);
}

// Delivered through the application, typed text lands in the text view, and the window resigns
// key only when a focus loss is still there on the next pass.
TEST(NtvKitInput, DeliveryTypesAndConfirmsFocus) {
  Editor ed("x");
  EventBridge bridge;
  bridge.deliver(frame({gui::WindowFocusedEvent{true}}), ed.app, *ed.window);
  ed.tv.set_selected_range({1, 0});
  bridge.deliver(frame({gui::TextEvent{"yz"}, gui::WindowFocusedEvent{false}, gui::WindowFocusedEvent{true}}), ed.app, *ed.window);
  ed.center.drain_queued();
  EXPECT_EQ(ed.tv.storage().string(), u"xyz");
  EXPECT_TRUE(ed.window->key);
  auto resigns = [&] { return std::count(ed.notes.begin(), ed.notes.end(), std::string(bkl_sys::WINDOW_DID_RESIGN_KEY)); };
  EXPECT_EQ(resigns(), 0);

  EXPECT_TRUE(bridge.deliver(frame({gui::WindowFocusedEvent{false}}), ed.app, *ed.window));  // asks for another pass
  ed.center.drain_queued();
  EXPECT_EQ(resigns(), 0);
  EXPECT_FALSE(bridge.deliver(frame({}), ed.app, *ed.window));
  ed.center.drain_queued();
  EXPECT_EQ(resigns(), 1);
  EXPECT_FALSE(ed.window->key);
}

TEST(NtvKitDraw, TextRunsSitWhereTheLayoutPutThem) {
  Editor ed("**b** ~~s~~\n- [ ] t");
  ed.window->key = true;
  ed.tv.set_selected_range({0, 0});
  DrawOptions o = editor_draw_options(KIT_THEME, ed.env.fonts);
  gui::ShapeList shapes = ed.draw(o);

  const bkl_sys::LineDrawing line = ed.tv.layout().drawing(0);
  auto texts = shapes_of<gui::TextShape>(shapes);
  ASSERT_FALSE(texts.empty());
  // The first run ("b"): its glyph where the layout put it, left of the container inset.
  const gui::TextShape& first = texts.front().first;
  EXPECT_FLOAT_EQ(first.pos.x + first.galley->rows[0].glyphs[0].x, float(16 + line.runs[0].x[0]));
  EXPECT_EQ(first.galley->job.font.family, gui::FontFamily::named("bkl-bold"));
  EXPECT_EQ(first.galley->job.shear, 0);
  // Every shape is clipped to the scroll view.
  for (const auto& cs : shapes) {
    EXPECT_GE(cs.clip.min.y, 0);
    EXPECT_LE(cs.clip.max.y, 200);
  }

  // The struck run's line, the unchecked box's outline and the caret (one point wide) are there.
  auto rects = shapes_of<gui::RectShape>(shapes);
  ASSERT_FALSE(line.strikes.empty());
  const float strike_y = 12 + float(line.strikes[0].y);
  EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const auto& r) {
    return std::abs(r.first.rect.center().y - strike_y) <= 1 && r.first.fill == color32(KIT_THEME[0]);
  }));
  EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const auto& r) { return r.first.stroke.color == color32({KIT_THEME[1].r, KIT_THEME[1].g, KIT_THEME[1].b, 255}); }));
  auto caret = std::count_if(rects.begin(), rects.end(), [](const auto& r) { return r.first.rect.width() == 1 && r.first.rect.height() > 10; });
  EXPECT_EQ(caret, 1);

  // No caret with a selection (the tint shows instead), nor in a window that is not key.
  ed.tv.set_selected_range({0, 1});
  shapes = ed.draw(o);
  rects = shapes_of<gui::RectShape>(shapes);
  EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const auto& r) { return r.first.fill == color32(selection_color(KIT_THEME)); }));
  EXPECT_EQ(std::count_if(rects.begin(), rects.end(), [](const auto& r) { return r.first.rect.width() == 1 && r.first.rect.height() > 10; }), 0);
  ed.tv.set_selected_range({0, 0});
  ed.window->key = false;
  rects = shapes_of<gui::RectShape>(ed.draw(o));
  EXPECT_EQ(std::count_if(rects.begin(), rects.end(), [](const auto& r) { return r.first.rect.width() == 1 && r.first.rect.height() > 10; }), 0);
}

// A long note costs what the sticker shows: only the visible lines are drawn.
TEST(NtvKitDraw, OnlyVisibleLinesAreDrawn) {
  std::string md;
  for (int i = 0; i < 2000; ++i) md += "line " + std::to_string(i) + "\n";
  Editor ed(md);
  auto count_texts = [&] { return shapes_of<gui::TextShape>(ed.draw({})).size(); };
  const size_t top = count_texts();
  EXPECT_GT(top, 3u);
  EXPECT_LT(top, 20u);
  bkl_sys::scroll_by(*ed.scroll, {0, -20000});
  auto texts = shapes_of<gui::TextShape>(ed.draw({}));
  EXPECT_GT(texts.size(), 3u);
  EXPECT_LT(texts.size(), 20u);
  for (const auto& [t, clip] : texts) {
    EXPECT_GT(t.pos.y, -30);
    EXPECT_LT(t.pos.y, 200);
  }
}

// Italic has no face of its own: its runs are drawn sheared.
TEST(NtvKitDraw, ItalicRunsAreSheared) {
  Editor ed("*it* up `c`");
  std::vector<float> shears;
  for (const auto& [t, clip] : shapes_of<gui::TextShape>(ed.draw({}))) shears.push_back(t.galley->job.shear);
  EXPECT_EQ(shears, (std::vector<float>{0.25f, 0, 0}));
}

TEST(NtvKitDraw, FontsAreSizedByTheirLineBox) {
  bkl_sys::FontProvider tall = bkl_sys::fixed_font_provider();
  tall.line_metrics = [](const bkl_sys::FontSpec& f) { return bkl_sys::LineMetrics{0.97 * f.size, 0.24 * f.size, 0}; };
  EXPECT_FLOAT_EQ(font_id(bkl_sys::FontSpec{14}, tall).size, 16.9f);
  EXPECT_EQ(font_id(bkl_sys::FontSpec{14}).size, 14);
  bkl_sys::FontSpec mono{12.6};
  mono.monospace = true;
  EXPECT_EQ(font_id(mono).family, gui::FontFamily::monospace());
}

TEST(NtvKitInput, CandidateWindowAtTheCaret) {
  Editor ed("abc");
  ed.tv.set_selected_range({3, 0});
  gui::Rect r = candidate_rect(ed.tv);
  bkl_sys::Rect c = ed.tv.caret_rect();
  EXPECT_FLOAT_EQ(r.min.x, float(c.x));
  EXPECT_FLOAT_EQ(r.min.y, float(c.y));
  EXPECT_FLOAT_EQ(r.height(), float(c.height));
}

// The pasteboard's text goes out through the frame's copied text and comes back from the system;
// a read in the frame of a write sees the write, though the system gets it only after the frame.
TEST(NtvKitInput, ClipboardThroughTheToolkit) {
  gui::HeadlessHarness h;
  std::string system = "from elsewhere";
  h.ctx.set_clipboard_reader([&] { return system; });
  bkl_sys::Pasteboard pb;
  connect_clipboard(pb, h.ctx);

  std::optional<std::string> read_back;
  auto out = h.run("bkl-sticky-t", {}, [&](gui::Ui&) {
    pb.clear_contents();
    pb.set_string("# ours", bkl_sys::PASTEBOARD_TYPE_STRING);
    pb.set_string("note-1", "com.example.src");
    read_back = pb.string_for_type("com.example.src");
  });
  EXPECT_EQ(out.out.copied_text, "# ours");
  EXPECT_EQ(read_back, "note-1");
  system = "# ours";  // the back end applied it
  h.time.advance_ms(16);
  h.run("bkl-sticky-t", {}, [&](gui::Ui&) { read_back = pb.string_for_type("com.example.src"); });
  EXPECT_EQ(read_back, "note-1");
  // Another program takes the clipboard: our other types go with it.
  system = "theirs";
  h.time.advance_ms(16);
  h.run("bkl-sticky-t", {}, [&](gui::Ui&) { read_back = pb.string_for_type("com.example.src"); });
  EXPECT_EQ(read_back, std::nullopt);
  EXPECT_EQ(pb.string_for_type(bkl_sys::PASTEBOARD_TYPE_STRING), "theirs");
}
