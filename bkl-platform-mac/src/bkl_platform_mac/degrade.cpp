/*
 * Drives the activation self-test. Probes decide once whether it runs and whether it is quiet, and
 * both answers are cached in the Harness. Each tick at least 800 ms after the last flip switches
 * between accessory and regular policy, records the flip in the state probe and writes lines
 * through the harness's writer. In full mode a promotion also tries to make the first sticker
 * window key.
 */
#include "bkl_platform_mac/degrade.hpp"

#include <fmt/core.h>

#include "bkl_platform_mac/win_identity.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_platform_mac::degrade {

Harness HARNESS;

namespace {

constexpr std::string_view QUIET_LINE =
    "[dgrad] quiet=on: promote only flips activation policy, does not activate window (night-run avoids stealing "
    "foreground)";
constexpr std::string_view FULL_LINE =
    "[dgrad] full mode: both arms with real window activation (promote=Regular+sticky makeKey, demote=Accessory) -- "
    "NOT quiet-safe, use BKL_DEGRADE_TEST=quiet for night runs";

// A test's read_probe replaces both paths; an announced read of a name with no registered probe
// gives no value.
std::optional<std::string> read(Harness& h, std::string_view name, bool announced) {
  if (h.read_probe) return h.read_probe(name, announced);
  if (!announced) return bkl_core::probes::read(name);
  const auto* probe = bkl_core::probes::lookup(name);
  if (!probe) return std::nullopt;
  return bkl_core::probes::announced_read(*probe);
}

void write(Harness& h, std::string_view line) {
  if (h.write_line) {
    h.write_line(line);
  } else {
    bkl_core::trace::err("{}\n", line);
  }
}

// Trims ASCII whitespace and compares case-insensitively, so " Quiet\n" matches and "quieter"
// fails on length.
bool is_quiet_word(std::string_view v) {
  auto b = v.find_first_not_of(" \t\n\r\f\v");
  if (b == std::string_view::npos) return false;
  auto e = v.find_last_not_of(" \t\n\r\f\v");
  std::string_view t = v.substr(b, e - b + 1);
  if (t.size() != 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    char c = t[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != "quiet"[i]) return false;
  }
  return true;
}

}  // namespace

// Does its work only while the on flag is undecided: any set value of BKL_DEGRADE_TEST turns it on
// and writes the mode line once, and quiet is decided here only if not already decided.
bool takeover(Harness& h) {
  if (!h.degrade_on) {
    auto value = read(h, "BKL_DEGRADE_TEST", true);
    h.degrade_on = value.has_value();
    if (value) {
      if (is_quiet_word(*value)) {
        if (!h.degrade_quiet) h.degrade_quiet = true;
        write(h, QUIET_LINE);
      } else {
        if (!h.degrade_quiet) h.degrade_quiet = read(h, "BKL_DEGRADE_QUIET", false).has_value();
        write(h, *h.degrade_quiet ? QUIET_LINE : FULL_LINE);
      }
    }
  }
  return *h.degrade_on;
}

bool enabled(Harness& h) {
  if (!h.degrade_on) h.degrade_on = read(h, "BKL_DEGRADE_TEST", false).has_value();
  return *h.degrade_on;
}

// Quiet when BKL_DEGRADE_TEST holds the quiet word or BKL_DEGRADE_QUIET is set at all; the answer
// is cached after the first call.
bool quiet(Harness& h) {
  if (!h.degrade_quiet) {
    auto value = read(h, "BKL_DEGRADE_TEST", false);
    h.degrade_quiet = (value && is_quiet_word(*value)) || read(h, "BKL_DEGRADE_QUIET", false).has_value();
  }
  return *h.degrade_quiet;
}

// Only the first window titled "bkl-sticky-…" is tried; the result is whether it became key, and
// false off the main thread or with no such window.
bool activate_first_sticky_window(Sys& sys) {
  if (!sys.is_main_thread()) return false;
  for (WinId w : sys.app_windows()) {
    if (!sys.title(w).starts_with("bkl-sticky-")) continue;
    win_identity::register_window(sys, w);
    sys.activate_ignoring_other_apps();
    sys.make_key_and_order_front(w);
    return sys.is_key(w);
  }
  return false;
}

std::string report(Harness& h) {
  std::lock_guard lock(h.state_mutex);
  return fmt::format("{} key_false_since={}", h.state.report(), h.key_false_since);
}

void probe_reply(std::string_view text, Harness& h) { write(h, fmt::format("[dgrad] {}", text)); }

void tick(Sys& sys, std::uint64_t now, Harness& h) {
  if (!enabled(h)) return;
  // A clock at or behind last_ms gives 0 and no flip; with last_ms 1000, now 1700 waits and now
  // 1800 flips.
  std::uint64_t since = now > h.last_ms ? now - h.last_ms : 0;
  if (since < 800) return;
  h.last_ms = now;
  // n counts flips from 1; phase starts false, so flip 1 promotes, flip 2 demotes, and so on
  // alternately.
  std::uint64_t n = h.toggles.fetch_add(1) + 1;
  bool demote = h.phase;
  h.phase = !h.phase;
  if (demote) {
    set_accessory_policy(sys, true);
    h.key_false_since = now;
    std::string line;
    {
      std::lock_guard lock(h.state_mutex);
      line = h.state.record(true, "-");
    }
    probe_reply(line, h);
    write(h, fmt::format("[dgrad] demote tick #{} n={}", n, n));
  } else {
    promote_to_regular(sys);
    h.key_false_since = 0;
    if (!quiet(h) && !activate_first_sticky_window(sys)) write(h, fmt::format("[dgrad] promote tick #{}: no window", n));
    std::string line;
    {
      std::lock_guard lock(h.state_mutex);
      line = h.state.record(false, "-");
    }
    probe_reply(line, h);
    write(h, fmt::format("[dgrad] promote tick #{} n={}", n, n));
  }
  // Every 60th flip (n 60, 120, …) also writes the fixed self-test line and the state report.
  if (n % 60 == 0) {
    probe_reply(fmt::format("n:{},len:6,sel0:6,ae:selftest,sel600:6,ae2:selftest sel0=6>0 ok (channel self-test -- "
                            "real ⌘A injection = BKL_NTV_KEYPROBE chain)",
                            n),
                h);
    probe_reply(report(h), h);
  }
}

}  // namespace bkl_platform_mac::degrade
