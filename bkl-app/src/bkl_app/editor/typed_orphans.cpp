/*
 * Decides which open stickers whose note is gone from the board stay open because the user is
 * typing in them, and when they may close. hold runs after a reload: it marks such stickers in
 * file_removed and keeps the text their editor last flushed. step runs each frame: it releases a
 * held sticker whose note came back, and tears down one no longer typed in. Both read typed_at and
 * the keyboard owner through typed_in.
 */
#include "bkl_app/editor/typed_orphans.hpp"

#include <fmt/core.h>

#include <string>
#include <vector>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/vault/left_out.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

namespace bkl_app::typed_orphans {

namespace {

using app::App;
using app::BoardState;

// Copied out under the owner's mutex, so the lock is released before any sticker is judged.
std::optional<std::string> keyboard_owner(const App& app) {
  const auto& owner = app.stickers.handles.edit_owner;
  std::lock_guard lock(owner->mu);
  return owner->id;
}

// The keyboard owner always counts; otherwise the last typing must be strictly under TYPING_GRACE
// ago, so typing 1.9 s back holds and 2 s back does not.
bool typed_in(const App& app, const std::string& id, const std::optional<std::string>& owner, Instant now) {
  if (owner == id) return true;
  auto it = app.stickers.typed_at.find(id);
  return it != app.stickers.typed_at.end() && now - it->second < TYPING_GRACE;
}

}  // namespace

void hold(App& app) {
  auto& st = app.stickers;
  // A note missing from a partial board may still be in the vault: nothing closes then.
  if (app.vault.board->with([](BoardState& b) { return b.partial; })) return;
  const auto owner = keyboard_owner(app);
  const Instant now = app.ports.now();
  std::vector<std::string> held;
  {
    // Ephemerals before the board, held together so no frame is judged against a board that
    // changes midway.
    std::lock_guard eph(st.ephemerals->mu);
    std::lock_guard lock(app.vault.board->mu);
    for (const auto& f : st.frames) {
      if (app.vault.board->value.get(f.id) || st.ephemerals->value.contains(f.id) || st.file_removed.contains(f.id))
        continue;
      if (typed_in(app, f.id, owner, now)) held.push_back(f.id);
    }
  }
  // Reports and keeping run after the locks are released, since keep_orphan_body takes the vault
  // again.
  for (const auto& id : held) {
    st.file_removed.insert(id);
    app.ports.report(fmt::format("bkl-app: the file of note {} was removed while it was typed in; its sticker stays "
                                 "until the user leaves it",
                                 id),
                     "warn");
    std::optional<std::string> sent;
    if (app.ntv) {
      std::lock_guard lock(app.ntv->host.mu);
      if (auto h = app.ntv->host.value.handle(id)) {
        sent = h->with_session([](bkl_platform_mac::ntv::session::EditorSession& s) { return s.core.flushed_md; });
      }
    }
    // What reached the board but not the file went with the note: it is kept before anything else.
    if (sent) left_out::keep_orphan_body(app.vault, st, app.handles, app.ports, app.i18n(), id, *sent);
  }
}

void step(App& app) {
  auto& st = app.stickers;
  if (st.file_removed.empty()) return;
  const auto owner = keyboard_owner(app);
  const Instant now = app.ports.now();
  // Copied first because the loop erases from file_removed.
  std::vector<std::string> ids(st.file_removed.begin(), st.file_removed.end());
  for (const auto& id : ids) {
    const bool back = app.vault.board->with([&](BoardState& b) { return b.get(id) != nullptr; });
    if (back) {
      st.file_removed.erase(id);
      continue;
    }
    if (typed_in(app, id, owner, now)) continue;
    st.file_removed.erase(id);
    st.typed_at.erase(id);
    app.ports.report(fmt::format("bkl-app: the sticker of removed note {} closes; the user left it", id), "");
    // Its editor closes with the departed ones, and its last text is kept like the rest.
    app::teardown_float_view(st, id);
  }
}

}  // namespace bkl_app::typed_orphans
