#pragma once
// One run of the brisklet program for the end-to-end tests and the figures tool: its own vault,
// configuration root and control socket, spawned and driven through the test hook.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The test programs name the program under test; the figures tool shares the rest without GoogleTest.
#ifdef BKL_BRISKLET
#include <gtest/gtest.h>
#endif

#include "bkl_test/child_env.hpp"

namespace bkl_e2e {


namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

inline std::string read(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

// The text's last `n` lines: the end of a program's trace, for reading a failure a busy machine
// made once in many runs.
inline std::string last_lines(const std::string& text, size_t n) {
  size_t at = text.size();
  if (at > 0 && text[at - 1] == '\n') --at;  // the line feed that ends the last line
  for (size_t i = 0; i < n; ++i) {
    const size_t feed = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    if (feed == std::string::npos) return text;
    at = feed;
  }
  return text.substr(at + 1);
}

// What a shell command prints, with the trailing newlines and blanks cut.
inline std::string output_of(const std::string& cmd) {
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// xdotool with its output thrown away; its exit status.
inline int xdotool(const std::string& args) {
  return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
}

// Waits for the predicate. The bound a test gives is what a quiet machine needs; on a busy one
// (two shared cores, sanitizers) everything is slower, so it is a hang guard three times as long.
// A wait that succeeds returns as soon as it does.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds within) {
  auto end = std::chrono::steady_clock::now() + 3 * within;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

inline size_t md_files(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".md";
  return n;
}

// Copies a folder tree the way a backup or restore tool copies a folder a program is writing
// in: an entry that vanished between the listing and the copy (a temporary file the program
// renamed over its note) is skipped; any other failure still throws.
inline void copy_live_tree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  if (ec == std::errc::no_such_file_or_directory) return;
  if (ec) throw fs::filesystem_error("cannot list", from, ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw fs::filesystem_error("cannot list", from, ec);
    const fs::path target = to / it->path().filename();
    const auto type = it->symlink_status(ec).type();
    if (ec == std::errc::no_such_file_or_directory) continue;
    if (ec) throw fs::filesystem_error("cannot stat", it->path(), ec);
    if (type == fs::file_type::directory) {
      copy_live_tree(it->path(), target);
      continue;
    }
    fs::copy(it->path(), target, fs::copy_options::copy_symlinks, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("cannot copy", it->path(), target, ec);
  }
}

struct Win {
  int x{0}, y{0}, w{0}, h{0};
};

// The window of that title with its place on screen, once the program knows it.
inline std::optional<Win> window(const json& d, std::string_view title) {
  for (const auto& w : d.value("windows", json::array())) {
    if (w.value("title", "") == title && w.contains("x")) {
      return Win{int(w["x"].get<double>()), int(w["y"].get<double>()), int(w["w"].get<double>()),
                 int(w["h"].get<double>())};
    }
  }
  return std::nullopt;
}

// One run of the program with its own vault, configuration root and control socket.
struct Program {
  fs::path dir;
  fs::path vault;
  fs::path socket;
  fs::path err;
  pid_t pid{-1};
  int fd{-1};
  std::string buf;

  std::string program{};
  // A program that runs this one (a tracer): its arguments, the program and the vault follow.
  std::vector<std::string> wrapper{};

  Program(std::string prog, fs::path base) : dir(std::move(base)), program(std::move(prog)) {
    vault = dir / "vault";
    socket = dir / "ctl.sock";
    err = dir / "stderr.txt";
  }
  ~Program() {
    if (fd >= 0) ::close(fd);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Whether the program has written this text to its standard error.
  bool said(std::string_view line) const { return read(err).find(line) != std::string::npos; }

  // The program's environment: this run's home, configuration root and control socket, none of
  // the developer's BKL_ switches, and the extra entries, which replace or add variables.
  std::vector<std::string> environment(const std::vector<std::string>& extra_env, bool with_display = true) const {
    std::vector<std::string> env = {
        "HOME=" + dir.string(), "BKL_CONFIG_DIR=" + (dir / "config").string(), "BKL_TEST_CONTROL=" + socket.string(),
        // The update check must never reach the network: nothing listens on port 9 here.
        "BKL_UPDATE_URL=http://127.0.0.1:9/latest.json",
        // The tests follow the editor through its developer traces.
        "BKL_LOG=debug"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return bkl_test::child_environment(env, [&](std::string_view v) {
      return v.starts_with("BKL_") || v.starts_with("HOME=") || (!with_display && v.starts_with("DISPLAY="));
    });
  }

  // Starts the program; extra environment entries replace or add variables.
  void start(std::vector<std::string> extra_env = {}, bool with_display = true) {
    std::vector<std::string> env = environment(extra_env, with_display);
    std::vector<char*> envp = bkl_test::env_pointers(env);
    std::vector<std::string> args = wrapper;
    args.push_back(program);
    args.push_back(vault.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }

  // The start most tests take: a vault holding these notes (file name, text), every note floated
  // as a sticker at start, and the program's socket reached.
  bool start_floated(const std::vector<std::pair<std::string, std::string>>& notes,
                     std::vector<std::string> extra_env = {}) {
    fs::create_directories(vault);
    for (const auto& [name, text] : notes) std::ofstream(vault / name) << text;
    extra_env.push_back("BKL_SHEET=float");
    start(std::move(extra_env));
    return connect();
  }

  // Waits for the program's socket. A run started again on the same folder finds the last run's
  // socket file until the program replaces it, so a refused connection is tried again.
  bool connect() {
    if (fd >= 0) ::close(fd);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    return eventually(
        [&] {
          fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
          if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
          ::close(fd);
          fd = -1;
          return false;
        },
        60s);
  }

  std::string ask(const std::string& line) {
    std::string out = line + "\n";
    // A program that has gone (its display lost) makes the write fail rather than end the test
    // with SIGPIPE, so that the failure is told.
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) return "err write";
    for (;;) {
      if (auto nl = buf.find('\n'); nl != std::string::npos) {
        std::string reply = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        return reply;
      }
      char chunk[4096];
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return "err closed";
      buf.append(chunk, size_t(n));
    }
  }

  // Waits until the window has drawn what the pointer's arrival brought (a row's buttons, a hover
  // shade, an animation): the program has run frames since the pointer moved, and two shots a
  // few frames apart are the same. The buttons a click aims at are then on screen.
  bool settled(const std::string& title, std::chrono::milliseconds within = 10s) {
    if (ask("wait-frames 3") != "ok") return false;
    const fs::path png = dir / "settle.png";
    std::string last;
    return eventually(
        [&] {
          if (!ask("shot " + title + " " + png.string()).starts_with("ok")) return false;
          std::string now = read(png);
          const bool same = !now.empty() && now == last;
          last = std::move(now);
          if (!same) ask("wait-frames 2");
          return same;
        },
        within);
  }

  json dump() {
    std::string r = ask("dump");
    if (!r.starts_with("ok ")) return json::object();
    return json::parse(r.substr(3));
  }

  // The exit status once the program ended within the time; none otherwise.
  std::optional<int> wait_exit(std::chrono::milliseconds within) {
    auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
};

// Where the sticker of `id` stands once the stickers have come to rest: its window where the
// program keeps the sticker, and no sticker springing in or out. A sticker the user opens springs
// in from a few points towards the pointer, so the place its window first has is not where the
// user finds it a moment later; and a sticker ending its spring-in comes to the front again, over
// one opened meanwhile. A click aimed before then lands beside its target or on another sticker,
// depending on where the pointer happened to be and how fast the machine is.
inline std::optional<Win> sticker_at_rest(Program& p, const std::string& id, std::chrono::milliseconds within = 20s) {
  const std::string title = "bkl-sticky-" + id;
  std::optional<Win> w;
  const bool rests = eventually(
      [&] {
        const json d = p.dump();
        if (!(w = window(d, title)) || !d.value("in_motion", json::array()).empty()) return false;
        for (const auto& f : d.value("frames", json::array())) {
          if (f.value("id", "") != id) continue;
          return std::abs(w->x - f["x"].get<double>()) < 1 && std::abs(w->y - f["y"].get<double>()) < 1;
        }
        return false;
      },
      within);
  return rests ? w : std::nullopt;
}

#ifdef BKL_BRISKLET
// Waits for the sticker of `id` with its editor and at rest, clicks into its text and waits until
// editing starts. The point clicked, for clicking there again; none (with the failure said) otherwise.
inline std::optional<std::pair<int, int>> click_into_text(Program& p, const std::string& id) {
  json d;
  const std::string title = "bkl-sticky-" + id;
  if (!eventually([&] { return window(d = p.dump(), title).has_value(); }, 60s)) {
    ADD_FAILURE() << "no window " << title << ": " << d.dump();
    return std::nullopt;
  }
  if (!eventually([&] { return p.said("[ntv] ui attach " + id); }, 20s) || p.ask("wait-frames 3") != "ok") {
    ADD_FAILURE() << "no editor on " << id << ": " << read(p.err);
    return std::nullopt;
  }
  auto w = sticker_at_rest(p, id);
  if (!w) {
    ADD_FAILURE() << title << " never came to rest where the program keeps it: " << p.dump().dump();
    return std::nullopt;
  }
  const std::pair<int, int> at{w->x + w->w / 2, w->y + w->h - 28 - 8};
  if (xdotool("mousemove " + std::to_string(at.first) + " " + std::to_string(at.second) + " click 1") != 0 ||
      !eventually([&] { return p.said("[ntv] edit enter " + id); }, 10s)) {
    ADD_FAILURE() << "no editing in " << id << ": " << read(p.err);
    return std::nullopt;
  }
  return at;
}

// A fresh folder for each test, under the temporary folder and named after its suite; kept when
// the test failed, or when BKL_E2E_KEEP is set, so its screenshots and logs can be looked at.
class BaseFolder : public ::testing::Test {
 protected:
  fs::path base;
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "bkl-e2e-" + std::string(info->test_suite_name()) + "-XXXXXX";
    std::string tmpl = (fs::temp_directory_path() / name).string();
    base = ::mkdtemp(tmpl.data());
  }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure() && !std::getenv("BKL_E2E_KEEP")) fs::remove_all(base, ec);
  }
};
#endif

}  // namespace bkl_e2e
