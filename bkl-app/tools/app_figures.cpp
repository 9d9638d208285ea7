// The application's figures on the desktop rig: start-up to the first painted sticker with
// 1,000 notes in the vault, resident memory and idle CPU with 20 stickers open, the time and
// CPU of one frame of the loop, then the board: the time it takes to open at the screen edge
// and to show the rows of each keystroke typed into its search field.
// Usage (under scripts/desktop-rig.sh): bkl_app_figures <brisklet> [notes] [idle secs] [stickers]
#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>

#include "../e2e/program.hpp"
#include "bkl_core/layout.hpp"

namespace {

using namespace bkl_e2e;

long page_kib() { return ::sysconf(_SC_PAGESIZE) / 1024; }

// The scheduler's exact run time of every thread of the process, in seconds: tick-sampled
// figures (utime, stime) charge whole ticks to a loop that wakes on timer ticks.
double cpu_seconds(pid_t pid) {
  long long ns = 0;
  std::error_code ec;
  for (const auto& t : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
    std::istringstream in(read(t.path() / "schedstat"));
    long long run = 0;
    if (in >> run) ns += run;
  }
  return double(ns) / 1e9;
}

int sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
    // A tenth pinned: the board's rows before any search.
    std::ofstream(file) << fmt::format("---\nid: {}\npinned: {}\n---\nNote {}\nSome body text for note {}.\n- [ ] a task\n",
                                       id, i % 10 == 0, i, i);
    // Ten to a row, overlapping, clear of the right edge where the board opens.
    if (i < stickers)
      open.push_back({id, float(20 + 90 * (i % 10)), float(30 + 130 * (i / 10 % 5)), 240, 180, {}, {}, uint32_t(i), {}});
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
  double c0 = cpu_seconds(p.pid);
  auto w0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idle_secs));
  double c1 = cpu_seconds(p.pid);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  fmt::print("idle CPU with {} stickers over {:.0f} s: {:.2f} % of one core\n", open.size(), secs,
             100.0 * (c1 - c0) / secs);

  // Frames of the loop as it runs with the stickers open: the wall time between frames and the
  // CPU each one takes (every thread of the process, so an upper bound).
  constexpr int FRAMES = 120;
  c0 = cpu_seconds(p.pid);
  w0 = std::chrono::steady_clock::now();
  p.ask(fmt::format("wait-frames {}", FRAMES));
  c1 = cpu_seconds(p.pid);
  secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  fmt::print("frames with {} stickers: {:.1f} ms apart, {:.2f} ms of CPU each (over {} frames)\n", open.size(),
             1000.0 * secs / FRAMES, 1000.0 * (c1 - c0) / FRAMES, FRAMES);

  // The board at the right edge of the screen: from the pointer's arrival to the panel open.
  int sw = 0, sh_ = 0;
  if (std::sscanf(output_of("xdotool getdisplaygeometry").c_str(), "%d %d", &sw, &sh_) != 2) sw = sh_ = 0;
  auto board_open = [&] { return p.dump()["board"].value("edge_open", false); };
  // Milliseconds from `t0` to the end of the first frame after which `done` holds; the check
  // itself (the hook's answer, which searches the rows again) is not counted.
  auto frames_until = [&](const std::function<bool()>& done, std::chrono::steady_clock::time_point t0)
      -> std::optional<double> {
    for (int f = 0; f < 300; ++f) {
      p.ask("wait-frames 1");
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (done()) return ms;
    }
    return std::nullopt;
  };
  std::vector<double> opens;
  for (int round = 0; round < 5 && sw > 0; ++round) {
    sh(fmt::format("xdotool mousemove {} {}", sw / 3, sh_ - 20));
    eventually([&] { return !board_open(); }, 5s);
    std::this_thread::sleep_for(500ms);
    auto t0 = std::chrono::steady_clock::now();
    sh(fmt::format("xdotool mousemove {} {}", sw - 1, sh_ / 2));
    if (auto ms = frames_until(board_open, t0)) {
      opens.push_back(*ms);
    } else {
      break;
    }
  }
  fmt::print("board open at the screen edge ({} notes): median {:.0f} ms over {} openings\n", notes, median(opens),
             opens.size());

  // Each keystroke typed into the board's search field (xdotool's own start included), until
  // the end of the frame that took it and searched the rows again.
  std::vector<double> keys;
  if (!opens.empty()) {
    sh(fmt::format("xdotool mousemove {} {} click 1", sw - 350 + 120, (sh_ - 460) / 2 + 59));
    std::this_thread::sleep_for(500ms);
    std::string typed;
    for (char c : std::string("note 12")) {
      typed += c;
      auto t0 = std::chrono::steady_clock::now();
      sh(fmt::format("xdotool key {}", c == ' ' ? "space" : std::string(1, c)));
      auto ms = frames_until([&] { return p.dump()["board"].value("search", "") == typed; }, t0);
      if (!ms) break;
      keys.push_back(*ms);
    }
    auto rows = p.dump()["board"].value("rows", json::array()).size();
    // The hook's own answer searches the rows again: its time bounds the polling's share.
    std::vector<double> dumps;
    for (int i = 0; i < 5; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      p.dump();
      dumps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    fmt::print("test hook answer with the search set: median {:.0f} ms\n", median(dumps));
    fmt::print("board search per keystroke ({} notes): median {:.0f} ms, slowest {:.0f} ms over {} keys ({} rows)\n",
               notes, median(keys), keys.empty() ? -1.0 : *std::max_element(keys.begin(), keys.end()), keys.size(),
               rows);
  }
  fmt::print("resident memory at the end: {:.1f} MiB\n", rss_kib(p.pid) / 1024.0);
  p.ask("ext Quit");
  p.wait_exit(10s);
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
