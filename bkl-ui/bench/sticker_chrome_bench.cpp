// One frame of a sticker's title row, and of the title row with the reminder or colour sheet
// open, in the headless harness: the per-frame cost the sheets add to a sticker window.
#include <benchmark/benchmark.h>

#include "bkl_gui/harness.hpp"
#include "bkl_ui/sticker_chrome/title_row.hpp"
#include "bkl_ui/sticker_sheets/sheets.hpp"

namespace {

using namespace bkl_gui;
namespace sc = bkl_ui::sticker_chrome;

void sticker_frame(benchmark::State& state, std::optional<sc::Sheet> sheet) {
  HeadlessHarness h;
  sc::StickerHandles handles;
  handles.cursor_point = [] { return std::optional<Pos2>(); };
  auto board = bkl_ui::state::make_shared_cell<bkl_ui::state::BoardState>();
  bkl_core::model::Note n;
  n.id = "n1";
  n.title = "Groceries for the weekend";
  board->with([&](auto& b) { b.notes_by_id["n1"] = n; });
  auto labels = sc::StickerLabels::for_locale("en");
  auto pal = sc::pal_for(std::nullopt);
  sc::StickerView view{n.title};
  PaintFn pass = [&](Ui& ui) {
    sc::title_row(ui, board, "n1", handles, view, sheet, labels, 0, 0, pal);
    if (sheet) bkl_ui::sticker_sheets::dispatch(ui, "n1", handles, *sheet, view, labels, pal);
  };
  for (auto _ : state) {
    auto f = h.run("bkl-sticky-n1", {PointerMovedEvent{{100, 100}}}, pass, {380, 600});
    benchmark::DoNotOptimize(f.out.shapes.size());
  }
}

void BM_TitleRowFrame(benchmark::State& state) { sticker_frame(state, std::nullopt); }
void BM_ReminderSheetFrame(benchmark::State& state) { sticker_frame(state, sc::Sheet::Clock); }
void BM_ColourSheetFrame(benchmark::State& state) { sticker_frame(state, sc::Sheet::Palette); }

BENCHMARK(BM_TitleRowFrame);
BENCHMARK(BM_ReminderSheetFrame);
BENCHMARK(BM_ColourSheetFrame);

}  // namespace
