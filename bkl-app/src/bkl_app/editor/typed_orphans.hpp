#pragma once
// Stickers whose note file another program removed while the user types in them. Closing such a
// sticker under the typing would send the rest of the keys to whatever window comes next, so it
// stays, its text is kept as any text that cannot reach its note is, and it closes once the user
// leaves it. Main thread only.
#include <chrono>

#include "bkl_app/app.hpp"

namespace bkl_app::typed_orphans {

// How long after the last typing a sticker still counts as typed in.
inline constexpr std::chrono::seconds TYPING_GRACE{2};

// Before the stickers of vanished notes close: the ones the user types in are held open, and the
// text their editors last sent is kept at once (the user is told where).
void hold(app::App& app);

// A held sticker whose note came back is an ordinary one again; one the user left closes.
void step(app::App& app);

}  // namespace bkl_app::typed_orphans
