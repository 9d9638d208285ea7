#include "bkl_app/stickers/layout_save_steps.hpp"

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/vault/startup_scan.hpp"
#include "bkl_core/probes.hpp"

namespace bkl_app::layout_save_steps {

namespace {

using layout_writer::SaveJob;
using layout_writer::SaveOutcome;

std::optional<layout_writer::PathsFile> paths_file(const app::Stickers& stickers, const app::OpenVault& vault) {
  // A partial board does not know every sticker's path yet.
  if (startup_scan::pending(vault)) return std::nullopt;
  layout_writer::PathsFile out{.file = startup_scan::paths_file(bkl_core::probes::config::root(), vault.root)};
  vault.board->with([&](bkl_ui::state::BoardState& b) {
    for (const auto& f : stickers.frames) {
      if (auto rel = b.path_of(f.id)) out.paths[f.id] = rel->generic_string();
    }
  });
  return out;
}

void paths_landed(const Ports& ports, const SaveOutcome& o) {
  if (o.paths && !*o.paths) {
    ports.report(fmt::format("bkl-app: sticker paths not remembered (next start reads the whole vault first): {}",
                             o.paths->error().text),
                 "warn");
  }
}

// The small state files: a reminders file not saved is saved again at the next poll.
void state_files_landed(app::OpenVault& vault, const Ports& ports, const SaveOutcome& o) {
  if (o.reminders && !*o.reminders) {
    vault.reminders_state_dirty = true;
    ports.report(
        fmt::format("bkl-app: reminders.json persist failed (will retry next poll): {}", o.reminders->error().text),
        "error");
  }
  if (o.version && !*o.version) {
    ports.report(fmt::format("bkl-app: last-version write failed (retry on next startup): {}", o.version->error().text),
                 "warn");
  }
}

void landed(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports, const SaveOutcome& o) {
  state_files_landed(vault, ports, o);
  if (o.layout && *o.layout) {
    stickers.layout_damaged = false;
  } else if (o.layout && o.layout->error().os_code != ELOOP) {
    // Tried again on a later frame; a link at the hidden folder, named to the user once, keeps the
    // layout in memory only.
    stickers.layout_dirty = true;
    std::string line = fmt::format("bkl-app: layout persist failed: {}", o.layout->error().text);
    if (vault.failure_lines.due(line, ports.now())) ports.report(line, "error");
  }
  paths_landed(ports, o);
}

void take_landed(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports) {
  if (!vault.layout_writer) return;
  for (const SaveOutcome& o : vault.layout_writer->take_outcomes()) landed(stickers, vault, ports, o);
}

// Starts the save on the layout thread, or runs it here where there is none.
void submit(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports, SaveJob job) {
  if (vault.layout_writer) {
    vault.layout_writer->submit(std::move(job));
  } else {
    landed(stickers, vault, ports, layout_writer::run(job));
  }
}

SaveJob layout_job(const app::Stickers& stickers, const app::OpenVault& vault, const Ports& ports) {
  return SaveJob{.layout = layout_writer::LayoutFile{vault.layout, app::layout_records(stickers, ports)},
                 .paths = paths_file(stickers, vault)};
}

}  // namespace

void step(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports) {
  take_landed(stickers, vault, ports);
  if (!stickers.layout_dirty) return;
  // One save at a time: the next one takes the records as they are when this one has ended.
  if (vault.layout_writer && vault.layout_writer->busy()) return;
  stickers.layout_dirty = false;
  submit(stickers, vault, ports, layout_job(stickers, vault, ports));
}

void remember_paths(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports) {
  if (auto paths = paths_file(stickers, vault)) submit(stickers, vault, ports, SaveJob{.paths = std::move(paths)});
}

namespace {

// Quit and switch: the saves on their way land first; then the job runs on the layout thread
// while this one waits (here where there is none). Its outcome is the caller's.
SaveOutcome save_and_wait(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports, SaveJob job) {
  if (!vault.layout_writer) return layout_writer::run(job);
  vault.layout_writer->wait_idle();
  take_landed(stickers, vault, ports);
  vault.layout_writer->submit(std::move(job));
  vault.layout_writer->wait_idle();
  auto outcomes = vault.layout_writer->take_outcomes();
  return outcomes.empty() ? SaveOutcome{} : std::move(outcomes.back());
}

SaveJob reminders_job(const app::OpenVault& vault) {
  return SaveJob{.reminders = layout_writer::RemindersFile{vault.reminders_path, vault.reminders}};
}

}  // namespace

bkl_core::Status flush(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports) {
  if (vault.layout_writer) vault.layout_writer->wait_idle();
  take_landed(stickers, vault, ports);
  if (stickers.layout_damaged && !stickers.layout_dirty) return {};
  SaveOutcome o = save_and_wait(stickers, vault, ports, layout_job(stickers, vault, ports));
  paths_landed(ports, o);
  if (o.layout && !*o.layout) return std::unexpected(o.layout->error());
  stickers.layout_dirty = false;
  stickers.layout_damaged = false;
  return {};
}

void save_reminders(app::OpenVault& vault, const Ports& ports) {
  vault.reminders_state_dirty = false;
  if (vault.layout_writer) {
    vault.layout_writer->submit(reminders_job(vault));
  } else {
    state_files_landed(vault, ports, layout_writer::run(reminders_job(vault)));
  }
}

void record_version(app::OpenVault& vault, const Ports& ports, std::string version) {
  SaveJob job{.version = layout_writer::VersionMark{vault.root, std::move(version)}};
  if (vault.layout_writer) {
    vault.layout_writer->submit(std::move(job));
  } else {
    state_files_landed(vault, ports, layout_writer::run(job));
  }
}

bkl_core::Status save_reminders_now(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports) {
  SaveOutcome o = save_and_wait(stickers, vault, ports, reminders_job(vault));
  if (!o.reminders) return {};
  if (*o.reminders) vault.reminders_state_dirty = false;
  return *o.reminders;
}

}  // namespace bkl_app::layout_save_steps
