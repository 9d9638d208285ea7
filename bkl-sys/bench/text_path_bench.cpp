// The whole path of one input in a long note: the event through the application's dispatch, the
// text storage and undo, the layout, and the line fragments a renderer draws for the screen.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <memory>

#include "bkl_sys/text/text_view.hpp"
#include "bkl_sys/view/window.hpp"

using namespace bkl_sys;

namespace {

// A note shaped like the editor's output, about 140 bytes a line: body paragraphs with a
// paragraph style, every fifth line Chinese, every seventh bold, every eleventh a code line.
AttributedString note(int lines) {
  auto body = std::make_shared<ParagraphStyle>();
  body->line_spacing = 6.6;
  body->paragraph_spacing = 6;
  const Attributes base{{std::string(ATTR_FONT), FontSpec{14}},
                        {std::string(ATTR_COLOR), Rgba{30, 30, 30, 255}},
                        {std::string(ATTR_PARAGRAPH_STYLE), ParagraphStylePtr(body)},
                        {"bkl-md-para", std::string("body")}};
  AttributedString s;
  for (int i = 0; i < lines; ++i) {
    Attributes a = base;
    std::string line;
    if (i % 5 == 0) {
      line = fmt::format("第{}行：今天的会议记录和待办事项，需要在周五之前完成，然后发给团队里的每一个人", i);
    } else {
      line = fmt::format("Line {} of the note, with a few words to wrap at sticker width now and then, and a few more "
                         "to make it long enough to wrap twice in a sticker",
                         i);
    }
    if (i % 7 == 0) a = a.with(ATTR_FONT, FontSpec{14, 1}).with("bkl-md", std::string("bold"));
    if (i % 11 == 0) a = a.with(ATTR_FONT, FontSpec{12.6, 0, true}).with(ATTR_BACKGROUND_COLOR, Rgba{240, 240, 240, 255});
    if (i > 0) s.append(AttributedString(u"\n", base));
    s.append(AttributedString::from_utf8(line, a));
  }
  return s;
}

// A sticker: a 300 x 400 window whose scroll view shows the text view, scrolled to the middle of
// the note with the caret there.
struct Sticker {
  Application app;
  NotificationCenter center;
  WindowPtr win = make_window("bkl-sticky-bench", Rect{0, 0, 300, 400});
  ViewPtr scroll = make_scroll_view(Rect{0, 0, 300, 400});
  TextView tv;
  double frame_bytes{0};

  Sticker(const FontProvider& fonts, int lines) : tv(fonts, Rect{0, 0, 300, 400}) {
    app.set_notification_center(center);
    app.add_window(win);
    app.make_key_and_order_front(*win);
    add_subview(*win->content_view, scroll);
    tv.set_notification_center(center);
    tv.settings().vertically_resizable = true;
    tv.set_text_container_inset(Size{16, 12});
    set_document_view(*scroll, tv.view());
    tv.set_allows_undo(true);
    const AttributedString text = note(lines);
    tv.set_attributed_string(text);
    tv.set_typing_attributes(text.attributes_at(1));
    (void)tv.layout();
    tv.set_selected_range(Range{text.length() / 2, 0});
    make_first_responder(*win, tv.view().get());
    tv.scroll_to_caret();
  }

  // What a renderer asks for each frame: the lines on screen, the caret and the selection.
  void draw() {
    auto lines = tv.layout().drawings_in(visible_rect(*scroll));
    benchmark::DoNotOptimize(lines.data());
    benchmark::DoNotOptimize(tv.caret_rect());
    benchmark::DoNotOptimize(tv.selection_rects().size());
  }
  // A point on screen, in window coordinates (bottom-left origin), over the text.
  Point screen(double x, double y_from_top) const { return Point{x, 400 - y_from_top}; }
};

std::optional<FontProvider> truetype() {
  static std::optional<FontProvider> FONTS = [] {
    auto f = truetype_font_provider();
    return f ? std::optional<FontProvider>(*f) : std::nullopt;
  }();
  return FONTS;
}

template <class Step>
void run(benchmark::State& state, Step step) {
  auto fonts = truetype();
  if (!fonts) {
    state.SkipWithError("the TrueType faces are not installed");
    return;
  }
  Sticker s(*fonts, static_cast<int>(state.range(0)));
  s.draw();
  int k = 0;
  for (auto _ : state) {
    step(s, k++);
    s.draw();
  }
  state.counters["units"] = static_cast<double>(s.tv.storage().length());
  state.counters["lines"] = static_cast<double>(s.tv.layout().line_count());
}

void BM_Keystroke(benchmark::State& state) {
  run(state, [](Sticker& s, int k) {
    Event e;
    e.type = EventType::TextInput;
    e.window = s.win.get();
    e.characters.assign(1, k % 64 == 63 ? '\n' : k % 8 == 7 ? ' ' : 'x');
    s.app.send_event(e);
  });
}

void BM_CaretMove(benchmark::State& state) {
  run(state, [](Sticker& s, int k) {
    static const uint16_t KEYS[] = {keycode::RIGHT, keycode::DOWN, keycode::LEFT, keycode::UP};
    const uint16_t code = KEYS[k % 4];
    s.app.send_event(Event::key_event(EventType::KeyDown, {}, implicit_key_flags(code), 0, s.win.get(), "", "", false, code));
  });
}

void BM_Click(benchmark::State& state) {
  run(state, [](Sticker& s, int k) {
    const Point p = s.screen(k % 2 ? 60 : 180, k % 2 ? 100 : 250);
    s.app.send_event(Event::mouse_event(EventType::LeftMouseDown, p, 0, s.win.get(), 1));
    s.app.send_event(Event::mouse_event(EventType::LeftMouseUp, p, 0, s.win.get(), 1));
  });
}

void BM_Drag(benchmark::State& state) {
  run(state, [](Sticker& s, int k) {
    if (k == 0) s.app.send_event(Event::mouse_event(EventType::LeftMouseDown, s.screen(40, 80), 0, s.win.get(), 1));
    const Point p = s.screen(40 + (k * 37) % 200, 80 + (k * 53) % 250);
    s.app.send_event(Event::mouse_event(EventType::LeftMouseDragged, p, 0, s.win.get(), 1));
  });
}

// Laying out a whole note (opening it), and the heap the layout keeps.
void BM_FullLayout(benchmark::State& state) {
  auto fonts = truetype();
  if (!fonts) {
    state.SkipWithError("the TrueType faces are not installed");
    return;
  }
  const AttributedString text = note(static_cast<int>(state.range(0)));
  LayoutParams p;
  p.container_width = 268;
  p.line_fragment_padding = 5;
  const size_t before = mallinfo2().uordblks;
  size_t kept = 0;
  {
    TextLayout l = TextLayout::build(text, p, *fonts);
    kept = mallinfo2().uordblks - before;
  }
  for (auto _ : state) {
    TextLayout l = TextLayout::build(text, p, *fonts);
    benchmark::DoNotOptimize(l.used_rect());
  }
  state.counters["layout_MB"] = static_cast<double>(kept) / 1e6;
  state.counters["note_MB"] = static_cast<double>(text.utf8().size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_Keystroke)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaretMove)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Click)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Drag)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullLayout)->Arg(100)->Arg(1000)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);
