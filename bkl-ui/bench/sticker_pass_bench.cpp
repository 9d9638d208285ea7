// One frame of a sticker window through the headless toolkit: the pass alone, and the pass with
// its editor attached (placement, pump and drawing the editor's views) on notes of 10 and 200
// lines. The goal: a frame of 10 sticker windows well inside 16 ms.
#include <benchmark/benchmark.h>

#include "bkl_core/clock.hpp"
#include "bkl_gui/harness.hpp"
#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_sys/services.hpp"
#include "bkl_ui/board/board_window.hpp"
#include "bkl_ui/board/edge_board.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/sticker_chrome/sticker_pass.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

namespace {

using namespace bkl_gui;
using namespace bkl_ui::sticker_chrome;

// A single Services instance is built on the first call and shared by every benchmark here; the
// editor bridge takes its app.
bkl_sys::Services& services() {
  static bkl_sys::Services s;
  return s;
}

// Returns a "Plan" line followed by the given number of lines; every third line is a checklist
// item with bold text and the rest carry inline code, so the editor has markup to style.
std::string note_text(int lines) {
  std::string t = "Plan\n";
  for (int i = 0; i < lines; ++i) {
    t += i % 3 == 0 ? "- [ ] call the **printer** people about line " : "plain text with `code` on line ";
    t += std::to_string(i) + "\n";
  }
  return t;
}

void run(benchmark::State& state, bool with_editor) {
  // The theme is global state, so it is set before any pass reads colours.
  bkl_ui::theme::set_current("paper");
  HeadlessHarness h;
  // Nothing is read or written: the board only holds the note.
  auto board = bkl_ui::state::make_shared_cell<BoardState>(
      BoardState::create(std::filesystem::temp_directory_path() / "bkl-ui-bench-vault"));
  board->with([&](BoardState& b) {
    // state.range(0) is the Arg given at registration: 10 or 200 lines.
    b.notes_by_id["n"] = bkl_core::model::Note::create("n", note_text(int(state.range(0))), bkl_core::clock::system_now());
  });
  StickerHandles handles;
  // Only the editor variant builds the native bridge, using the fixed attribute environment and
  // its fonts.
  if (with_editor) {
    bkl_platform_mac::ntv::NtvKit kit;
    kit.app = &services().app;
    kit.env = bkl_platform_mac::ntv::attr::fixed_env();
    handles.ntv = bkl_ui::sticker_ntv::make_bridge(bkl_platform_mac::ntv::NtvHost::create(kit), &services().app,
                                                   kit.env.fonts);
  }
  const StickerLabels labels = StickerLabels::for_locale("en");
  auto frame = [&] {
    // The harness clock moves 16 ms before each frame.
    h.time.advance_ms(16);
    return h.run("bkl-sticky-n", {}, [&](Ui& ui) {
      pass(ui, board, "n", handles, std::nullopt, false, labels, Pos2{0, 0}, Vec2{380, 600});
    }, {380, 600});
  };
  // This first frame runs before timing starts, so the timed iterations measure only later frames.
  frame();
  for (auto _ : state) {
    auto f = frame();
    benchmark::DoNotOptimize(f.out.shapes.size());
    // The commands each pass queued are drained every iteration, so the queue does not grow across
    // iterations.
    bkl_ui::state::drain_cmds(*handles.cmds);
  }
  if (handles.ntv) {
    // The note's editor is torn down while the host's mutex is held; the bridge then forgets the
    // window.
    std::lock_guard lock(handles.ntv->host.mu);
    handles.ntv->host.value.close_teardown("n");
  }
  if (handles.ntv) bkl_ui::sticker_ntv::window_forget(*handles.ntv, "n");
}

// An idle tick with 20 stickers open over a vault of 10,000 notes: every sticker window's pass
// and the collapsed board strip, nothing changed in between.
void BM_IdleFrame20Stickers(benchmark::State& state) {
  bkl_ui::theme::set_current("paper");
  HeadlessHarness h;
  auto board = bkl_ui::state::make_shared_cell<BoardState>(
      BoardState::create(std::filesystem::temp_directory_path() / "bkl-ui-bench-vault"));
  const auto now = bkl_core::clock::system_now();
  board->with([&](BoardState& b) {
    for (int i = 0; i < 10'000; ++i) {
      std::string id = "n" + std::to_string(i);
      // One note in five sits at the vault root; the others go to list1 through list4.
      b.paths_by_id[id] = (i % 5 == 0 ? std::string() : "list" + std::to_string(i % 5) + "/") + id + ".md";
      // Notes run from 8 to 27 body lines.
      b.notes_by_id[id] = bkl_core::model::Note::create(id, note_text(8 + i % 20), now);
    }
  });
  StickerHandles handles;
  const StickerLabels labels = StickerLabels::for_locale("en");
  auto bh = bkl_ui::board_window::BoardHandles::create(bkl_ui::state::make_cmd_queue(),
                                                       bkl_ui::state::make_shared_cell<std::string>("en"));
  auto tick = [&] {
    h.time.advance_ms(250);
    size_t shapes = 0;
    // Twenty sticker windows, n0 to n19, placed at ten x positions 90 apart, all at y 30.
    for (int i = 0; i < 20; ++i) {
      const std::string id = "n" + std::to_string(i);
      auto f = h.run("bkl-sticky-" + id, {}, [&](Ui& ui) {
        pass(ui, board, id, handles, std::nullopt, false, labels, Pos2{float(20 + 90 * (i % 10)), 30}, Vec2{240, 180});
      }, {240, 180});
      shapes += f.out.shapes.size();
    }
    // The board window is drawn 4 points wide, as the collapsed strip.
    auto f = h.run(bkl_ui::edge_board::TITLE, {}, [&](Ui& ui) { bkl_ui::board_window::pass(ui, bh, board); }, {4, 460});
    return shapes + f.out.shapes.size();
  };
  // This untimed tick comes first, so every timed tick follows one that already drew the same
  // windows.
  tick();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tick());
    bkl_ui::state::drain_cmds(*handles.cmds);
  }
}
BENCHMARK(BM_IdleFrame20Stickers)->Unit(benchmark::kMillisecond);

void BM_StickerFrame(benchmark::State& state) { run(state, false); }
void BM_StickerFrameWithEditor(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_StickerFrame)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StickerFrameWithEditor)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
