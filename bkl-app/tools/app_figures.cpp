// The application's figures on the desktop rig, as a user sees them: times are read from the
// screen (a pixel probe on the root window) from the moment the process is started, CPU from
// the scheduler's run time of every thread, memory from the resident set. The vault is
// realistic: notes of 200 B to 6 KB, 40 % in seven lists, 20 % due, 300 with an image. Each
// start-up figure is the median of several runs, printed with the machine's load.
// Usage (under scripts/desktop-rig.sh): bkl_app_figures <brisklet> [notes] [idle secs] [runs] [parts]
// where parts is a comma list of first, start, memory, idle, board, search, small, typing (all when
// left out); board and search run on a start with 20 stickers. Typing runs on a vault of its own:
// one sticker of a 5-line note, one of 40 lines (as tall as the long note's), then one of a
// 5,000-line (261 KB) note, keys typed at the note's start, each key timed until the first line on
// screen changes, and the main thread's CPU per key. With "idle" alone, the idle CPU of 20
// stickers is measured as a median of the runs; with BKL_FIGURES_PERF=<file> set, the last run's
// idle time is also recorded by `perf record -g`.
#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "../e2e/program.hpp"
#include "bkl_core/layout.hpp"

// Last: Xlib's macros (Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace bkl_e2e;
using Clock = std::chrono::steady_clock;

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

std::string load() {
  std::string l = read("/proc/loadavg");
  if (auto sp = l.find(' ', l.find(' ', l.find(' ') + 1) + 1); sp != std::string::npos) l.resize(sp);
  return fmt::format("load {} on {} cores", l, ::sysconf(_SC_NPROCESSORS_ONLN));
}

void figure(const std::string& name, const std::vector<double>& ms, const std::string& unit = "ms") {
  std::string all;
  for (double m : ms) all += fmt::format("{}{:.0f}", all.empty() ? "" : " ", m);
  fmt::print("{}: median {:.0f} {} (runs: {}) [{}]\n", name, median(ms), unit, all, load());
  std::fflush(stdout);
}

long rss_kib(pid_t pid) {
  std::istringstream in(read(fmt::format("/proc/{}/statm", pid)));
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * page_kib();
}

