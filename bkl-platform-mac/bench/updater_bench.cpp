// Throughput of the updater's streaming steps: the digest of a file read back, a download over
// loopback (digest and disk write while streaming), and a whole install of a release archive.
#include <benchmark/benchmark.h>
#include <unistd.h>

// The loopback server and fixtures come from the test support, built only with the tests.
#if __has_include("bkl_test/loopback_http.hpp")

#include <string>

#include "bkl_platform_mac/updater.hpp"
#include "bkl_test/loopback_http.hpp"
#include "bkl_test/temp_dir.hpp"
#include "bkl_test/zip_fixture.hpp"

namespace fs = std::filesystem;
namespace up = bkl_platform_mac::updater;

namespace {

std::string bytes(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

void BM_FileSha256(benchmark::State& state) {
  bkl_test::TempDir dir;
  size_t n = static_cast<size_t>(state.range(0)) << 20;
  bkl_test::write_file(dir / "f", bytes(n));
  for (auto _ : state) benchmark::DoNotOptimize(up::file_sha256(dir / "f"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_FileSha256)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadLoopback(benchmark::State& state) {
  bkl_test::TempDir dir;
  size_t n = static_cast<size_t>(state.range(0)) << 20;
  bkl_test::LoopbackHttp server;
  server.route("/a.zip", bkl_test::HttpReply{.body = bytes(n), .chunk = 1 << 20});
  up::Agent agent;
  agent.allow_loopback_http = true;
  for (auto _ : state) {
    auto d = up::download(server.url("/a.zip"), dir / "a.zip", n, [](uint64_t) {}, agent);
    if (!d) state.SkipWithError(d.error().text.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_DownloadLoopback)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// Verify, unpack, swap: a release whose program is the given size in MiB.
void BM_InstallFromZip(benchmark::State& state) {
  bkl_test::TempDir dir;
  size_t n = static_cast<size_t>(state.range(0)) << 20;
  fs::path folder = dir / "opt" / "Brisklet";
  bkl_test::write_file(folder / "bin" / "brisklet", "old");
  fs::path archive = dir / "r.zip";
  bkl_test::write_zip(archive, {{"Brisklet/bin/brisklet", bytes(n), S_IFREG | 0755}});
  auto sha = *up::file_sha256(archive);
  up::InstallTarget target{folder, folder / "bin" / "brisklet"};
  for (auto _ : state) {
    auto r = up::install_from_zip(archive, sha, target);
    if (!r) state.SkipWithError(r.error().text.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_InstallFromZip)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#endif
