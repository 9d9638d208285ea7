#include <benchmark/benchmark.h>

#include "bkl_core/md.hpp"

using namespace bkl_core;

namespace {

// A note as the board writes it: a reminder, a colour, a few lines of Markdown body.
model::Note typical_note() {
  model::Note n = model::Note::create(
      "3fa9c2",
      "Call the dentist\n- [ ] ask about the appointment on Friday\n- [x] find the insurance card\n\n"
      "**Address**: 12 Harbour Road, second floor. Bring the *old* X-ray results and the referral letter.\n",
      datetime::LocalDateTime{1777600000, 0, 0});
  n.due = datetime::LocalDateTime{1777626000, 0, 0};
  n.repeat = "weekly";
  n.color = "mint";
  return n;
}

void BM_ToMd(benchmark::State& state) {
  const model::Note n = typical_note();
  for (auto _ : state) benchmark::DoNotOptimize(md::to_md(n));
}
BENCHMARK(BM_ToMd);

void BM_ParseMdLenientFlagged(benchmark::State& state) {
  const std::string text = md::to_md(typical_note());
  for (auto _ : state) benchmark::DoNotOptimize(md::parse_md_lenient_flagged(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseMdLenientFlagged);

// The same note with its header edited by hand (a comment line): read through the YAML event parser.
void BM_ParseMdLenientFlaggedEditedHeader(benchmark::State& state) {
  std::string text = md::to_md(typical_note());
  text.insert(4, "# edited by hand\n");
  for (auto _ : state) benchmark::DoNotOptimize(md::parse_md_lenient_flagged(text));
}
BENCHMARK(BM_ParseMdLenientFlaggedEditedHeader);

// A file from another tool without a header: no YAML is read at all.
void BM_ParseMdLenientFlaggedNoHeader(benchmark::State& state) {
  const model::Note n = typical_note();
  const std::string text = n.title + "\n" + n.body;
  for (auto _ : state) benchmark::DoNotOptimize(md::parse_md_lenient_flagged(text));
}
BENCHMARK(BM_ParseMdLenientFlaggedNoHeader);

// A note whose colour needs quoting: the writer re-reads its plain form to decide.
void BM_ToMdQuotedValue(benchmark::State& state) {
  model::Note n = typical_note();
  n.color = "mint: pale";
  for (auto _ : state) benchmark::DoNotOptimize(md::to_md(n));
}
BENCHMARK(BM_ToMdQuotedValue);

}  // namespace