// The screen as the user sees it (the compositing manager paints the root window).
struct Probe {
  Display* dpy{XOpenDisplay(nullptr)};
  Window root{dpy ? DefaultRootWindow(dpy) : 0};
  int w{dpy ? DisplayWidth(dpy, DefaultScreen(dpy)) : 0};
  int h{dpy ? DisplayHeight(dpy, DefaultScreen(dpy)) : 0};
  ~Probe() {
    if (dpy) XCloseDisplay(dpy);
  }
  std::vector<unsigned long> grab(int x, int y, int gw, int gh) const {
    std::vector<unsigned long> out;
    XImage* img = XGetImage(dpy, root, x, y, unsigned(gw), unsigned(gh), AllPlanes, ZPixmap);
    if (!img) return out;
    out.reserve(size_t(gw * gh));
    for (int j = 0; j < gh; ++j)
      for (int i = 0; i < gw; ++i) out.push_back(XGetPixel(img, i, j));
    XDestroyImage(img);
    return out;
  }
  // Milliseconds from `t0` until the area differs from `before`; none after `within`.
  std::optional<double> until_changed(int x, int y, int gw, int gh, const std::vector<unsigned long>& before,
                                      Clock::time_point t0, std::chrono::milliseconds within) const {
    while (Clock::now() - t0 < within) {
      if (grab(x, y, gw, gh) != before) return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }
};

// A realistic vault: notes of 200 B to 6 KB, 40 % in seven lists, 20 % due, 300 with an image; ids n00000... The first notes are in the inbox, for the stickers.
void make_vault(const fs::path& vault, int notes) {
  std::mt19937 rng(39);
  const char* lists[] = {"Work", "Home", "Reading", "Ideas", "Travel", "Errands", "Archive"};
  for (const char* l : lists) fs::create_directories(vault / l / "assets");
  fs::create_directories(vault / "assets");
  // A 1x1 PNG.
  const unsigned char png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44,
                               0x52, 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0x1f, 0x15, 0xc4, 0x89, 0, 0, 0,
                               0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f,
                               0, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0, 0, 0, 0, 0x49, 0x45, 0x4e,
                               0x44, 0xae, 0x42, 0x60, 0x82};
  const std::string words[] = {"plan", "call", "review", "draft", "meeting", "groceries", "book", "idea",
                               "report", "budget", "garden", "trip", "notes", "follow", "up", "check"};
  for (int i = 0; i < notes; ++i) {
    std::string id = fmt::format("n{:05}", i);
    const bool in_list = i >= 100 && rng() % 100 < 40;
    fs::path folder = in_list ? vault / lists[rng() % 7] : vault;
    std::string head = fmt::format("---\nid: {}\n", id);
    // Due in the coming year: overdue ones would fire a notification each at every start.
    if (rng() % 100 < 20) head += fmt::format("due: 2027-{:02}-{:02}T09:00:00Z\n", 1 + rng() % 12, 1 + rng() % 28);
    head += fmt::format("stamps:\n  title: {}\n  body: {}\n  done: 0\n  due: 0\n---\n", 1'760'000'000 + i,
                        1'760'000'000 + i);
    std::string title = fmt::format("{} {} {}", words[rng() % 16], words[rng() % 16], i);
    const size_t size = 200 + rng() % 5800;
    std::string body;
    int line = 0;
    while (body.size() < size) {
      if (line % 7 == 0) body += "- [ ] ";
      for (int k = 0; k < 9; ++k) body += words[rng() % 16] + " ";
      body += "\n";
      ++line;
    }
    if (i % (std::max(notes, 300) / 300) == 0 && i / (std::max(notes, 300) / 300) < 300) {
      body += "![](assets/pic.png)\n";
      std::ofstream(folder / "assets" / "pic.png", std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    }
    std::ofstream(folder / (id + ".md")) << head << title << "\n" << body;
  }
}

std::vector<bkl_core::layout::StickyLayout> layout_of(int stickers) {
  std::vector<bkl_core::layout::StickyLayout> open;
  // Ten to a row, overlapping, clear of the right edge where the board opens.
  for (int i = 0; i < stickers; ++i)
    open.push_back({fmt::format("n{:05}", i), float(20 + 90 * (i % 10)), float(30 + 130 * (i / 10 % 5)), 240, 180,
                    {}, {}, uint32_t(i), {}});
  return open;
}

void quit(Program& p) {
  p.ask("ext Quit");
  if (!p.wait_exit(20s)) {
    ::kill(p.pid, SIGKILL);
    p.wait_exit(5s);
  }
}

// The area once it has stopped changing (the last run's windows gone).
std::vector<unsigned long> settled(const Probe& s, int x, int y, int w, int h) {
  auto last = s.grab(x, y, w, h);
  for (int k = 0; k < 40; ++k) {
    std::this_thread::sleep_for(250ms);
    auto now = s.grab(x, y, w, h);
    if (now == last) return now;
    last = std::move(now);
  }
  return last;
}

// Milliseconds from the process start to a change of the screen area; the program runs on.
std::optional<double> start_until_pixels(Program& p, const Probe& s, int x, int y, int w, int h) {
  auto before = settled(s, x, y, w, h);
  auto t0 = Clock::now();
  p.start();
  return s.until_changed(x, y, w, h, before, t0, 60s);
}

// Idle CPU with 20 stickers open, one start per run, each measured after the start-up settled.
int idle_only(Program& p, const Probe& s, int notes, int idle_secs, int runs) {
  if (!bkl_core::layout::LayoutStore::create(p.vault).save(layout_of(20))) return 1;
  std::vector<double> pct;
  for (int r = 0; r < runs; ++r) {
    start_until_pixels(p, s, 60, 60, 8, 8);
    p.connect();
    std::this_thread::sleep_for(5s);
    std::string perf;
    if (const char* out = std::getenv("BKL_FIGURES_PERF"); out && r + 1 == runs) perf = out;
    double c0 = cpu_seconds(p.pid);
    auto w0 = Clock::now();
    if (!perf.empty()) {
      sh(fmt::format("perf record -g -o {} -p {} -- sleep {}", perf, p.pid, idle_secs));
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(idle_secs));
    }
    double c1 = cpu_seconds(p.pid);
    double secs = std::chrono::duration<double>(Clock::now() - w0).count();
    pct.push_back(100.0 * (c1 - c0) / secs);
    quit(p);
  }
  std::string all;
  for (double v : pct) all += fmt::format("{}{:.2f}", all.empty() ? "" : " ", v);
  fmt::print("idle CPU, 20 stickers, {} notes, over {} s: median {:.2f} % of one core (runs: {}) [{}]\n", notes,
             idle_secs, median(pct), all, load());
  return 0;
}

// The scheduler's run time of the process's main thread alone, in seconds.
double main_thread_seconds(pid_t pid) {
  std::istringstream in(read(fmt::format("/proc/{}/task/{}/schedstat", pid, pid)));
  long long run = 0;
  in >> run;
  return double(run) / 1e9;
}

// A note of `lines` lines of everyday text: tasks, plain lines, numbered items and quotes.
std::string typing_note(const std::string& id, int lines) {
  std::string body;
  for (int i = 0; i < lines; ++i) {
    body += i % 4 == 1 ? fmt::format("- [ ] call the garage about the car, item {}\n", i)
            : i % 4 == 0 ? fmt::format("plain words of a long running note, line {}\n", i)
            : i % 4 == 2 ? fmt::format("{}. ordered step of the weekly plan\n", i % 9 + 1)
                         : fmt::format("> quoted words from the meeting, line {}\n", i);
  }
  return fmt::format("---\nid: {}\npinned: false\n---\nTyping {}\n{}", id, lines, body);
}

// Keys typed at the start of a note's first line, alternately a letter and BackSpace, `gap` apart:
// each key is timed from the key to the first change of the line's pixels right of the caret.
// Main-thread CPU is taken over all the keys and divided by their number.
void typing_one(const std::string& app, const fs::path& dir, const Probe& s, int lines, int runs) {
  const std::string id = fmt::format("t{:05}", lines);
  for (int r = 0; r < runs; ++r) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    Program q(app, dir);
    fs::create_directories(q.vault);
    std::ofstream(q.vault / (id + ".md")) << typing_note(id, lines);
    if (!bkl_core::layout::LayoutStore::create(q.vault)
             .save({{id, 40.0f, 60.0f, 420, 300, {}, {}, 0, {}}}))
      return;
    q.start();
    std::optional<Win> w;
    if (!q.connect() || !eventually([&] { return (w = window(q.dump(), "bkl-sticky-" + id)).has_value(); }, 60s) ||
        !eventually([&] { return q.said("[ntv] ui attach " + id); }, 30s) || q.ask("wait-frames 3") != "ok") {
      fmt::print("typing, {} lines: the sticker did not open\n", lines);
      quit(q);
      continue;
    }
    w = window(q.dump(), "bkl-sticky-" + id);
    sh(fmt::format("xdotool mousemove {} {} click 1", w->x + w->w / 2, w->y + w->h - 36));
    if (!eventually([&] { return q.said("[ntv] edit enter " + id); }, 10s)) {
      fmt::print("typing, {} lines: editing did not start\n", lines);
      quit(q);
      continue;
    }
    sh("xdotool key ctrl+Home");
    q.ask("wait-frames 5");
    if (const char* shot = std::getenv("BKL_FIGURES_SHOT"))
      q.ask(fmt::format("shot bkl-sticky-{} {}/typing-{}.png", id, shot, lines));
    // The first text line, below the title row and the toolbar; the strip right of the caret, so
    // the caret's blink is not taken for the key.
    const int lx = w->x + 30, ly = w->y + 78, lw = std::min(300, w->w - 40), lh = 30;
    for (const int gap : {150, 420}) {
      std::vector<double> ms;
      double cpu = 0;
      int keys = 0;
      if (FILE* typist = ::popen("xdotool - >/dev/null 2>&1", "w")) {
        std::fputs("key shift\n", typist);
        std::fflush(typist);
        std::this_thread::sleep_for(1s);
        // With BKL_FIGURES_PERF=<file>, the long note's quick keys are also recorded by `perf record`.
        std::thread recorder;
        if (const char* out = std::getenv("BKL_FIGURES_PERF"); out && lines > 5 && gap == 150)
          recorder = std::thread([out, pid = q.pid] {
            sh(fmt::format("perf record --call-graph dwarf,32768 -F 1999 -o {} -p {} -- sleep 3", out, pid));
          });
        const double c0 = main_thread_seconds(q.pid);
        for (int k = 0; k < 20; ++k) {
          auto before = s.grab(lx, ly, lw, lh);
          auto t0 = Clock::now();
          std::fputs(k % 2 == 0 ? "key x\n" : "key BackSpace\n", typist);
          std::fflush(typist);
          if (auto m = s.until_changed(lx, ly, lw, lh, before, t0, 3s)) ms.push_back(*m);
          ++keys;
          std::this_thread::sleep_until(t0 + std::chrono::milliseconds(gap));
        }
        cpu = main_thread_seconds(q.pid) - c0;
        if (recorder.joinable()) recorder.join();
        ::pclose(typist);
      }
      figure(fmt::format("typing: key to the line's pixels, {}-line note, keys {} ms apart", lines, gap), ms);
      fmt::print("typing: main-thread CPU per key, {}-line note, keys {} ms apart: {:.1f} ms [{}]\n", lines, gap,
                 keys ? 1000.0 * cpu / keys : -1.0, load());
      std::fflush(stdout);
      std::this_thread::sleep_for(1s);
    }
    quit(q);
  }
}

