// Scripted probes that drive the monitors' paths: synthetic key-downs sent through the
// application, and plain clicks through the click handler.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fmt/core.h>

#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_platform_mac/ntv/session/diag.hpp"
#include "bkl_platform_mac/ntv/session/host.hpp"
#include "bkl_platform_mac/ntv/session/probes.hpp"
#include "bkl_sys/view/window.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_platform_mac::ntv::monitors {

namespace {

// True only when the variable is set and equals the value exactly, so a value such as "true" or "1
// " leaves a probe off.
bool env_is(const char* name, std::string_view value) {
  const char* v = std::getenv(name);
  return v != nullptr && value == v;
}

// The click probe gives up after this many frames of waiting.
constexpr uint8_t CLICKPROBE_MAX_WAITS = 90;
// The shortest time between two strike clicks after the first one; the first click never waits for
// it.
constexpr auto STRIKE_SPACING = std::chrono::milliseconds(250);

// One function-local probe, made on first use and shared by every sticker for the life of the
// process, so its stage carries across ticks.
ClickProbe& click_probe() {
  static ClickProbe PROBE;
  return PROBE;
}

StrikeProbe& strike_probe() {
  static StrikeProbe PROBE;
  return PROBE;
}

}  // namespace

// Returns nullopt when no window has that number. Only Command and Shift can be set, the location
// is zero, and the characters stand both as typed and as unmodified.
std::optional<bkl_sys::Event> make_key_event(bkl_sys::Application& app, uint64_t window_number, uint16_t key_code,
                                             bool command, bool shift, std::string_view characters) {
  bkl_sys::WindowPtr w = app.window_by_number(window_number);
  if (!w) return std::nullopt;
  const uint64_t flags = (command ? bkl_sys::MOD_COMMAND : 0) | (shift ? bkl_sys::MOD_SHIFT : 0);
  bkl_sys::Event e = bkl_sys::Event::key_event(bkl_sys::EventType::KeyDown, bkl_sys::Point{0, 0}, flags, 0, w.get(),
                                               std::string(characters), std::string(characters), false, key_code);
  e.window_number = window_number;
  return e;
}

// The click list's lock is held through on_click and on_hover. Only the first context with a
// matching id is clicked, always as a single plain click, and an unknown id does nothing.
void probe_click(std::string_view id, double x, double y) {
  ClickCtxs& c = click_ctxs();
  std::lock_guard lock(c.mu);
  for (auto& ctx : c.list) {
    if (ctx.id == id) {
      (void)on_click(ctx, 1, true, bkl_sys::Point{x, y});
      // A probe's click is a whole click: a task box it went down on ticks as the button comes up.
      if (ctx.box_down) on_hover(ctx, bkl_sys::EventType::LeftMouseUp, bkl_sys::Point{x, y});
      return;
    }
  }
}

void keyprobe_tick(const session::host::EditorHandle& handle, bool editing) {
  keyprobe_tick(handle, editing, session::key_probe());
}

// Runs only while editing with a live handle, when BKL_NTV_KEYPROBE is set to any value. The stage
// is read inside one with_session call and the key is sent after it returns. Any settle step is
// applied in a second call, once the send has been made.
void keyprobe_tick(const session::host::EditorHandle& handle, bool editing, session::KeyProbe& probe) {
  if (std::getenv("BKL_NTV_KEYPROBE") == nullptr || !editing || !handle) return;
  bkl_sys::Application* app = nullptr;
  const session::KeyProbeStep step = handle.with_session([&](session::EditorSession& s) {
    app = s.kit.app;
    return s.keyprobe_stage(probe);
  });
  if (step.key && app != nullptr) {
    const session::ProbeKey& k = *step.key;
    std::optional<bkl_sys::Event> ev = make_key_event(*app, k.window_number, k.key_code, k.command, k.shift, k.characters);
    bkl_core::trace::err("[ntv] keyprobe send {} (ev={})\n", k.label, ev.has_value());
    // Through the application, so the key takes the normal path: monitors, then the text view.
    if (ev) app->send_event(std::move(*ev));
    if (k.note) bkl_core::trace::err("[ntv] keyprobe {}\n", *k.note);
  }
  if (step.settle) {
    handle.with_session([&](session::EditorSession& s) { s.keyprobe_settle(*step.settle); });
  }
}

// Each point is asked for only in the state that uses it: the text centre while previewing, and
// the undo and strike centres and the selection only while editing.
void probes_tick(const session::host::EditorHandle& handle, std::string_view id) {
  const auto state = handle.state();
  const bool editing = state.is_editing();
  const bool previewing = state.is_preview();
  keyprobe_tick(handle, editing);
  const auto tv_center = previewing ? std::optional(handle.tv_center_in_window()) : std::nullopt;
  const auto undo_center = editing ? handle.undo_center_in_window() : std::nullopt;
  const auto strike_center = editing ? handle.strike_center_in_window() : std::nullopt;
  const bool sel = editing && handle.sel_nonempty();
  clickprobe_tick(id, tv_center, undo_center, previewing, editing);
  strikeprobe_tick(id, strike_center, editing, sel);
}

