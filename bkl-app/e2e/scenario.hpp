#pragma once
// What the whole-program scenarios share: the program run with gtest assertions, its windows as
// the test hook reports them, the pointer and keyboard through xdotool, and PNG pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fmt/core.h>

#include "pixels.hpp"
#include "program.hpp"

namespace bkl_scenario {

using namespace bkl_e2e;
using nlohmann::json;

struct Brisklet : bkl_e2e::Program {
  explicit Brisklet(fs::path base) : bkl_e2e::Program(BKL_BRISKLET, std::move(base)) {}
  // Quits through the hook and expects the clean exit with everything flushed.
  void quit() {
    ASSERT_EQ(ask("ext Quit"), "ok");
    auto status = wait_exit(30s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << read(err);
    EXPECT_TRUE(said("bkl-app: exit (flush done, exit 0)")) << read(err);
  }
};

inline std::vector<std::string> sticker_ids(const json& d) {
  std::vector<std::string> out;
  for (const auto& w : d.value("windows", json::array())) {
    std::string t = w.value("title", "");
    if (t.starts_with("bkl-sticky-") && w.value("visible", true)) out.push_back(t.substr(11));
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::optional<json> note(const json& d, std::string_view id) {
  for (const auto& n : d.value("notes", json::array())) {
    if (n.value("id", "") == id) return n;
  }
  return std::nullopt;
}

// xdotool, bounded so that a stuck desktop fails the test instead of hanging it.
inline int xdo(const std::string& args) {
  return std::system(("timeout 30 xdotool " + args + " >/dev/null 2>&1").c_str());
}

inline std::string xdo_out(const std::string& args) {
  return output_of("timeout 30 xdotool " + args + " 2>/dev/null");
}

// A screenshot of one window ("-" for the whole screen) through the program, loaded.
inline std::optional<Image> shot(Brisklet& p, const std::string& title, const fs::path& png) {
  if (!eventually([&] { return p.ask("shot " + title + " " + png.string()).starts_with("ok"); }, 5s)) return {};
  return load(png);
}

// Screenshots until one shows what is expected (windows repaint on their own schedule); the last
// one taken, or none when no screenshot could be taken.
inline std::optional<Image> shot_until(Brisklet& p, const std::string& title, const fs::path& png,
                                       const std::function<bool(const Image&)>& want,
                                       std::chrono::milliseconds within = 3s) {
  std::optional<Image> last;
  eventually(
      [&] {
        last = shot(p, title, png);
        return last && want(*last);
      },
      within);
  return last;
}

}  // namespace bkl_scenario
