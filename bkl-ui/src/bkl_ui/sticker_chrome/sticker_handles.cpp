/*
 * Shared helpers for the sticker pass: queueing UI commands under the Cmds lock, applying a manual
 * height floor, and building a StickerView from an ephemeral note first and the board otherwise.
 */
#include "bkl_ui/sticker_chrome/sticker_handles.hpp"

#include <cmath>

#include "bkl_core/tasks_compat.hpp"
#include "bkl_ui/state/lock_order.hpp"

namespace bkl_ui::sticker_chrome {

// Any sheet other than Clock reads as Palette.
std::string_view debug_text(Sheet s) { return s == Sheet::Clock ? "Clock" : "Palette"; }

void push_cmd(const StickerHandles& handles, UiCmd cmd) {
  // With no command queue, the command is dropped.
  if (!handles.cmds) return;
  state::lock_order::OrderedLock lock(handles.cmds->mu, state::lock_order::Rank::Cmds);
  handles.cmds->cmds.push_back(std::move(cmd));
}

float with_manual_floor(bool has_floor, float height, float floor) {
  if (!has_floor) return height;
  // A NaN side yields the other: a NaN height with floor 200 gives 200.
  if (std::isnan(height)) return floor;
  if (std::isnan(floor)) return height;
  return std::max(height, floor);
}

namespace {

StickerView view_from_note(const bkl_core::model::Note& n) {
  StickerView v;
  v.title = std::string(bkl_core::tasks_compat::strip_tasks_markers(n.title));
  v.color = n.color;
  v.repeat = n.repeat;
  v.due = n.due;
  v.pinned = n.pinned;
  v.done = n.done.has_value();
  return v;
}

}  // namespace

StickerView view_of(const SharedBoard& board, const StickerHandles& handles, std::string_view id) {
  if (handles.ephemerals) {
    std::optional<StickerView> v = handles.ephemerals->with([&](auto& m) -> std::optional<StickerView> {
      auto it = m.find(std::string(id));
      if (it == m.end()) return std::nullopt;
      return view_from_note(it->second.note);
    });
    // An ephemeral copy wins over the board's note.
    if (v) return *v;
  }
  if (!board) return {};
  return board->with([&](BoardState& b) {
    const auto* n = b.get(id);
    // A missing note gets an empty view whose unread flag follows the board's partial flag.
    if (!n) return StickerView{.unread = b.partial};
    StickerView v = view_from_note(*n);
    v.damaged = b.parse_failed.contains(std::string(id));
    return v;
  });
}

}  // namespace bkl_ui::sticker_chrome