void clickprobe_tick(std::string_view id, std::optional<bkl_sys::Point> tv_center, std::optional<bkl_sys::Point> undo_center,
                     bool previewing, bool editing) {
  if (!env_is("BKL_NTV_CLICKPROBE", "1")) return;
  clickprobe_step(click_probe(), id, tv_center, undo_center, previewing, editing);
}

// A one-pass sequence. Stage 0 waits for a preview with a text centre and clicks the body. Stage 1
// waits for editing. Stage 2 clicks the undo button. Stage 3 ends at 4. Stages 4 and 9, and any
// other value, do nothing. The waits counter is shared by stages 1 and 2 and is not reset here.
void clickprobe_step(ClickProbe& probe, std::string_view id, std::optional<bkl_sys::Point> tv_center,
                     std::optional<bkl_sys::Point> undo_center, bool previewing, bool editing) {
  // The test uses the count from before the increment. Counting from zero, calls 1 to 91 pass and
  // call 92 (before = 91) aborts. The counter stops at UINT8_MAX instead of wrapping back to zero.
  const auto wait = [&] {
    const uint8_t before = probe.waits;
    if (probe.waits < UINT8_MAX) ++probe.waits;
    if (before > CLICKPROBE_MAX_WAITS) {
      probe.stage = 9;
      bkl_core::trace::err("[ntv] clickprobe abort (no enter after 90 spins)\n");
    }
  };
  switch (probe.stage) {
    case 0:
      if (previewing && tv_center) {
        probe.stage = 1;
        bkl_core::trace::err("[ntv] clickprobe stage0 body-click\n");
        probe_click(id, tv_center->x, tv_center->y);
        bkl_core::trace::err("[ntv] clickprobe {} driven ({:.1f},{:.1f})\n", "body", tv_center->x, tv_center->y);
      }
      return;
    case 1:
      if (editing) {
        probe.stage = 2;
        bkl_core::trace::err("[ntv] clickprobe stage1 entered (makeFirstResponder path ok)\n");
      } else {
        wait();
      }
      return;
    case 2:
      if (editing && undo_center) {
        probe.stage = 3;
        bkl_core::trace::err("[ntv] clickprobe stage2 undo-click\n");
        probe_click(id, undo_center->x, undo_center->y);
        bkl_core::trace::err("[ntv] clickprobe {} driven ({:.1f},{:.1f})\n", "undo", undo_center->x, undo_center->y);
      } else {
        wait();
      }
      return;
    // Reached on the tick after the undo click, whatever the state is then.
    case 3:
      probe.stage = 4;
      bkl_core::trace::err("[ntv] clickprobe stage3 done (setBackgroundColor path ok)\n");
      return;
    default: return;
  }
}

void strikeprobe_tick(std::string_view id, std::optional<bkl_sys::Point> center, bool editing, bool sel_nonempty) {
  if (!env_is("BKL_NTV_STRIKEPROBE", "1")) return;
  const char* count = std::getenv("BKL_NTV_STRIKE_COUNT");
  strikeprobe_step(strike_probe(), std::chrono::steady_clock::now(),
                   count ? std::optional<std::string>(count) : std::nullopt, session::strike_dump_on(), id, center,
                   editing, sel_nonempty);
}

// Reads and updates the count and time under the probe's lock, and clicks only after releasing it.
// The first click needs no count switch. Later clicks need one. The wanted total is the parsed
// number, or 1 when it does not parse or is zero. With "3", at most three clicks fire, each at
// least 250 ms after the last.
void strikeprobe_step(StrikeProbe& probe, Instant now, std::optional<std::string> count_switch, bool dump,
                      std::string_view id, std::optional<bkl_sys::Point> center, bool editing, bool sel_nonempty) {
  uint32_t n = 0;
  {
    std::lock_guard lock(probe.mu);
    n = probe.count;
    if (n > 0) {
      if (!count_switch) return;
      const std::optional<uint64_t> v = session::parse_switch_number(*count_switch);
      const uint64_t wanted = v && *v > 0 ? *v : 1;
      if (n >= wanted) return;
      if (probe.last_fire && now - *probe.last_fire < STRIKE_SPACING) return;
    }
    const StrikeProbe::Wait w{n, editing, sel_nonempty, center.has_value()};
    // Logged only once clicks have started, and only when the wait's details differ from the last
    // logged ones, so an unchanged wait is printed once.
    if (dump && n > 0 && probe.last_wait != w) {
      bkl_core::trace::err("[ntv] strikeprobe wait n={} editing={} sel_ne={} center={}\n", n, editing, sel_nonempty,
                 center.has_value());
      probe.last_wait = w;
    }
    // A tick that cannot click leaves the count and time untouched, so it uses up neither the
    // quota nor the spacing.
    if (!editing || !sel_nonempty || !center) return;
    probe.count = n + 1;
    probe.last_fire = now;
  }
  session::tsm_diag_mark("strikeprobe-fired");
  probe_click(id, center->x, center->y);
  bkl_core::trace::err("[ntv] strikeprobe fired #{}(n={}) ({:.1f},{:.1f})\n", n + 1, n, center->x, center->y);
}

}  // namespace bkl_platform_mac::ntv::monitors
