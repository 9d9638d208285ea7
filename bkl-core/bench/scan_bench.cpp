// Scanning a vault of 10,000 notes (list, read, parse, assign identifiers) beside a baseline
// that only lists and reads the same files. The goal is a scan within 3x of the baseline.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bkl_core/conflicts.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/vault.hpp"

using namespace bkl_core;
namespace fs = std::filesystem;

namespace {

constexpr int NOTES = 10'000;

// A vault of headed notes spread over an inbox and ten lists, with a few header-less ones,
// built once per process and removed at exit.
struct GeneratedVault {
  fs::path root;

  GeneratedVault() {
    std::string tmpl = (fs::temp_directory_path() / "bkl-scan-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    for (int k = 0; k < NOTES; ++k) {
      fs::path folder = k % 11 == 0 ? root : root / fmt::format("List{}", k % 11);
      if (!fs::exists(folder)) fs::create_directories(folder);
      std::string body;
      for (int line = 0; line < 8; ++line) body += fmt::format("- item {} of note {} with some words\n", line, k);
      std::string text;
      if (k % 50 == 0) {
        text = fmt::format("Header-less note {}\n{}", k, body);
      } else {
        text = fmt::format(
            "---\nid: {:06x}\ndue: 2026-05-01T09:00:00+08:00\nrepeat: daily\npinned: false\nstamps:\n"
            "  title: 1777600000\n  body: 1777600000\n  done: 0\n  due: 1777600000\n---\n- [ ] Note {}\n{}",
            0x100000 + k, k, body);
      }
      (void)fsutil::write_plain(folder / fmt::format("Note {}.md", k), text);
    }
  }
  ~GeneratedVault() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const GeneratedVault& vault_fixture() {
  static GeneratedVault v;
  return v;
}

// Lists every folder and reads every ".md" file, doing nothing with the text.
size_t read_only(const std::string& dir) {
  size_t bytes = 0;
  auto entries = fsutil::list_dir(dir);
  if (!entries) return bytes;
  for (const auto& e : *entries) {
    std::string path = dir + "/" + e.name;
    if (e.kind == fsutil::DirEntry::Kind::Dir) {
      bytes += read_only(path);
    } else if (e.kind == fsutil::DirEntry::Kind::File && e.name.ends_with(".md")) {
      auto text = fsutil::read_bytes(path);
      if (text) bytes += text->size();
    }
  }
  return bytes;
}

void BM_ReadOnlyBaseline(benchmark::State& state) {
  const auto& v = vault_fixture();
  for (auto _ : state) benchmark::DoNotOptimize(read_only(v.root.string()));
  state.SetItemsProcessed(state.iterations() * NOTES);
}

void BM_ScanVault(benchmark::State& state) {
  const auto& v = vault_fixture();
  for (auto _ : state) {
    auto notes = vault::scan_vault(v.root);
    if (!notes || notes->size() != NOTES) state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(notes);
  }
  state.SetItemsProcessed(state.iterations() * NOTES);
}

// The conflict pass every reload runs before its scan, on a vault without conflict copies (the
// usual case).
void BM_ResolveConflictsNoCopies(benchmark::State& state) {
  const auto& v = vault_fixture();
  for (auto _ : state) {
    auto counts = conflicts::resolve_conflicts(v.root);
    if (!counts || counts->archived != 0) state.SkipWithError("conflict pass failed");
    benchmark::DoNotOptimize(counts);
  }
  state.SetItemsProcessed(state.iterations() * NOTES);
}

}  // namespace

BENCHMARK(BM_ReadOnlyBaseline)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScanVault)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ResolveConflictsNoCopies)->Unit(benchmark::kMillisecond)->MinTime(2.0);

namespace {

// A note file name made from an imported identifier of 40,000 conflict markers: breaking the
// markers and cutting the name must stay linear in the identifier's length.
void BM_NoteFilenameOfMarkerIdentifier(benchmark::State& state) {
  model::Note note = model::Note::create("x", "x", datetime::LocalDateTime{0, 0, 0});
  for (int i = 0; i < 40'000; ++i) note.id += ".sync-conflict-";
  for (auto _ : state) benchmark::DoNotOptimize(vault::note_filename(note, 2026, 5, 1, vault::DatePrefix::Yes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.id.size()));
}
BENCHMARK(BM_NoteFilenameOfMarkerIdentifier)->Unit(benchmark::kMillisecond);

}  // namespace
