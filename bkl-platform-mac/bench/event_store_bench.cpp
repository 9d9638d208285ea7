// The local calendar store: one event written into a calendar of n events (read, parse, change,
// serialize, flushed rename), and the fetch of a calendar of n events.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <stdlib.h>

#include <filesystem>

#include "bkl_platform_mac/ical_store.hpp"

namespace {

namespace fs = std::filesystem;
namespace ical = bkl_platform_mac::ical_store;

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

}  // namespace
