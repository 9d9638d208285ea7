#pragma once
// What the whole-program scenarios share: the program run with gtest assertions, its windows as
// the test hook reports them, the pointer and keyboard through xdotool, and PNG pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fmt/core.h>

#include "pixels.hpp"
#include "private_bus.hpp"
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

// A first start: the program started and its welcome sticker shown; the welcome note's id.
inline std::string welcome_started(Brisklet& p, json& d) {
  p.start();
  EXPECT_TRUE(p.connect()) << read(p.err);
  EXPECT_TRUE(eventually([&] { return sticker_ids(d = p.dump()).size() == 1; }, 60s)) << d.dump();
  const auto ids = sticker_ids(d);
  return ids.empty() ? std::string() : ids[0];
}

// A first start with the welcome sticker's window placed and drawn, ready for clicks: its place,
// none (the failure said) when it does not come.
inline std::optional<Win> welcome_window_started(Brisklet& p, json& d) {
  const std::string id = welcome_started(p, d);
  if (id.empty()) return std::nullopt;
  std::optional<Win> w;
  if (!eventually([&] { return (w = window(d = p.dump(), "bkl-sticky-" + id)).has_value(); }, 10s)) {
    ADD_FAILURE() << "no window for the welcome sticker: " << d.dump();
    return std::nullopt;
  }
  EXPECT_EQ(p.ask("wait-frames 3"), "ok");
  return w;
}

inline std::optional<json> note(const json& d, std::string_view id) {
  for (const auto& n : d.value("notes", json::array())) {
    if (n.value("id", "") == id) return n;
  }
  return std::nullopt;
}

// The id of the note the dump shows with this title; empty when there is none.
inline std::string note_id_titled(const json& d, std::string_view title) {
  for (const auto& n : d.value("notes", json::array())) {
    if (n.value("title", "") == title) return n.value("id", "");
  }
  return "";
}

// xdotool, bounded so that a stuck desktop fails the test instead of hanging it.
inline int xdo(const std::string& args) {
  return std::system(("timeout 30 xdotool " + args + " >/dev/null 2>&1").c_str());
}

inline std::string xdo_out(const std::string& args) {
  return output_of("timeout 30 xdotool " + args + " 2>/dev/null");
}

// Where the X server has a window, as another client sees it: x, y, width, height.
inline std::optional<Win> x_geometry(const std::string& title) {
  const std::string id = xdo_out("search --name '^" + title + "$'");
  if (id.empty()) return std::nullopt;
  const std::string out = xdo_out("getwindowgeometry --shell " + id.substr(0, id.find('\n')));
  Win w;
  int found = 0;
  for (const auto& [key, field] : {std::pair{"X=", &w.x}, {"Y=", &w.y}, {"WIDTH=", &w.w}, {"HEIGHT=", &w.h}}) {
    auto at = out.find(std::string("\n") + key);
    if (at == std::string::npos && out.starts_with(key)) at = size_t(-1);
    if (at == std::string::npos) continue;
    *field = std::atoi(out.c_str() + at + 1 + std::strlen(key));
    ++found;
  }
  return found == 4 ? std::optional<Win>(w) : std::nullopt;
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
                                       std::chrono::milliseconds within = 15s) {
  std::optional<Image> last;
  eventually(
      [&] {
        last = shot(p, title, png);
        return last && want(*last);
      },
      within);
  return last;
}

// The pointer at the screen's right edge brings the board in; the panel once it has come to rest,
// whole on the screen, so that the clicks that follow go where it lies. None, with the failure
// said, when it does not.
inline std::optional<Win> open_board_at_rest(Brisklet& p) {
  json d;
  if (!eventually([&] { return window(d = p.dump(), "bkl-edgeboard").has_value(); }, 30s)) {
    ADD_FAILURE() << "no board window: " << d.dump();
    return std::nullopt;
  }
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  if (xdo(fmt::format("mousemove --sync {} {}", sw - 1, sh / 2)) != 0) {
    ADD_FAILURE() << "xdotool could not move the pointer";
    return std::nullopt;
  }
  std::optional<Win> panel;
  const bool rests = eventually(
      [&] {
        const auto was = panel;
        panel = window(d = p.dump(), "bkl-edgeboard");
        const bool whole = panel && panel->w == 340 && panel->x + panel->w <= sw;
        const bool resting = whole && was && was->x == panel->x && was->y == panel->y;
        if (!resting) p.ask("wait-frames 3");
        return resting;
      },
      10s);
  if (!rests) {
    ADD_FAILURE() << "the board did not come to rest: " << d.dump();
    return std::nullopt;
  }
  return panel;
}

// The first of the desktop settings programs the program would open for "Notification
// settings…" that this desktop has; empty when it has none.
inline std::string notification_settings_program() {
  for (const char* prog : {"gnome-control-center", "systemsettings", "kcmshell5", "xfce4-notifyd-config"}) {
    if (std::system(fmt::format("command -v {} >/dev/null 2>&1", prog).c_str()) == 0) return prog;
  }
  return {};
}

// A folder with a session bus of the test's own with nothing on it: no notification service, no
// portal, none to start.
class OwnBusFolder : public BaseFolder {
 protected:
  std::optional<bkl_test_bus::PrivateBus> bus;

  void SetUp() override {
    BaseFolder::SetUp();
    bus.emplace(base / "dbus");
    ASSERT_TRUE(bus->up());
  }
  void TearDown() override {
    bus.reset();
    BaseFolder::TearDown();
  }
};

// The board's toast as the dump reports it, without the isolation marks around its arguments;
// empty when none shows.
inline std::string shown_toast(const json& d) {
  std::string toast = d.value("toast", json()).is_string() ? d["toast"].get<std::string>() : "";
  for (const char* mark : {"\u2068", "\u2069"}) {
    for (auto at = toast.find(mark); at != std::string::npos; at = toast.find(mark)) toast.erase(at, 3);
  }
  return toast;
}

// Waits until the board has let go once its toast ran out: collapsed, and no toast in the dump.
inline bool board_let_go(Brisklet& p, json& d) {
  return eventually(
      [&] {
        d = p.dump();
        return !d.value("edge_open", true) && d.value("toast", json("x")).is_null();
      },
      30s);
}

}  // namespace bkl_scenario
