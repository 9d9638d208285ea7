/*
 * Builds one large styled note and times its full layout at sticker width, once with TrueType
 * fonts and once with the fixed font provider. Each iteration rebuilds the layout from scratch.
 * After the loop, the benchmark reports the line count and the note length.
 */
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>

#include "bkl_sys/text/text_layout.hpp"

using namespace bkl_sys;

namespace {

// A 2,000-line note shaped like the editor's output: body paragraphs with a paragraph style,
// every fifth line Chinese, every seventh bold, every eleventh a code line.
AttributedString big_note() {
  // All 2000 lines share this one paragraph style object through the shared pointer.
  auto body = std::make_shared<ParagraphStyle>();
  body->line_spacing = 6.6;
  body->paragraph_spacing = 6;
  const Attributes base{{std::string(ATTR_FONT), FontSpec{14}},
                        {std::string(ATTR_COLOR), Rgba{30, 30, 30, 255}},
                        {std::string(ATTR_PARAGRAPH_STYLE), ParagraphStylePtr(body)},
                        {"bkl-md-para", std::string("body")}};
  AttributedString s;
  for (int i = 0; i < 2000; ++i) {
    Attributes a = base;
    std::string line;
    if (i % 5 == 0) {
      line = fmt::format("第{}行：今天的会议记录和待办事项，需要在周五之前完成", i);
    } else {
      line = fmt::format("Line {} of the note, with a few words to wrap at sticker width now and then", i);
    }
    if (i % 7 == 0) a = a.with(ATTR_FONT, FontSpec{14, 1}).with("bkl-md", std::string("bold"));
    if (i % 11 == 0) a = a.with(ATTR_FONT, FontSpec{12.6, 0, true}).with(ATTR_BACKGROUND_COLOR, Rgba{240, 240, 240, 255});
    // The separating newline carries the base attributes, not the styled line's.
    if (i > 0) s.append(AttributedString(u"\n", base));
    s.append(AttributedString::from_utf8(line, a));
  }
  return s;
}

void run(benchmark::State& state, const FontProvider& fonts) {
  const AttributedString note = big_note();
  LayoutParams p;
  p.container_width = 268;  // a 300-point sticker less the 16-point insets
  size_t lines = 0;
  for (auto _ : state) {
    TextLayout l = TextLayout::build(note, p, fonts);
    // Only the last iteration's line count is kept for the counter.
    lines = l.line_count();
    benchmark::DoNotOptimize(l.used_rect());
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["units"] = static_cast<double>(note.length());
}

void BM_LayoutNote2000LinesTrueType(benchmark::State& state) {
  auto fonts = truetype_font_provider();
  // If no TrueType provider can be made, the benchmark is skipped with that error text rather than
  // run.
  if (!fonts) {
    state.SkipWithError(fonts.error().text.c_str());
    return;
  }
  run(state, *fonts);
}

void BM_LayoutNote2000LinesFixed(benchmark::State& state) { run(state, fixed_font_provider()); }

}  // namespace

BENCHMARK(BM_LayoutNote2000LinesTrueType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutNote2000LinesFixed)->Unit(benchmark::kMillisecond);
