// The local calendar store: one event written into a calendar of n events (read, parse, change,
// serialize, flushed rename), the fetch of a calendar of n events, and a first mirror pass over n
// notes that are due (an empty store; every note becomes an event, respectively a reminder), run
// the way the application's passes run it.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "bkl_core/calendar_sync.hpp"
#include "bkl_core/reminders_sync.hpp"
#include "bkl_platform_mac/eventkit.hpp"
#include "bkl_platform_mac/ical_store.hpp"

namespace {

namespace fs = std::filesystem;
namespace ical = bkl_platform_mac::ical_store;
namespace ek = bkl_platform_mac::eventkit;
namespace cs = bkl_core::calendar_sync;
namespace rs = bkl_core::reminders_sync;
using bkl_core::datetime::LocalDateTime;

constexpr std::int64_t NOW = 1'797'156'000;

struct Store {
  fs::path dir;
  ical::LocalStore store;
  explicit Store(int n) {
    std::string tmpl = (fs::temp_directory_path() / "bkl-store-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    store.folder = dir / "calendars";
    for (int i = 0; i < n; ++i) {
      ical::Event e{"", "Brisklet", fmt::format("note {}", i), NOW + i * 60, NOW + i * 60 + 3600,
                    fmt::format("bkl://note/n{}", i)};
      (void)ical::save_event(store, e);
    }
  }
  ~Store() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_UpsertIntoCalendarOf(benchmark::State& state) {
  Store s(int(state.range(0)));
  ical::Event e{"", "Brisklet", "moving", NOW, NOW + 3600, std::string("bkl://note/moving")};
  for (auto _ : state) {
    e.start += 60;
    e.end = e.start + 3600;
    if (!ical::save_event(s.store, e)) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_UpsertIntoCalendarOf)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_FetchCalendarOf(benchmark::State& state) {
  Store s(int(state.range(0)));
  for (auto _ : state) {
    auto got = ical::events_between(s.store, 0, NOW * 2);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_FetchCalendarOf)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// An empty store folder for each first pass.
struct EmptyStore {
  fs::path dir;
  ical::LocalStore store;
  EmptyStore() {
    std::string tmpl = (fs::temp_directory_path() / "bkl-pass-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    store.folder = dir / "calendars";
  }
  ~EmptyStore() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void reset() {
    std::error_code ec;
    fs::remove_all(store.folder, ec);
  }
};

// n notes, due a minute apart from a day ahead.
template <class Item>
std::vector<Item> due_notes(int n) {
  std::vector<Item> items;
  for (int i = 0; i < n; ++i) {
    Item it;
    it.note_id = fmt::format("note-{:04}", i);
    it.title = fmt::format("Due note {}", i);
    it.due = LocalDateTime{NOW + 86'400 + i * 60, 0, 0};
    items.push_back(it);
  }
  return items;
}

// One calendar pass: the calendar, the fetch, the plan and its steps, gathered into one write of
// the store as the application does, or each step written at once.
bool calendar_pass(ek::EventKitSync& sync, const std::vector<cs::CalendarItem>& items, bool together) {
  auto cal = sync.find_or_create_calendar();
  auto fetched = sync.fetch_bkl_events();
  if (!cal || !fetched) return false;
  std::vector<cs::ExistingEvent> existing;
  std::map<std::string, const ek::FetchedEvent*> by_id;
  for (const auto& e : *fetched) {
    existing.push_back(cs::ExistingEvent{e.note_id, e.title, e.start});
    by_id[e.note_id] = &e;
  }
  auto steps = [&]() -> ek::SyncResult<void> {
    for (const auto& step : cs::plan(items, existing)) {
      const auto* up = std::get_if<cs::CalendarOp::Upsert>(&step.op);
      if (!up) continue;
      std::optional<ek::FetchedEvent> old;
      if (auto it = by_id.find(up->item.note_id); it != by_id.end()) old = *it->second;
      auto r = sync.upsert_event(*cal, old, up->item.note_id, up->item.title, *up->item.due);
      if (!r) return r;
    }
    return {};
  };
  return together ? bool(ek::write_together(sync, steps)) : bool(steps());
}

// One reminders pass on a fetched (here: empty) list, the same two ways.
bool reminders_pass(ek::EventKitSync& sync, const std::vector<rs::ReminderItem>& items, bool together) {
  auto list = sync.default_or_fallback_list();
  if (!list) return false;
  auto steps = [&]() -> ek::SyncResult<void> {
    for (const auto& step : rs::plan(items, {})) {
      const auto* up = std::get_if<rs::ReminderOp::Upsert>(&step.op);
      if (!up) continue;
      auto r = sync.upsert_reminder(*list, std::nullopt, up->item.note_id, up->item.title, *up->item.due, false);
      if (!r) return r;
    }
    return {};
  };
  return together ? bool(ek::write_together(sync, steps)) : bool(steps());
}

void first_calendar_pass(benchmark::State& state, bool together) {
  EmptyStore s;
  auto items = due_notes<cs::CalendarItem>(int(state.range(0)));
  auto sync = ek::EventKitSync::create_at(s.store);
  sync.now_unix = [] { return NOW; };
  for (auto _ : state) {
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
    if (!calendar_pass(sync, items, together)) state.SkipWithError("calendar pass failed");
  }
}

void first_reminders_pass(benchmark::State& state, bool together) {
  EmptyStore s;
  auto items = due_notes<rs::ReminderItem>(int(state.range(0)));
  auto sync = ek::EventKitSync::create_at(s.store);
  for (auto _ : state) {
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
    if (!reminders_pass(sync, items, together)) state.SkipWithError("reminders pass failed");
  }
}

void BM_FirstCalendarPass(benchmark::State& state) { first_calendar_pass(state, true); }
void BM_FirstRemindersPass(benchmark::State& state) { first_reminders_pass(state, true); }
// The same passes with every step written at once: what the operations cost outside a batch.
void BM_FirstCalendarPassWritingEachStep(benchmark::State& state) { first_calendar_pass(state, false); }
void BM_FirstRemindersPassWritingEachStep(benchmark::State& state) { first_reminders_pass(state, false); }
BENCHMARK(BM_FirstCalendarPass)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstRemindersPass)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstCalendarPassWritingEachStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstRemindersPassWritingEachStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
