#pragma once
// The activation self-test: off unless BKL_DEGRADE_TEST is set, it flips the activation policy
// between accessory and regular at least 800 ms apart, counting the flips and reporting each on
// standard error. In full mode a promotion also activates the first sticker window.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_core/probes.hpp"
#include "bkl_platform_mac/windows.hpp"

namespace bkl_platform_mac::degrade {

// The harness's process-wide values (main thread, except the atomic counter).
struct Harness {
  std::optional<bool> degrade_on{};     // once set
  std::optional<bool> degrade_quiet{};  // once set
  std::uint64_t last_ms{0};             // time of the last flip
  std::atomic<std::uint64_t> toggles{0};
  bool phase{false};  // false: the next flip promotes
  std::uint64_t key_false_since{0};
  std::mutex state_mutex{};
  bkl_core::probes::StateProbe state{"dgrad"};
  // How probes are read (name, announced); tests replace it.
  std::function<std::optional<std::string>(std::string_view, bool)> read_probe{};
  // Where lines go (each without its line feed); standard error unless replaced.
  std::function<void(std::string_view)> write_line{};
};
extern Harness HARNESS;

// Reads the switch once (announced) and says whether the harness is on.
bool takeover(Harness& h = HARNESS);
bool enabled(Harness& h = HARNESS);
bool quiet(Harness& h = HARNESS);
// One step with a monotonic millisecond count; nothing when the harness is off.
void tick(Sys& sys, std::uint64_t now_ms, Harness& h = HARNESS);
bool activate_first_sticky_window(Sys& sys);
std::string report(Harness& h = HARNESS);
void probe_reply(std::string_view text, Harness& h = HARNESS);

}  // namespace bkl_platform_mac::degrade
