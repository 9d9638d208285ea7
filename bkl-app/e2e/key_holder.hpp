#pragma once
// Another program holding the keyboard (bkl_key_holder): started before the program under test,
// so that our windows get keys only by taking the focus themselves, as they must from any program
// the user was typing into. What reached it is read back to check that nothing typed for our
// windows landed there.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program.hpp"

namespace bkl_e2e {

struct KeyHolder {
  static constexpr const char* TITLE = "bkl-test-keyholder";
  fs::path record;
  // The X display it opens its window on; empty for the test's own.
  std::string display;
  pid_t pid{-1};

  explicit KeyHolder(fs::path rec, std::string on_display = {})
      : record(std::move(rec)), display(std::move(on_display)) {}
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  ~KeyHolder() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Starts it and waits until it holds the keyboard focus.
  bool start() {
    std::string prog = BKL_KEY_HOLDER, rec = record.string();
    char* argv[] = {prog.data(), rec.data(), nullptr};
    std::vector<std::string> env =
        bkl_test::child_environment(display.empty() ? std::vector<std::string>{} : std::vector<std::string>{"DISPLAY=" + display});
    std::vector<char*> envp = bkl_test::env_pointers(env);
    if (::posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid = -1;
    if (pid <= 0) return false;
    fs::path ready = record;
    ready += ".ready";
    return eventually([&] { return fs::exists(ready) && focused_title(display) == TITLE; }, std::chrono::seconds(10));
  }

  // The non-modifier keys that reached it, as keysym names.
  std::vector<std::string> keys() const { return lines_of(record); }

  // The focus events it got since it first held the keyboard, one a line ("out grab").
  std::vector<std::string> focus_events() const {
    fs::path f = record;
    f += ".focus";
    return lines_of(f);
  }

  // The finished lines of a file it writes.
  static std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> out;
    std::string line;
    for (char c : read(file)) {
      if (c == '\n') {
        out.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return out;
  }

  // The title of the window that holds the keyboard focus now, on the given display or the test's own.
  static std::string focused_title(const std::string& on_display = {}) {
    const std::string env = on_display.empty() ? "" : "DISPLAY=" + on_display + " ";
    return output_of(env + "timeout 10 xdotool getwindowfocus getwindowname 2>/dev/null");
  }
};

// The centre of the other program's window on the screen, where a user clicks to type there again.
inline std::pair<int, int> holder_centre() {
  const std::string out = output_of(std::string("timeout 30 xdotool search --name '^") + KeyHolder::TITLE +
                                    "$' getwindowgeometry --shell 2>/dev/null");
  auto field = [&](const char* name) {
    const auto at = out.find(name);
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + std::strlen(name));
  };
  return {field("X=") + field("WIDTH=") / 2, field("Y=") + field("HEIGHT=") / 2};
}

// The keys as one line for a failure message.
inline std::string joined(const std::vector<std::string>& keys) {
  std::string s;
  for (const auto& k : keys) s += (s.empty() ? "" : " ") + k;
  return s;
}

}  // namespace bkl_e2e
