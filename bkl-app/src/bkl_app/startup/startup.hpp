#pragma once
// Start-up: the vault resolved once, the single-instance lock with its three outcomes, the
// start-up test hook, and the window loop that builds the application object before its first
// frame and runs the shell's frame in every pass.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "bkl_app/ports.hpp"
#include "bkl_core/single.hpp"

namespace bkl_app::app {
struct App;
}

namespace bkl_app::startup {

// Throttle stamp (Unix seconds) of the last surface warning.
extern std::atomic<uint64_t> SURFACE_WARN_LAST;

struct LockOutcome {
  std::optional<bkl_core::single::VaultLock> lock{};  // none after a lock error
  bool other_instance{false};                          // another process holds the vault
};

// Takes the vault's lock. A lock error is reported and the run goes on without a lock; a lock
// held elsewhere is reported and flagged so the caller exits at once.
LockOutcome take_vault_lock(const std::filesystem::path& vault, const Ports& ports);

// Set by SIGINT, SIGTERM and SIGHUP; the next frame quits the way the menu's exit does.
extern std::atomic<bool> TERMINATE_ASKED;
void install_terminate_signals();
// The system's will-terminate: every editor hands over the text it has not flushed yet (main
// thread; before the quit sequence of a terminating signal or a lost display).
void post_will_terminate();
// A lost X connection (the server killed, the session gone) writes every note before the
// process ends with status 1, from the main thread, without another call to X.
void install_display_lost_flush(app::App& app);
// Why no X display can be opened; none when one can.
std::optional<std::string> display_missing();

// Logs a lost or outdated drawing surface at most once per 10 s.
void on_surface_error(const std::string& what);

// The whole run on the notes folder given, else the one used last (the arguments as they came
// are kept for the restart after an update); the process exit status (0, or 1 when the window
// loop cannot run).
int run(int argc, char** argv, std::optional<std::string> vault_arg);

}  // namespace bkl_app::startup
