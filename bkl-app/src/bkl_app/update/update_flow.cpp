#include "bkl_app/update/update_flow.hpp"

#include <fmt/core.h>

#include <system_error>

#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_ui/i18n.hpp"

namespace bkl_app::update {

using app::App;
using bkl_ui::ext::ExtEvent;
using S = UpdateState;

namespace {

void changed(const bkl_ui::ext::SharedExtQueue& ext) { ext->push(ExtEvent::UpdateStateChanged{}); }

void fail_with(const DownloadJob& job, std::string message, std::optional<fs::path> installer) {
  set_state(*job.state, S::Failed{std::move(message), std::move(installer)});
  changed(job.ext);
}

// A file that failed its digest is never left where it could be taken for the release.
void discard(const fs::path& archive) {
  std::error_code ec;
  fs::remove(archive, ec);
}

// What a failed check shows: the words of the step that failed, and by its kind the line that
// says them in the user's language (with what can be done when nothing came from the server, or
// what came is no update information). The reader's own words stay in the log only.
UpdateState check_failed(const bkl_platform_mac::updater::ManifestError& error) {
  if (error.kind == bkl_platform_mac::updater::ManifestFailure::NotReceived) {
    return S::Failed{error.detail, std::nullopt, S::Failed::Kind::NothingFromServer};
  }
  return S::Failed{error.text, std::nullopt, S::Failed::Kind::NotUpdateInformation};
}

}  // namespace

// [SECTION] Thread bodies

void run_check(const CheckJob& job) {
  std::string url = bkl_core::updater::manifest_url();
  auto manifest = job.ops->fetch_manifest(url);
  if (!manifest) {
    job.report(fmt::format("bkl-app: update check failed: {}", manifest.error().text), "degrade");
    set_state(*job.state, job.manual ? check_failed(manifest.error()) : S::Idle{});
  } else if (bkl_core::updater::newer_than(job.running, *manifest)) {
    set_state(*job.state, S::Available{*manifest});
  } else {
    set_state(*job.state, S::UpToDate{manifest->version});
  }
  changed(job.ext);
}

void run_download(const DownloadJob& job) {
  std::error_code ec;
  fs::create_directories(job.archive.parent_path(), ec);
  if (ec) return fail_with(job, fmt::format("cache dir create failed: {}", bkl_core::Error::io(ec.value()).text), {});

  // Progress wakes the settings window at most once per period, and not in the first one.
  auto throttle = std::make_shared<Cell<Instant>>(job.now());
  Progress progress = [&job, throttle](uint64_t received) {
    job.counter->store(received, std::memory_order_relaxed);
    bool due = throttle->with([&](Instant& last) {
      Instant now = job.now();
      if (now - last < PROGRESS_EVENT_PERIOD) return false;
      last = now;
      return true;
    });
    if (due) changed(job.ext);
  };
  auto stream = job.ops->download(job.url, job.archive, job.size, progress);
  if (!stream) return fail_with(job, stream.error().text, {});
  if (!bkl_platform_mac::updater::digest_matches(job.sha256, *stream)) {
    discard(job.archive);
    return fail_with(job,
                     fmt::format("sha256 mismatch (manifest {} != download stream {}) -- download corrupted",
                                 job.sha256, *stream),
                     {});
  }

  set_state(*job.state, S::Verifying{});
  changed(job.ext);
  auto actual = job.ops->file_sha256(job.archive);
  if (!actual) {
    discard(job.archive);
    return fail_with(job, fmt::format("verify read failed: {}", actual.error().text), {});
  }
  if (!bkl_platform_mac::updater::digest_matches(job.sha256, *actual)) {
    discard(job.archive);
    return fail_with(job,
                     fmt::format("sha256 mismatch (manifest {} != actual {}) -- download corrupted", job.sha256,
                                 *actual),
                     {});
  }

  // From here on the archive is verified: a failure offers it to the user.
  set_state(*job.state, S::Installing{});
  changed(job.ext);
  auto target = job.ops->install_target();
  if (!target) return fail_with(job, target.error().text, job.archive);
  auto binary = job.ops->install(job.archive, job.sha256, *target);
  if (!binary) return fail_with(job, binary.error().text, job.archive);
  job.installed->set(*binary);
  set_state(*job.state, S::Installed{});
  job.ext->push(ExtEvent::UpdateInstalled{});
}

// [SECTION] Starting the threads

void spawn_update_check(App& app, bool manual) {
  auto& flow = app.update;
  bool allowed = flow.update_state->with([](UpdateState& s) {
    if (!s.allows_check()) return false;
    s = S::Checking{};
    return true;
  });
  if (!allowed) return;
  CheckJob job{std::string(app::VERSION), flow.update_state, app.ext, manual, flow.ops, app.ports.report};
  if (app.ports.spawn("bkl-update-check", [job] { run_check(job); })) return;
  std::string why = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  app.ports.report(fmt::format("bkl-app: update check thread spawn failed: {}", why), "error");
  set_state(*flow.update_state,
            manual ? UpdateState(S::Failed{fmt::format("thread spawn failed: {}", why), std::nullopt}) : S::Idle{});
}

void spawn_update_download(App& app) {
  auto& flow = app.update;
  auto manifest = flow.update_state->with([](UpdateState& s) -> std::optional<UpdateManifest> {
    if (const auto* a = s.get_if<S::Available>()) return a->manifest;
    return std::nullopt;
  });
  if (!manifest) return;
  auto archive = update_dmg_path(manifest->version);
  if (!archive) {
    set_state(*flow.update_state,
              S::Failed{fmt::format("update version not usable in a file name: {}", manifest->version), std::nullopt});
    app.ext->push(ExtEvent::UpdateStateChanged{});
    return;
  }
  auto counter = std::make_shared<std::atomic<uint64_t>>(0);
  set_state(*flow.update_state, S::Downloading{manifest->size, counter});
  DownloadJob job{*archive,       app.ext,   counter,   manifest->url,     manifest->size,
                  manifest->sha256, flow.update_state, flow.installed, flow.ops, app.ports.report,
                  app.ports.now};
  if (app.ports.spawn("bkl-update-run", [job] { run_download(job); })) return;
  std::string why = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  app.ports.report(fmt::format("bkl-app: update worker thread spawn failed: {}", why), "error");
  set_state(*flow.update_state, S::Failed{fmt::format("thread spawn failed: {}", why), std::nullopt});
}

// [SECTION] The shell's reactions

void on_state_changed(App& app) {
  auto& flow = app.update;
  // The frame that handles this event repaints; the settings window is registered anew in it.
  auto version = flow.update_state->with(
      [&](UpdateState& s) { return bkl_ui::update::update_notify_edge(flow.notified_version, s); });
  if (version) {
    flow.notified_version = *version;
    auto i18n = app.i18n();
    app.ports.notify(i18n.tr("update-notify-title"), i18n.tr("update-notify-body", bkl_ui::i18n::whatsnew_args(*version)));
  }
  if (flow.auto_download) spawn_update_download(app);
}

void on_installed(App& app) {
  auto& flow = app.update;
  dispatch::flush_everything(app, "update-restart");
  // A history commit or snapshot cut off by the exec leaves a lock file or a partial archive.
  Instant deadline = app.ports.now() + std::chrono::seconds(3);
  while ((app.background.git_busy->load() || app.background.snapshot_busy->load()) && app.ports.now() < deadline) {
    app.ports.sleep(std::chrono::milliseconds(20));
  }
  auto binary = flow.installed->get();
  Status st = binary ? flow.ops->restart(*binary, flow.argv)
                     : bkl_core::fail("open new version failed: no installed program");
  if (st) return;  // only a test's restart comes back on success
  app.ports.report(fmt::format("bkl-app: restart into new version failed: {}", st.error().text), "error");
  set_state(*flow.update_state, S::RestartFailed{});
}

void open_installer(App& app, const fs::path& archive) { app.update.ops->open_installer(archive); }

}  // namespace bkl_app::update
