// Fault runs of the real program on the desktop rig (by hand, not in CI; scripts/fault-runs.sh):
//   kill  <brisklet> [runs] [seed]  kill -9 at random moments while a user types into stickers;
//                                   after each kill every note file must parse and keep the text
//                                   typed before a pause.
//   vault <brisklet> [rounds]       the vault folder moved away and back, a note file made
//                                   immutable, a full disk: the program runs on, says what failed
//                                   and writes the text once it can again.
// Prints one line per finding and a summary; exits 1 when a run showed a fault.
#include <fmt/core.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "../e2e/program.hpp"
#include "bkl_core/layout.hpp"
#include "bkl_core/md.hpp"

namespace {

using namespace bkl_e2e;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The editor flushes a change once typing has paused this long.
constexpr milliseconds TYPING_PAUSE{400};
// Key delivery, the frame that drains it and the write itself on a loaded machine.
constexpr milliseconds WRITE_GRACE{600};

int sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

int64_t ms_since(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<milliseconds>(b - a).count();
}

bool said(const Program& p, std::string_view line) { return read(p.err).find(line) != std::string::npos; }

// A note file as the program's own strict reader sees it.
struct Read {
  bool ok{false};
  std::string why{};
  bkl_core::model::Note note{};
};

Read read_note(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {false, "missing", {}};
  auto r = bkl_core::md::parse_md(read(file));
  if (!r) return {false, "does not parse: " + r.error().text, {}};
  return {true, "", *r};
}

bool holds(const bkl_core::model::Note& n, const std::string& word) {
  return n.title.find(word) != std::string::npos || n.body.find(word) != std::string::npos;
}

void write_note(const fs::path& file, const std::string& id, const std::string& title) {
  std::ofstream(file) << fmt::format("---\nid: {}\npinned: false\n---\n{}\nseed line of {}\n", id, title, id);
}

// Starts the program and waits until the sticker of `id` has its editor; none on failure.
std::optional<Win> start_and_attach(Program& p, const std::string& id, std::chrono::seconds within) {
  // A killed run leaves its socket behind: connecting to it would be refused.
  std::error_code ec;
  fs::remove(p.socket, ec);
  p.start({"BKL_SHEET=float"});
  if (!p.connect()) return std::nullopt;
  std::optional<Win> w;
  if (!eventually([&] { return (w = window(p.dump(), "bkl-sticky-" + id)).has_value(); }, within))
    return std::nullopt;
  if (!eventually([&] { return said(p, "[ntv] ui attach " + id); }, within)) return std::nullopt;
  p.ask("wait-frames 3");
  if (auto again = window(p.dump(), "bkl-sticky-" + id)) w = again;
  return w;
}

// Clicks into the sticker's text and puts the caret at its end; false when editing did not start.
bool enter_editing(const Program& p, const std::string& id, const Win& w) {
  const int cx = w.x + w.w / 2, cy = w.y + w.h - 36;
  sh(fmt::format("xdotool mousemove {} {} click 1", cx, cy));
  if (!eventually([&] { return said(p, "[ntv] edit enter " + id); }, 10s)) return false;
  sh("xdotool key --delay 30 ctrl+End");
  return true;
}

// --- kill -9 while typing -----------------------------------------------------------------------

struct Burst {
  std::string id;
  std::vector<std::string> words;
  Clock::time_point start, end;
};

struct KillTotals {
  int runs{0}, during_startup{0}, during_typing{0}, not_attached{0};
  int files_checked{0}, unparsable{0}, missing{0}, stray_files{0}, tmp_left{0};
  int words_typed{0}, words_required{0}, words_lost{0}, words_kept_unrequired{0}, words_dropped_unrequired{0};
  int old_words_lost{0};
};

int kill_runs(const std::string& prog, int runs, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::string tmpl = (fs::temp_directory_path() / "bkl-faults-kill-XXXXXX").string();
  fs::path base = ::mkdtemp(tmpl.data());
  const fs::path vault = base / "vault";
  fs::create_directories(vault / "Work");
  const std::vector<std::string> ids = {"k0", "k1", "k2", "k3"};
  std::map<std::string, fs::path> files;
  std::vector<bkl_core::layout::StickyLayout> open;
  for (size_t i = 0; i < ids.size(); ++i) {
    files[ids[i]] = vault / (i % 2 ? "Work" : "") / (ids[i] + ".md");
    write_note(files[ids[i]], ids[i], "Kill run " + ids[i]);
    // One row, side by side: a sticker grows with its text and must never cover another.
    open.push_back({ids[i], float(10 + 320 * i), 40, 300, 240, {}, {}, uint32_t(i), {}});
  }
  if (!bkl_core::layout::LayoutStore::create(vault).save(open)) return 2;
  // Every word ever seen on disk, by note: none may disappear later.
  std::map<std::string, std::set<std::string>> on_disk;
  KillTotals t;
  bool fault = false;
  auto finding = [&](int run, const std::string& what) {
    fault = true;
    fmt::print("run {}: FAULT {}\n", run, what);
    std::fflush(stdout);
  };

  for (int run = 1; run <= runs; ++run) {
    ++t.runs;
    Program p(prog, base);
    const bool startup_kill = pick(0, 9) == 0;
    std::vector<Burst> bursts;
    Clock::time_point killed_at{};
    if (startup_kill) {
      ++t.during_startup;
      p.start({"BKL_SHEET=float"});
      std::this_thread::sleep_for(milliseconds(pick(0, 2500)));
      killed_at = Clock::now();
      if (p.pid > 0) ::kill(p.pid, SIGKILL);
    } else {
      ++t.during_typing;
      std::string id = ids[size_t(pick(0, int(ids.size()) - 1))];
      auto w = start_and_attach(p, id, 60s);
      if (!w || !enter_editing(p, id, *w)) {
        ++t.not_attached;
        fmt::print("run {}: sticker {} did not take the keyboard (no typing this run)\n", run, id);
        fmt::print("{}\n", read(p.err).substr(0, 2000));
        w.reset();  // typed text would go nowhere: the kill alone is tried
      }
      const int kill_after = pick(200, 6000);
      std::atomic<bool> dead{false};
      const pid_t pid = p.pid;
      auto typing_start = Clock::now();
      std::thread killer([&] {
        std::this_thread::sleep_until(typing_start + milliseconds(kill_after));
        killed_at = Clock::now();
        ::kill(pid, SIGKILL);
        dead = true;
      });
      int n = 0;
      while (w && !dead) {
        // Now and then the user moves on to another sticker.
        if (pick(0, 5) == 0) {
          std::string other = ids[size_t(pick(0, int(ids.size()) - 1))];
          if (other != id) {
            auto ow = window(p.dump(), "bkl-sticky-" + other);
            if (!ow || dead) break;
            // The log may already hold an earlier entry of this sticker; wait for a new one.
            std::string before = read(p.err);
            const int cx = ow->x + ow->w / 2, cy = ow->y + ow->h - 36;
            sh(fmt::format("xdotool mousemove {} {} click 1", cx, cy));
            size_t seen = before.size();
            if (!eventually(
                    [&] { return read(p.err).find("[ntv] edit enter " + other, seen) != std::string::npos || dead; },
                    5s) ||
                dead)
              break;
            sh("xdotool key --delay 30 ctrl+End");
            id = other;
          }
        }
        Burst b{id, {}, Clock::now(), {}};
        const int words = pick(1, 3);
        std::string text;
        for (int k = 0; k < words; ++k) {
          b.words.push_back(fmt::format("r{}w{}q", run, n++));
          text += " " + b.words.back();
        }
        sh(fmt::format("xdotool type --delay {} '{}'", pick(15, 60), text));
        b.end = Clock::now();
        bursts.push_back(std::move(b));
        std::this_thread::sleep_for(milliseconds(pick(50, 1500)));
      }
      killer.join();
    }
    p.wait_exit(10s);

    // The words that must be on disk: those followed, in their note, by a pause long enough
    // for the flush and the write before the next keystroke into that note or the kill.
    std::map<std::string, std::vector<std::pair<std::string, bool>>> typed;  // id -> (word, required)
    for (size_t i = 0; i < bursts.size(); ++i) {
      bool required = false;
      Clock::time_point last_end = bursts[i].end;
      for (size_t j = i; j < bursts.size() && !required; ++j) {
        if (bursts[j].id != bursts[i].id) continue;
        last_end = bursts[j].end;
        Clock::time_point next = killed_at;
        for (size_t k = j + 1; k < bursts.size(); ++k) {
          if (bursts[k].id == bursts[i].id) {
            next = bursts[k].start;
            break;
          }
        }
        if (next - last_end >= TYPING_PAUSE + WRITE_GRACE) required = true;
      }
      for (const auto& word : bursts[i].words) typed[bursts[i].id].emplace_back(word, required);
    }

    // Every file parses, keeps its id and every word it held before, and the words required now.
    for (const auto& id : ids) {
      ++t.files_checked;
      Read r = read_note(files[id]);
      if (!r.ok) {
        (r.why == "missing" ? t.missing : t.unparsable)++;
        finding(run, fmt::format("{}: {}", files[id].string(), r.why));
        continue;
      }
      if (r.note.id != id) finding(run, fmt::format("{}: id became {}", id, r.note.id));
      for (const auto& word : on_disk[id]) {
        if (!holds(r.note, word)) {
          ++t.old_words_lost;
          finding(run, fmt::format("{}: lost \"{}\", on disk after an earlier run", id, word));
        }
      }
      for (const auto& [word, required] : typed[id]) {
        ++t.words_typed;
        const bool kept = holds(r.note, word);
        if (required) {
          ++t.words_required;
          if (!kept) {
            ++t.words_lost;
            finding(run, fmt::format("{}: lost \"{}\", typed before a pause", id, word));
          }
        } else {
          (kept ? t.words_kept_unrequired : t.words_dropped_unrequired)++;
        }
      }
      // Words seen on disk now must stay there from here on.
      std::set<std::string> now;
      for (const auto& w : on_disk[id]) now.insert(w);
      for (const auto& [word, required] : typed[id]) {
        if (holds(r.note, word)) now.insert(word);
      }
      on_disk[id] = std::move(now);
    }
    std::set<fs::path> expected;
    for (const auto& [id, f] : files) expected.insert(f);
    for (const auto& e : fs::recursive_directory_iterator(vault)) {
      const auto rel = e.path().lexically_relative(vault).string();
      if (rel.starts_with(".")) continue;
      if (e.path().filename().string().ends_with(".tmp")) {
        ++t.tmp_left;
        continue;
      }
      if (e.is_regular_file() && e.path().extension() == ".md" && !expected.contains(e.path())) {
        ++t.stray_files;
        Read r = read_note(e.path());
        finding(run, fmt::format("stray note file {} ({})", rel, r.ok ? "parses" : r.why));
      }
    }
    if (run % 10 == 0 || run == runs) {
      fmt::print("after {} runs: {} faults so far\n", run, t.unparsable + t.missing + t.words_lost + t.old_words_lost);
      std::fflush(stdout);
    }
  }

  fmt::print(
      "kill -9 runs: {} ({} during start-up, {} while typing; {} where the sticker did not take the keyboard)\n"
      "note files checked: {}; unparsable: {}; missing: {}; stray note files: {}; temporary files left: {}\n"
      "words typed: {}; required (followed by a pause of {} ms + {} ms): {}; lost: {}\n"
      "words typed without a pause before the kill: kept {}, not yet written {}\n"
      "words on disk after an earlier run and lost later: {}\n",
      t.runs, t.during_startup, t.during_typing, t.not_attached, t.files_checked, t.unparsable, t.missing,
      t.stray_files, t.tmp_left, t.words_typed, TYPING_PAUSE.count(), WRITE_GRACE.count(), t.words_required,
      t.words_lost, t.words_kept_unrequired, t.words_dropped_unrequired, t.old_words_lost);
  if (!fault) {
    std::error_code ec;
    fs::remove_all(base, ec);
  } else {
    fmt::print("vault kept for inspection: {}\n", vault.string());
  }
  return fault ? 1 : 0;
}

// --- vault faults -------------------------------------------------------------------------------

struct Outcome {
  bool running{false};
  std::string said{};  // what the program said about the failure
  bool written{false};
  int64_t written_after_ms{-1};
};

bool alive(Program& p) { return p.pid > 0 && ::kill(p.pid, 0) == 0 && p.ask("dump").starts_with("ok "); }

// The failure as the program shows and logs it: the toast, the vault banner, the log line.
std::string failure_said(Program& p, size_t log_from) {
  json d = p.dump();
  std::string out;
  if (d.contains("toast") && !d["toast"].is_null()) out += "toast \"" + d["toast"].get<std::string>() + "\"; ";
  if (d.contains("vault_lost") && !d["vault_lost"].is_null())
    out += "banner \"" + d["vault_lost"].get<std::string>() + "\"; ";
  std::string log = read(p.err);
  if (log.size() > log_from) {
    std::istringstream in(log.substr(log_from));
    for (std::string line; std::getline(in, line);) {
      if (line.find("failed") != std::string::npos || line.find("lost") != std::string::npos) {
        out += "log \"" + line + "\"; ";
        break;
      }
    }
  }
  return out;
}

// One fault: `break_it` before typing, `mend_it` after the program had time to say so; the
// typed word must reach the file once mended, without further typing.
Outcome one_fault(const std::string& prog, const std::string& name, const std::function<void(Program&)>& prepare,
                  const std::function<bool(Program&)>& break_it, const std::function<bool(Program&)>& mend_it,
                  std::chrono::seconds mend_within) {
  std::string tmpl = (fs::temp_directory_path() / ("bkl-faults-" + name + "-XXXXXX")).string();
  fs::path base = ::mkdtemp(tmpl.data());
  Program p(prog, base);
  fs::create_directories(p.vault);
  prepare(p);
  write_note(p.vault / "f1.md", "f1", "Fault " + name);
  if (!bkl_core::layout::LayoutStore::create(p.vault).save({{"f1", 60, 80, 300, 240, {}, {}, 0, {}}})) return {};
  Outcome o;
  auto w = start_and_attach(p, "f1", 60s);
  if (!w || !enter_editing(p, "f1", *w)) {
    fmt::print("{}: the sticker did not take the keyboard\n{}\n", name, read(p.err));
    return o;
  }
  sh("xdotool type --delay 30 ' before'");
  if (!eventually([&] { return read(p.vault / "f1.md").find("before") != std::string::npos; }, 10s)) {
    fmt::print("{}: the first word was never written\n", name);
    return o;
  }
  const size_t log_from = read(p.err).size();
  if (!break_it(p)) {
    fmt::print("{}: could not set the fault up here\n", name);
    return o;
  }
  sh("xdotool type --delay 30 ' during'");
  // Time to fail, retry and say so.
  eventually([&] { return !failure_said(p, log_from).empty(); }, 15s);
  std::this_thread::sleep_for(2s);
  o.said = failure_said(p, log_from);
  o.running = alive(p);
  if (!mend_it(p)) {
    std::string found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(p.vault, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
      found += " " + it->path().lexically_relative(p.vault).string();
    fmt::print("{}: could not mend the fault; the vault holds:{}\nthe log since the fault:\n{}\n", name, found,
               read(p.err).substr(log_from));
    return o;
  }
  auto mended = Clock::now();
  o.written = eventually(
      [&] {
        Read r = read_note(p.vault / "f1.md");
        return r.ok && holds(r.note, "during") && holds(r.note, "before");
      },
      mend_within);
  o.written_after_ms = o.written ? ms_since(mended, Clock::now()) : -1;
  if (!o.written) {
    fmt::print("{}: the note file now:\n{}\n{}: the log since the fault:\n{}\n", name, read(p.vault / "f1.md"), name,
               read(p.err).substr(log_from));
  }
  o.running = o.running && alive(p);
  p.ask("ext Quit");
  p.wait_exit(20s);
  ::umount2(p.vault.c_str(), MNT_DETACH);
  std::error_code ec;
  fs::remove_all(base, ec);
  return o;
}

int vault_runs(const std::string& prog, int rounds) {
  bool fault = false;
  std::map<std::string, std::pair<int, int>> tally;  // name -> (ok, tried)
  auto report = [&](const std::string& name, const std::string& how, const Outcome& o) {
    const bool ok = o.running && !o.said.empty() && o.written;
    fault = fault || !ok;
    tally[name].first += ok;
    tally[name].second += 1;
    fmt::print("{} ({}): {}\n  kept running: {}\n  said: {}\n  wrote the text once it could: {}{}\n", name, how,
               ok ? "ok" : "FAULT", o.running ? "yes" : "NO", o.said.empty() ? "NOTHING" : o.said,
               o.written ? "yes" : "NO", o.written ? fmt::format(" (after {} ms)", o.written_after_ms) : "");
    std::fflush(stdout);
  };

  for (int round = 1; round <= rounds; ++round) {
    fmt::print("round {}\n", round);
    // The vault folder moved away (as an unplugged disk) and put back.
    fs::path away;
    auto gone = one_fault(
        prog, "gone", [](Program&) {},
        [&](Program& p) {
          away = p.vault.string() + ".away";
          std::error_code ec;
          fs::rename(p.vault, away, ec);
          return !ec;
        },
        [&](Program& p) {
          std::error_code ec;
          fs::rename(away, p.vault, ec);
          return !ec;
        },
        60s);
    report("vault folder removed and put back", "renamed away while running, renamed back", gone);

    // A note file made read-only: root ignores permission bits, the immutable attribute holds.
    auto immutable = one_fault(
        prog, "immutable", [](Program&) {},
        [](Program& p) { return sh("chattr +i '" + (p.vault / "f1.md").string() + "'") == 0; },
        [](Program& p) { return sh("chattr -i '" + (p.vault / "f1.md").string() + "'") == 0; }, 60s);
    report("note file read-only", "chattr +i on the note file, then chattr -i", immutable);

    // A full disk: the vault on a small tmpfs, filled up by another file, then freed.
    auto full = one_fault(
        prog, "full",
        [](Program& p) {
          fs::create_directories(p.vault);
          if (::mount("tmpfs", p.vault.c_str(), "tmpfs", 0, "size=2m") != 0)
            fmt::print("full disk: tmpfs mount failed: {}\n", std::strerror(errno));
        },
        [](Program& p) {
          sh("dd if=/dev/zero of='" + (p.vault / "filler.bin").string() + "' bs=4k");
          struct statvfs st {};
          return ::statvfs(p.vault.c_str(), &st) == 0 && st.f_bavail == 0;
        },
        [](Program& p) {
          std::error_code ec;
          return fs::remove(p.vault / "filler.bin", ec);
        },
        60s);
    report("full disk", "vault on a 2 MiB tmpfs filled by another file, then the file removed", full);
  }
  for (const auto& [name, t] : tally) fmt::print("{}: {} of {} rounds ok\n", name, t.first, t.second);
  return fault ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr, "usage: {} kill <brisklet> [runs] [seed] | vault <brisklet> [rounds]\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1], prog = argv[2];
  // xdotool must reach the rig's display.
  if (!std::getenv("DISPLAY")) {
    fmt::print(stderr, "no DISPLAY: run under scripts/desktop-rig.sh\n");
    return 2;
  }
  if (mode == "kill") {
    int runs = argc > 3 ? std::atoi(argv[3]) : 200;
    unsigned seed = argc > 4 ? unsigned(std::strtoul(argv[4], nullptr, 10)) : std::random_device{}();
    fmt::print("kill runs: {} runs, seed {}\n", runs, seed);
    return kill_runs(prog, runs, seed);
  }
  if (mode == "vault") return vault_runs(prog, argc > 3 ? std::atoi(argv[3]) : 1);
  return 2;
}
