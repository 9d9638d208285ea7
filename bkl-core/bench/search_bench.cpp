// Per-keystroke search cost: one query over 10,000 notes of mixed Latin and Chinese text.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bkl_core/search.hpp"

using bkl_core::datetime::LocalDateTime;

namespace {

struct Corpus {
  std::vector<std::string> texts;
  std::vector<std::optional<LocalDateTime>> dues;
};

Corpus make_corpus(unsigned seed, const std::string& salt) {
    const char* latin[] = {"meeting", "notes", "Buy", "milk", "project", "deadline", "call", "Alice",
                           "review", "draft", "budget", "travel", "dentist", "ideas", "groceries"};
    const char* han[] = {"你好", "会议", "記錄", "项目", "截止", "電話", "购物", "牛奶",
                         "旅行", "預算", "草稿", "想法", "今天", "明天", "學習"};
    std::mt19937 rng(seed);
    Corpus out;
    for (int i = 0; i < 10'000; ++i) {
      std::string t;
      int words = 8 + static_cast<int>(rng() % 40);
      for (int w = 0; w < words; ++w) {
        if (w) t += (w % 9 == 0) ? "\n" : " ";
        t += (rng() % 2) ? latin[rng() % 15] : han[rng() % 15];
      }
      out.texts.push_back(t + salt);
      if (i % 3 == 0)
        out.dues.push_back(LocalDateTime{1'765'000'000 + static_cast<int64_t>(rng() % 2'000'000), 0, 8 * 3600});
      else
        out.dues.push_back(std::nullopt);
    }
    return out;
}

const Corpus& corpus() {
  static const Corpus c = make_corpus(42, "");
  return c;
}

void run(benchmark::State& state, const char* query) {
  const Corpus& c = corpus();
  const LocalDateTime now{1'766'000'000, 0, 8 * 3600};
  size_t hits = 0;
  for (size_t i = 0; i < c.texts.size(); ++i) hits += bkl_core::search::match_query(c.texts[i], c.dues[i], query, now);
  for (auto _ : state) {
    hits = 0;
    for (size_t i = 0; i < c.texts.size(); ++i) hits += bkl_core::search::match_query(c.texts[i], c.dues[i], query, now);
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

// The first query over notes never searched before: every text is folded (and, for an ASCII
// phrase that misses, spelled in pinyin) once.
void first_query_cold(benchmark::State& state) {
  const LocalDateTime now{1'766'000'000, 0, 8 * 3600};
  static unsigned round = 0;  // a fresh corpus for every iteration of every repetition
  for (auto _ : state) {
    state.PauseTiming();
    Corpus c = make_corpus(7 + round, " #" + std::to_string(round));
    ++round;
    state.ResumeTiming();
    size_t hits = 0;
    for (size_t i = 0; i < c.texts.size(); ++i) hits += bkl_core::search::match_query(c.texts[i], c.dues[i], "nh", now);
    benchmark::DoNotOptimize(hits);
  }
}

}  // namespace

BENCHMARK(first_query_cold)->Unit(benchmark::kMillisecond)->Iterations(3);
// Latin word, Chinese word (Traditional query), pinyin initials and a miss that falls through
// to the pinyin strings of every note, and a due filter with text.
BENCHMARK_CAPTURE(run, latin_word, "deadline")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, chinese_traditional, "會議")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, pinyin_initials, "nh")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, ascii_miss, "zzqx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, due_week_text, "due:week milk")->Unit(benchmark::kMillisecond);

namespace {

// Keystrokes over a board of 10,000 notes of about 2 KB each: the folded forms of all of them
// (about 80 MB) exceed the cache's floor, and each keystroke is a new query, so a pass must
// find every text still cached. Run it with the filter "keystroke_2kb" in a process of its own
// to see the per-keystroke time and the cache size.
void keystroke_2kb(benchmark::State& state) {
  const char* words[] = {"meeting", "notes", "Buy", "milk", "project", "deadline", "call", "review", "budget", "你好", "記錄"};
  std::mt19937 rng(11);
  std::vector<std::string> texts;
  for (int i = 0; i < 10'000; ++i) {
    std::string t = std::to_string(i);
    while (t.size() < 2'000) {
      t += ' ';
      t += words[rng() % std::size(words)];
    }
    texts.push_back(std::move(t));
  }
  LocalDateTime now{1'766'000'000, 0, 8 * 3600};
  const char* queries[] = {"d", "de", "dea", "dead", "deadl", "deadli"};
  size_t k = 0, hits = 0;
  for (const auto& t : texts) hits += bkl_core::search::match_query(t, std::nullopt, "x", now);
  for (auto _ : state) {
    const char* q = queries[k++ % std::size(queries)];
    hits = 0;
    for (const auto& t : texts) hits += bkl_core::search::match_query(t, std::nullopt, q, now);
    benchmark::DoNotOptimize(hits);
  }
  state.counters["cache_MB"] = static_cast<double>(bkl_core::search::cached_bytes()) / 1e6;
}

// The first search of a process that warmed the engine up at start-up, and of one that did
// not: run each with its own filter in a process of its own.
void first_search(benchmark::State& state, bool warmed) {
  for (auto _ : state) {
    state.PauseTiming();
    if (warmed) bkl_core::search::warm_up().wait();
    state.ResumeTiming();
    benchmark::DoNotOptimize(bkl_core::search::match_query("會議記錄 meeting", std::nullopt, "会议", LocalDateTime{}));
  }
}

}  // namespace

BENCHMARK(keystroke_2kb)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(first_search, after_warm_up, true)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(first_search, cold, false)->Unit(benchmark::kMillisecond)->Iterations(1);