void typing(const std::string& app, const fs::path& dir, const Probe& s, int runs) {
  // 40 lines fill the sticker as the long note does: the two paint the same window, so what sets
  // them apart is the note's length alone.
  for (int lines : {5, 40, 5000}) typing_one(app, dir, s, lines, runs);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string app = argv[1];
  const int notes = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int idle_secs = argc > 3 ? std::atoi(argv[3]) : 10;
  const int runs = argc > 4 ? std::atoi(argv[4]) : 3;
  const std::string parts = argc > 5 ? argv[5] : "";
  auto want = [&](std::string_view part) {
    if (parts.empty()) return true;
    return ("," + parts + ",").find("," + std::string(part) + ",") != std::string::npos;
  };
  Probe s;
  if (!s.dpy) return 1;
  std::string tmpl = (fs::temp_directory_path() / "bkl-figures-XXXXXX").string();
  fs::path base = ::mkdtemp(tmpl.data());
  Program p(app, base);
  make_vault(p.vault, notes);
  if (argc > 5 && std::string(argv[5]) == "idle") {
    int rc = idle_only(p, s, notes, idle_secs, runs);
    std::error_code ec;
    fs::remove_all(base, ec);
    return rc;
  }
  // The first sticker's middle (stickers start at 20,30, 240 wide).
  const int sx = 60, sy = 60;

  // The first start on a vault another tool wrote: nothing of ours in it yet.
  std::vector<double> first;
  for (int r = 0; r < (want("first") ? runs : 0); ++r) {
    std::error_code ec;
    for (const char* own : {".brisklet", ".git", ".gitignore"}) fs::remove_all(p.vault / own, ec);
    fs::remove_all(base / "config", ec);
    // Nothing of the first start shows on every desktop (the strip may stay unpainted on a
    // bare X server): the end of the first frame, as the test hook answers it, stands for it.
    settled(s, 0, 0, 8, 8);
    auto t0 = Clock::now();
    p.start();
    if (p.connect() && p.ask("wait-frames 1") == "ok")
      first.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    p.ask("wait-frames 2");
    quit(p);
  }
  if (want("first"))
    figure(fmt::format("first start on an existing vault of {} notes, to the end of the first frame", notes), first);

  for (int stickers : {50, 20}) {
    if (!want("start") && stickers == 50) continue;
    if (!bkl_core::layout::LayoutStore::create(p.vault).save(layout_of(stickers))) return 1;
    std::vector<double> ms;
    for (int r = 0; r < (want("start") ? runs : 1); ++r) {
      if (auto m = start_until_pixels(p, s, sx, sy, 8, 8)) ms.push_back(*m);
      p.connect();
      // Let the start-up work settle before quitting, so the next start finds a quiet machine.
      std::this_thread::sleep_for(2s);
      if (stickers == 50 || (want("start") && r + 1 < runs)) quit(p);
    }
    if (want("start")) figure(fmt::format("start to the first sticker's pixels, {} notes, {} stickers", notes, stickers), ms);
  }

  // The program is running with 20 stickers open.
  std::this_thread::sleep_for(3s);
  if (want("memory"))
    fmt::print("resident memory, 20 stickers, {} notes: {:.0f} MiB [{}]\n", notes, rss_kib(p.pid) / 1024.0, load());
  if (want("idle")) {
    double c0 = cpu_seconds(p.pid);
    auto w0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle_secs));
    double c1 = cpu_seconds(p.pid);
    double secs = std::chrono::duration<double>(Clock::now() - w0).count();
    fmt::print("idle CPU, 20 stickers, {} notes, over {:.0f} s: {:.2f} % of one core [{}]\n", notes, secs,
               100.0 * (c1 - c0) / secs, load());
  }

  // The board: from the pointer at the edge to the first pixels of the panel moving.
  // Just inside the screen edge, left of the collapsed strip: where the panel first shows.
  const int bx = s.w - 24, by = s.h / 2 - 100;
  std::vector<double> opens;
  for (int r = 0; r < (want("board") || want("search") ? 5 : 0); ++r) {
    sh(fmt::format("xdotool mousemove {} {}", s.w / 3, s.h - 20));
    std::this_thread::sleep_for(1500ms);
    auto before = settled(s, bx, by, 8, 200);
    auto t0 = Clock::now();
    sh(fmt::format("xdotool mousemove {} {}", s.w - 1, s.h / 2));
    if (auto ms = s.until_changed(bx, by, 8, 200, before, t0, 5s)) opens.push_back(*ms);
  }
  if (want("board")) figure(fmt::format("board: pointer at the edge to the panel's first pixels, {} notes", notes), opens);

  // Search: each key until the rows on screen change. The keys come from one xdotool started
  // beforehand and fed a line a key: starting a process for each key took 80-380 ms on a loaded
  // machine, which is no part of what a user's key costs.
  std::vector<double> keys;
  if (!opens.empty() && want("search")) {
    std::this_thread::sleep_for(800ms);
    const int top = (s.h - 460) / 2;
    sh(fmt::format("xdotool mousemove {} {} click 1", s.w - 340 + 120, top + 59));
    std::this_thread::sleep_for(500ms);
    // The rows below the search field; the caret's blink is outside it.
    const int rx = s.w - 330, ry = top + 150, rw = 300, rh = 250;
    if (FILE* typist = ::popen("xdotool - >/dev/null 2>&1", "w")) {
      // A first harmless key, so the typist is running and connected before the timed keys.
      std::fputs("key shift\n", typist);
      std::fflush(typist);
      std::this_thread::sleep_for(1s);
      // The query typed, each key narrowing the rows, then taken back, each key widening them.
      std::vector<std::string> typed = {"p", "l", "a", "n", "space", "1", "2"};
      for (int k = 0; k < 7; ++k) typed.push_back("BackSpace");
      for (const auto& key : typed) {
        auto before = s.grab(rx, ry, rw, rh);
        auto t0 = Clock::now();
        std::fputs(fmt::format("key {}\n", key).c_str(), typist);
        std::fflush(typist);
        if (auto ms = s.until_changed(rx, ry, rw, rh, before, t0, 3s)) keys.push_back(*ms);
        std::this_thread::sleep_for(300ms);
      }
      ::pclose(typist);
    }
  }
  if (want("search")) figure(fmt::format("search: key to changed rows on screen, {} notes", notes), keys);
  quit(p);

  // A small vault: 5 notes, 1 sticker.
  if (want("small")) {
    fs::path small = base / "small";
    fs::create_directories(small);
    Program q(app, small);
    make_vault(q.vault, 5);
    if (!bkl_core::layout::LayoutStore::create(q.vault).save(layout_of(1))) return 1;
    std::vector<double> ms;
    long rss = 0;
    for (int r = 0; r < runs; ++r) {
      if (auto m = start_until_pixels(q, s, sx, sy, 8, 8)) ms.push_back(*m);
      q.connect();
      std::this_thread::sleep_for(2s);
      rss = rss_kib(q.pid);
      quit(q);
    }
    figure("start to the first sticker's pixels, 5 notes, 1 sticker", ms);
    fmt::print("resident memory, 5 notes, 1 sticker: {:.0f} MiB [{}]\n", rss / 1024.0, load());
  }
  if (want("typing")) typing(app, base / "typing", s, runs);
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
