// One frame of a focused text field in the headless harness: input, layout, caret and the
// recorded shapes. Titles are short; the long case shows how the cost grows with the text.
#include <benchmark/benchmark.h>

#include "bkl_gui/harness.hpp"
#include "bkl_gui_text_field/text_field.hpp"

namespace {

using namespace bkl_gui;

void field_frame(benchmark::State& state, bool composing) {
  HeadlessHarness h;
  std::string text(size_t(state.range(0)), 'a');
  text_field::TextFieldOptions o;
  PaintFn pass = [&](Ui& ui) { text_field::show_returning_text(ui, text, o); };
  h.run("bench", {PointerButtonEvent{{10, 8}, PointerButton::Primary, true, {}}}, pass);
  h.run("bench", {PointerButtonEvent{{10, 8}, PointerButton::Primary, false, {}}}, pass);
  if (composing) h.run("bench", {ImeEvent{ImeKind::Preedit, "nihao", 2, 0}}, pass);
  for (auto _ : state) {
    auto f = h.run("bench", {}, pass);
    benchmark::DoNotOptimize(f.out.shapes.size());
  }
}

void BM_TextFieldFrame(benchmark::State& state) { field_frame(state, false); }
void BM_TextFieldFrameComposing(benchmark::State& state) { field_frame(state, true); }

BENCHMARK(BM_TextFieldFrame)->Arg(20)->Arg(200)->Arg(2000);
BENCHMARK(BM_TextFieldFrameComposing)->Arg(20)->Arg(200);

}  // namespace
