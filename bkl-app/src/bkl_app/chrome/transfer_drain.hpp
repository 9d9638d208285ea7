#pragma once
// The shell's side of the import and export worker and the folder picker: starting a transfer
// (one dialog at a time), switching to a picked folder, and the results as toasts.
#include "bkl_app/app.hpp"

namespace bkl_app::transfer_drain {

// True when the event was a transfer, folder-pick or result event and has been handled.
bool drain_transfer_ext(app::App& app, const bkl_ui::ext::ExtEvent& event);

}  // namespace bkl_app::transfer_drain
