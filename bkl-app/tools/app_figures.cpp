// The application's figures on the desktop rig: start-up to the first painted sticker with
// 1,000 notes in the vault, resident memory with 20 stickers open, and idle CPU with 20
// stickers. Usage (under scripts/desktop-rig.sh): bkl_app_figures <brisklet> [notes] [idle secs] [stickers]
#include <fmt/core.h>

#include <cstdlib>

#include "../e2e/program.hpp"
#include "bkl_core/layout.hpp"

namespace {

using namespace bkl_e2e;

long page_kib() { return ::sysconf(_SC_PAGESIZE) / 1024; }

// utime + stime of the process in clock ticks.
long long cpu_ticks(pid_t pid) {
  std::string stat = read(fmt::format("/proc/{}/stat", pid));
  auto close = stat.rfind(')');
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

long rss_kib(pid_t pid) {
  std::istringstream in(read(fmt::format("/proc/{}/statm", pid)));
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * page_kib();
}

int64_t unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int notes = argc > 2 ? std::atoi(argv[2]) : 1000;
  int idle_secs = argc > 3 ? std::atoi(argv[3]) : 10;
  int stickers = argc > 4 ? std::atoi(argv[4]) : 20;
  std::string tmpl = (fs::temp_directory_path() / "bkl-figures-XXXXXX").string();
  fs::path base = ::mkdtemp(tmpl.data());
  Program p(argv[1], base);
  fs::create_directories(p.vault / "Work");
  std::vector<bkl_core::layout::StickyLayout> open;
  for (int i = 0; i < notes; ++i) {
    std::string id = fmt::format("n{:05}", i);
    fs::path file = p.vault / (i % 3 == 0 ? "Work" : "") / (id + ".md");
    std::ofstream(file) << fmt::format("---\nid: {}\npinned: false\n---\nNote {}\nSome body text for note {}.\n- [ ] a task\n", id, i, i);
    if (i < stickers) open.push_back({id, float(40 + 30 * i), float(40 + 20 * i), 300, 220, {}, {}, uint32_t(i), {}});
  }
  if (!bkl_core::layout::LayoutStore::create(p.vault).save(open)) return 1;

  int64_t t0 = unix_ms();
  p.start();
  if (!p.connect()) return 1;
  int64_t painted = 0;
  eventually(
      [&] {
        auto d = p.dump();
        painted = d.value("first_paint_unix_ms", int64_t(0));
        return painted != 0;
      },
      30s);
  fmt::print("start-up to first painted sticker ({} notes): {} ms\n", notes, painted ? painted - t0 : -1);
  // Let every sticker paint and the start-up work (snapshot, history) finish.
  std::this_thread::sleep_for(5s);
  fmt::print("resident memory with {} stickers: {} MiB\n", open.size(), rss_kib(p.pid) / 1024.0);
  long long c0 = cpu_ticks(p.pid);
  auto w0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idle_secs));
  long long c1 = cpu_ticks(p.pid);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  fmt::print("idle CPU with {} stickers over {:.0f} s: {:.2f} % of one core\n", open.size(), secs,
             100.0 * double(c1 - c0) / double(::sysconf(_SC_CLK_TCK)) / secs);
  p.ask("ext Quit");
  p.wait_exit(10s);
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
