#pragma once
// What the desktop tests share (header only, target `bkl_test_desktop`): a program under test
// with its output collected line by line, windows found by title on the X server, screenshots
// of the root window and their colours, and xdotool commands bounded in time.
// Include gtest first: X11's macros (None, Bool) would break its headers.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bkl_test/child_env.hpp"

namespace bkl_test::desktop {

// A program under test. Its standard output (and, when asked, its standard error) is read line
// by line into `lines`.
struct Program {
  pid_t pid{-1};
  int out_fd{-1};
  std::thread reader;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> lines;

  // Starts the program with its arguments; `env` entries ("NAME=value") replace or add to this
  // process's environment.
  bool start(const std::string& program, const std::vector<std::string>& args = {},
             const std::vector<std::string>& env = {}, bool with_stderr = false) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    if (with_stderr) posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = child_environment(env);
    std::vector<char*> envp = env_pointers(env_s);
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      return false;
    }
    out_fd = fds[0];
    reader = std::thread([this] {
      std::string buf;
      char chunk[512];
      ssize_t n;
      while ((n = read(out_fd, chunk, sizeof chunk)) > 0) {
        buf.append(chunk, size_t(n));
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
          std::lock_guard lock(mutex);
          lines.push_back(buf.substr(0, nl));
          buf.erase(0, nl + 1);
          cv.notify_all();
        }
      }
    });
    return true;
  }

  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
      pid = -1;
    }
    if (reader.joinable()) reader.join();
    if (out_fd >= 0) close(out_fd);
    out_fd = -1;
  }

  // The first line starting with the prefix, waiting for it.
  std::optional<std::string> wait_for(const std::string& prefix, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex);
    std::optional<std::string> found;
    cv.wait_for(lock, timeout, [&] {
      for (const auto& l : lines) {
        if (l.rfind(prefix, 0) == 0) {
          found = l;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  bool saw(const std::string& prefix) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  bool saw_text(const std::string& part) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // How many lines start with the prefix.
  int count(const std::string& prefix) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  // The last line with this prefix.
  std::optional<std::string> latest(const std::string& prefix) {
    std::lock_guard lock(mutex);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (it->rfind(prefix, 0) == 0) return *it;
    }
    return std::nullopt;
  }
};

struct Geometry {
  Window win{0};
  int x{0}, y{0}, w{0}, h{0};
  bool viewable{false};
};

inline Window find_by_title(Display* dpy, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(dpy, w, &name) && name) {
    bool match = title == name;
    XFree(name);
    if (match) return w;
  }
  Window root_ret, parent;
  Window* kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root_ret, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_by_title(dpy, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

inline std::optional<Geometry> geometry(Display* dpy, const std::string& title) {
  Window w = find_by_title(dpy, DefaultRootWindow(dpy), title);
  if (!w) return std::nullopt;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return std::nullopt;
  Window child;
  Geometry g;
  g.win = w;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &g.x, &g.y, &child);
  g.w = a.width;
  g.h = a.height;
  g.viewable = a.map_state == IsViewable;
  return g;
}

struct Rgb {
  int r{0}, g{0}, b{0};
};

struct Screenshot {
  int w{0}, h{0};
  std::vector<unsigned char> rgb;
  Rgb at(int x, int y) const {
    size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

inline Screenshot screenshot(Display* dpy) {
  XWindowAttributes a;
  XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &a);
  Screenshot s;
  s.w = a.width;
  s.h = a.height;
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, unsigned(s.w), unsigned(s.h), AllPlanes, ZPixmap);
  s.rgb.resize(size_t(s.w) * size_t(s.h) * 3);
  for (int y = 0; y < s.h; ++y) {
    for (int x = 0; x < s.w; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      size_t i = (size_t(y) * size_t(s.w) + size_t(x)) * 3;
      s.rgb[i] = (p >> 16) & 0xFF;
      s.rgb[i + 1] = (p >> 8) & 0xFF;
      s.rgb[i + 2] = p & 0xFF;
    }
  }
  XDestroyImage(img);
  return s;
}

inline bool near(Rgb a, Rgb b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

inline std::string to_string(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

// The screen once it shows what the test waits for (the compositor and the program draw in their
// own time), or the last look when the hang guard runs out, for the test's own checks to report.
template <class Pred>
Screenshot screenshot_when(Display* dpy, Pred shows, std::chrono::seconds guard = std::chrono::seconds(30)) {
  auto until = std::chrono::steady_clock::now() + guard;
  Screenshot s = screenshot(dpy);
  while (!shows(s) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s = screenshot(dpy);
  }
  return s;
}

// xdotool waits for the server in places (--sync): bound it so a stuck desktop fails the test.
inline int sh(const std::string& cmd) { return std::system(("timeout 30 " + cmd).c_str()); }

// The widget rectangle a program reported: "<prefix>x0 y0 x1 y1".
inline std::optional<std::array<int, 4>> reported_rect(Program& p, const std::string& prefix, std::chrono::seconds timeout) {
  auto line = p.wait_for(prefix, timeout);
  if (!line) return std::nullopt;
  std::istringstream in(line->substr(prefix.size()));
  std::array<int, 4> r{};
  in >> r[0] >> r[1] >> r[2] >> r[3];
  return r;
}

}  // namespace bkl_test::desktop
