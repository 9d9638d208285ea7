#pragma once
// The update flow: a check compares the offered version with the running one; a download
// fetches the release archive, verifies its SHA-256 twice and installs it; the shell then
// flushes everything and restarts into the new version. The work runs on two short-lived
// threads, "bkl-update-check" and "bkl-update-run", which report only through the shared
// update state and the external event queue.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "bkl_app/app.hpp"
#include "bkl_app/update/update.hpp"
#include "bkl_ui/state/ext.hpp"

namespace bkl_app::update {

inline constexpr auto PROGRESS_EVENT_PERIOD = std::chrono::milliseconds(250);

using Report = std::function<void(std::string_view line, std::string_view level)>;

// What the check thread is given.
struct CheckJob {
  std::string running{};
  SharedUpdateState state{};
  bkl_ui::ext::SharedExtQueue ext{};
  bool manual{false};
  std::shared_ptr<const UpdateOps> ops{};
  Report report{};
};

// What the download thread is given.
struct DownloadJob {
  fs::path archive{};
  bkl_ui::ext::SharedExtQueue ext{};
  bkl_ui::update::ByteCounter counter{};
  std::string url{};
  uint64_t size{0};
  std::string sha256{};
  SharedUpdateState state{};
  Shared<std::optional<fs::path>> installed{};
  std::shared_ptr<const UpdateOps> ops{};
  Report report{};
  std::function<Instant()> now{};
};

// The thread bodies.
void run_check(const CheckJob& job);
void run_download(const DownloadJob& job);

// A check, when the state allows one: automatic checks (manual false) fail silently.
void spawn_update_check(app::App& app, bool manual);
// A download of the offered version, when the state is Available.
void spawn_update_download(app::App& app);

// The shell's reactions (main thread).
void on_state_changed(app::App& app);
void on_installed(app::App& app);
void open_installer(app::App& app, const fs::path& archive);

}  // namespace bkl_app::update
