#pragma once
// The application's saves of the stickers' layout and paths, and of the vault's small state files
// (the reminders announced, the version marker): the records taken on the main thread, the files
// written on the vault's layout thread (stickers/layout_writer.hpp), and what a save's outcome
// means for the next one.
#include <string>
#include <string_view>

#include "bkl_app/app.hpp"

namespace bkl_app::layout_save_steps {

// The frame's step: takes the outcomes of the saves that ran, and starts a save of a changed
// layout (with the stickers' paths) once the one before it has ended.
void step(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports);
// Remembers where each sticker's note lies, so the next start reads those files first.
void remember_paths(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports);
// Quit and switch: waits for the save on its way, then saves a changed layout and waits for it.
// A damaged layout file that no sticker changed stays as it was.
bkl_core::Status flush(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports);

// Saves the reminders announced so far; one that fails is said and saved again at the next poll.
void save_reminders(app::OpenVault& vault, const Ports& ports);
// Records the running version in the vault's marker.
void record_version(app::OpenVault& vault, const Ports& ports, std::string version);
// Quit: saves the reminders announced so far and waits for the file; the outcome is the caller's.
bkl_core::Status save_reminders_now(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports);

}  // namespace bkl_app::layout_save_steps
