#pragma once
// Test probes (environment switches declared once in a registry, whose reads can be announced
// on standard error) and the per-user configuration root.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace bkl_core::probes {

enum class ProbeKind : uint8_t {
  Takeover = 0,     // sets up or takes over a state of the application
  Announce = 1,     // changes a behaviour and is announced
  Forensic = 2,     // switches diagnostic output on
  CompileTime = 3,  // fixed when the program is built
  External = 4,     // read by other code on its own terms
};
// "takeover", "announce", "forensic", "compile-time", "external".
std::string_view kind_name(ProbeKind kind);

struct Probe {
  std::string_view name{};
  ProbeKind kind{ProbeKind::Takeover};
  std::string_view description{};
};

// The main table, in its fixed order.
std::span<const Probe> registry();
// The two records kept beside the main table; `lookup` finds them too.
extern const Probe PANIC_TEST;
extern const Probe RESIZE_PROBE;
// The application's own records: the panic hook's backtrace switch and the end-to-end tests'
// control socket.
extern const Probe BACKTRACE;
extern const Probe TEST_CONTROL;
// The program that stands in for the file and folder dialogs in tests.
extern const Probe DIALOG_CMD;
// The main loop's longest sleep with nothing due, raised by tests that must see every wake.
extern const Probe IDLE_CAP;

// Exact, case-sensitive match of the whole name.
const Probe* lookup(std::string_view name);
// The variable's value when it is set, valid UTF-8 and not empty; never announces.
std::optional<std::string> read(std::string_view name);
// As `read`, announcing a takeover or announce probe on standard error while its "_DEBUG"
// companion is on. Every read announces again.
std::optional<std::string> announced_read(const Probe& probe);
// Whether the companion variable "<name>_DEBUG" is exactly "1" or "true".
bool forensics_enabled(std::string_view name);
// Whether BKL_RESIZE_PROBE is set to anything non-empty.
bool resize_probe_on();
// "[bkl-probe] NAME=value kind: description (pid=N, build=release)", without a line feed.
std::string announcement(const Probe& probe, std::string_view value);

// Counts promotions and demotions of one state for self-tests; its owner guards it.
struct StateProbe {
  std::string_view label{};
  uint64_t promote{0};
  uint64_t demote{0};

  // Counts one step and returns the line the caller prints.
  std::string record(bool is_demote, std::string_view id);
  std::string report() const;
};

namespace config {

// Set once the first redirected resolution of the root has happened.
extern std::atomic<bool> CONFIG_DIR_ANNOUNCED;

// The configuration root: BKL_CONFIG_DIR as given, else the default root. A redirect is
// announced at most once per process (when BKL_CONFIG_DIR_DEBUG is on).
std::filesystem::path root();
// $XDG_CONFIG_HOME/Brisklet, else ~/.config/Brisklet, else the temporary folder + "Brisklet".
std::filesystem::path default_root();
// Picks the path and prepares the one announcement of a redirect.
std::pair<std::filesystem::path, std::optional<std::string>> resolve_announced(
    const std::optional<std::string>& override_dir, const std::filesystem::path& default_dir,
    std::atomic<bool>& announced);
// root/logs/panic.log
std::filesystem::path panic_log_from(const std::filesystem::path& root);

}  // namespace config

}  // namespace bkl_core::probes
