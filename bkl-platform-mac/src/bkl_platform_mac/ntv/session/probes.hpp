#pragma once
// The key probe's script state and what one step asks for: a key to send through the
// application's normal key path, and lines to print once it has been handled.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bkl_platform_mac::ntv::session {

// An unsigned decimal number with an optional leading "+"; none for anything else.
std::optional<uint64_t> parse_switch_number(std::string_view value);

// From this delay on the probe only brings the editor forward and sends no keys.
inline constexpr uint64_t KEYPROBE_FOCUS_ONLY = 10'000;
inline constexpr std::string_view DEFAULT_SENTINEL = "KEYPROBESENTINEL";

struct KeyProbe {
  std::optional<uint64_t> delay{};  // BKL_NTV_KEYPROBE as a number
  std::string sentinel{std::string(DEFAULT_SENTINEL)};
  uint8_t stage{0};
  std::optional<std::chrono::steady_clock::time_point> clock{};  // the first step

  // The delay and the sentinel from the environment.
  static KeyProbe from_env();
};

// The process's key probe: the script runs once per process, in the first editor that edits.
KeyProbe& key_probe();

// One key to send to the session's window.
struct ProbeKey {
  std::optional<std::string> note{};
  std::string characters{};
  std::string label{};
  uint64_t window_number{0};
  uint16_t key_code{0};
  bool command{false};
  bool shift{false};
};

// What to print after the key was handled: 0 the selection line, 1 the typing-attribute line,
// 2 the final typing-attribute and site lines.
struct SettleStep {
  uint8_t kind{0};
  std::string tag{};
};

struct KeyProbeStep {
  std::optional<ProbeKey> key{};
  std::optional<SettleStep> settle{};
};

}  // namespace bkl_platform_mac::ntv::session
