// The board window over 10,000 notes: the data side (collect, search, group, name) it builds
// after a change, one whole frame of the open panel in the headless harness (every visible row
// laid out) with the board unchanged and right after a change, and the collapsed strip that
// repaints while idle.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ctime>
#include <string>

#include "bkl_core/search.hpp"
#include "bkl_gui/harness.hpp"
#include "bkl_ui/board/board_groups.hpp"
#include "bkl_ui/board/board_index.hpp"
#include "bkl_ui/board/board_window.hpp"
#include "bkl_ui/board/edge_board.hpp"

namespace {

using namespace bkl_ui::board_window;
using bkl_core::datetime::LocalDateTime;
using bkl_ui::state::BoardState;

constexpr int64_t NOW = 1'772'712'000;  // Thursday 2026-03-05 12:00 UTC
const char* WORDS[] = {"meeting", "notes", "Buy", "milk", "project", "deadline", "call", "Alice",
                       "review",  "draft", "budget", "travel", "dentist", "ideas", "groceries"};

// 10,000 notes in five lists: a tenth pinned, a tenth done, a fifth with a due time within a
// week either side of now, the rest last edited over the past month.
BoardState make_board(const std::filesystem::path& root = "/nonexistent-bench-vault") {
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  BoardState b = BoardState::create(root);
  for (int i = 0; i < 10'000; ++i) {
    bkl_core::model::Note n;
    n.id = "n" + std::to_string(i);
    n.title = std::string(WORDS[i % 15]) + " " + WORDS[(i * 7) % 15] + " " + std::to_string(i);
    n.pinned = i % 10 == 0;
    if (i % 10 == 1) n.done = LocalDateTime::from_unix_utc(NOW - 3600);
    if (i % 5 == 2) n.due = LocalDateTime::from_unix_utc(NOW - 7 * 86'400 + (i * 997) % (14 * 86'400));
    n.stamps.title = n.stamps.body = NOW - (i * 271) % (30 * 86'400);
    std::string list = i % 5 == 0 ? "" : "list" + std::to_string(i % 5) + "/";
    b.paths_by_id[n.id] = list + n.id + ".md";
    b.notes_by_id.emplace(n.id, std::move(n));
  }
  return b;
}

BoardState& board() {
  static BoardState b = make_board();
  return b;
}

void run_data(benchmark::State& state, const char* search) {
  const BoardState& b = board();
  const LocalDateTime now = LocalDateTime::from_unix_utc(NOW);
  size_t rows = 0;
  for (auto _ : state) {
    auto snaps = collect_rows(b, std::nullopt);
    snaps = search_rows(std::move(snaps), search, now);
    snaps = apply_chips(std::move(snaps), {}, now);
    auto groups = name_groups(today_groups(std::move(snaps), now), [&](std::string_view id) { return b.board_of(id); });
    rows = 0;
    for (const auto& [g, rs] : groups) rows += rs.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = double(rows);
}

void BM_BoardDataNoSearch(benchmark::State& state) { run_data(state, ""); }
void BM_BoardDataSearch(benchmark::State& state) { run_data(state, "milk"); }
BENCHMARK(BM_BoardDataNoSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardDataSearch)->Unit(benchmark::kMillisecond);

// Frames of the board window at this size over an unchanged board, fixed-advance fonts, no
// display, the clock moved on between frames.
void run_pass(benchmark::State& state, bkl_gui::Vec2 size, int64_t advance_ms) {
  auto shared = bkl_ui::state::make_shared_cell<BoardState>(make_board());
  auto h = BoardHandles::create(bkl_ui::state::make_cmd_queue(), bkl_ui::state::make_shared_cell<std::string>("en"));
  h.local_now = [] { return LocalDateTime::from_unix_utc(NOW); };
  bkl_gui::HeadlessHarness hh;
  auto pass_fn = [&](bkl_gui::Ui& ui) { pass(ui, h, shared); };
  for (auto _ : state) {
    auto f = hh.run(bkl_ui::edge_board::TITLE, {}, pass_fn, size);
    benchmark::DoNotOptimize(f.out.shapes.size());
    hh.time.advance_ms(advance_ms);
  }
}

// One frame of the open panel.
void BM_BoardPassFrame(benchmark::State& state) { run_pass(state, {340, 460}, 16); }
BENCHMARK(BM_BoardPassFrame)->Unit(benchmark::kMillisecond);

// The open panel when a note changed before every frame: the rows are built again.
void BM_BoardPassFrameAfterChange(benchmark::State& state) {
  auto shared = bkl_ui::state::make_shared_cell<BoardState>(make_board());
  auto h = BoardHandles::create(bkl_ui::state::make_cmd_queue(), bkl_ui::state::make_shared_cell<std::string>("en"));
  h.local_now = [] { return LocalDateTime::from_unix_utc(NOW); };
  bkl_gui::HeadlessHarness hh;
  auto pass_fn = [&](bkl_gui::Ui& ui) { pass(ui, h, shared); };
  for (auto _ : state) {
    shared->with([](BoardState& b) { b.set_pinned("n3", !b.get("n3")->pinned); });
    auto f = hh.run(bkl_ui::edge_board::TITLE, {}, pass_fn, {340, 460});
    benchmark::DoNotOptimize(f.out.shapes.size());
    hh.time.advance_ms(16);
  }
}
BENCHMARK(BM_BoardPassFrameAfterChange)->Unit(benchmark::kMillisecond);

// The open panel while a query is typed into it, one key a frame ("p", "pl", ... "plan 12", then
// the field emptied): the rows of each key come from the kept snapshots, narrowed as the text
// grows.
void BM_BoardPassFrameSearchKey(benchmark::State& state) {
  auto shared = bkl_ui::state::make_shared_cell<BoardState>(make_board());
  auto h = BoardHandles::create(bkl_ui::state::make_cmd_queue(), bkl_ui::state::make_shared_cell<std::string>("en"));
  h.local_now = [] { return LocalDateTime::from_unix_utc(NOW); };
  bkl_gui::HeadlessHarness hh;
  auto pass_fn = [&](bkl_gui::Ui& ui) { pass(ui, h, shared); };
  const std::string query = "call 12";
  size_t k = 0;
  for (auto _ : state) {
    h.search->set(query.substr(0, k));
    k = (k + 1) % (query.size() + 1);
    auto f = hh.run(bkl_ui::edge_board::TITLE, {}, pass_fn, {340, 460});
    benchmark::DoNotOptimize(f.out.shapes.size());
    hh.time.advance_ms(150);
  }
}
BENCHMARK(BM_BoardPassFrameSearchKey)->Unit(benchmark::kMillisecond);

// The first key of a search over notes never searched before: cold, every title is folded at
// the key (contending with the worker that folds them); prefolded, the worker that the
// collection started has folded them.
void first_search_key(benchmark::State& state, bool prefolded) {
  static int round = 0;
  const LocalDateTime now = LocalDateTime::from_unix_utc(NOW);
  // Each iteration's board and index are dropped outside the timed part.
  std::unique_ptr<BoardState> b;
  std::unique_ptr<RowIndex> index;
  for (auto _ : state) {
    state.PauseTiming();
    index.reset();
    b = std::make_unique<BoardState>(make_board());
    ++round;
    for (auto& [id, n] : b->notes_by_id) n.title += " r" + std::to_string(round);
    index = std::make_unique<RowIndex>();
    refresh_rows(*index, *b, b.get(), std::nullopt);
    // Cold: the key comes before the worker has folded the titles.
    if (prefolded) index->folding.wait();
    state.ResumeTiming();
    benchmark::DoNotOptimize(search_index(*index, "c", now).size());
  }
}
BENCHMARK_CAPTURE(first_search_key, cold, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(first_search_key, prefolded, true)->Unit(benchmark::kMillisecond)->Iterations(5);

// The collapsed 4-point strip, as every idle tick paints it.
// A save in a 10,000-note vault as the frame makes it on the main thread: a note's text changed,
// then its file replaced atomically (synced to disk) and the write recorded as the board's own.
void BM_SaveOneNoteOf10000(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bkl-bench-save-XXXXXX").string();
  const std::filesystem::path root = ::mkdtemp(tmpl.data());
  for (int l = 1; l < 5; ++l) std::filesystem::create_directories(root / ("list" + std::to_string(l)));
  BoardState b = make_board(root);
  const std::string text(2000, 'x');
  int i = 0;
  for (auto _ : state) {
    b.set_body("n7", "typed " + std::to_string(i++) + "\n" + text);
    auto written = b.write_note_now("n7");
    benchmark::DoNotOptimize(written);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_SaveOneNoteOf10000)->Unit(benchmark::kMillisecond);

void BM_BoardStripFrame(benchmark::State& state) { run_pass(state, {4, 460}, 250); }
BENCHMARK(BM_BoardStripFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
