#include "bkl_app/chrome/board_key.hpp"

#include <algorithm>
#include <cstdint>

#include "bkl_app/draw_mix.hpp"
#include "bkl_ui/board/board_rows.hpp"
#include "bkl_ui/board/board_window.hpp"
#include "bkl_ui/board/edge_board.hpp"
#include "bkl_ui/look/theme.hpp"

namespace bkl_app::board_key {
namespace {

namespace bw = bkl_ui::board_window;

// Something on the board moves, or runs out, without asking for a frame of its own.
bool busy(app::BoardHandles& h, Instant now) {
  // Hover fades, the tooltip and the fold's watch while the pointer is over it.
  if (bkl_ui::edge_board::CURSOR_ON_BOARD.load()) return true;
  if (bw::toast_showing(h.toast->get(), now)) return true;
  const bool armed = h.delete_armed->with([&](const auto& m) {
    return std::any_of(m.begin(), m.end(), [&](const auto& e) { return bw::arm_holds(e.second, now); });
  });
  if (armed || !h.list_delete_armed->get().empty()) return true;
  if (h.adding_board->get() || h.renaming->get()) return true;
  // A text field with the keyboard, or about to take it: the caret, and the retried activation.
  return h.focus->with([](const bw::BoardFocus& f) { return f.input_focused || f.pending.has_value(); });
}

}  // namespace

std::optional<uint64_t> key_of_open(app::App& app, Instant now) {
  auto& h = app.handles;
  if (busy(h, now)) return std::nullopt;
  draw_mix::Mix m;
  if (const auto& board = app.vault.board) {
    m.word(reinterpret_cast<uintptr_t>(board.get()));
    board->with([&](const app::BoardState& b) {
      m.word(b.generation);
      m.text(b.vault_root.native());
      m.text(b.current_board);
    });
  }
  m.text(h.lang->get());
  m.word(bkl_ui::theme::current_index());
  m.text(h.search->get());
  const auto chips = h.chips->get();
  m.word(chips.size());
  for (auto chip : chips) m.word(chip);
  m.opt_text(h.list_filter->get());
  m.opt_text(h.vault_lost->get());
  m.word(h.vault_held && h.vault_held->get());
  m.opt_text(h.quick_hotkey->get());
  return m.h;
}

}  // namespace bkl_app::board_key
