/*
 * Reads and replaces the cell's board handle and writer thread under its read-write lock, and
 * builds the pipeline's note writer, which looks the board up again on every call. The writer
 * therefore reaches whichever board put_board stored last.
 */
#include "bkl_app/vault/board_cell.hpp"

#include <mutex>

namespace bkl_app::app {

SharedBoardCell make_board_cell(Board board) {
  auto cell = std::make_shared<BoardCell>();
  cell->board = std::move(board);
  return cell;
}

Board cell_board(const BoardCell& cell) {
  std::shared_lock lock(cell.mu);
  return cell.board;
}

std::shared_ptr<write_worker::WriteWorker> cell_writes(const BoardCell& cell) {
  std::shared_lock lock(cell.mu);
  return cell.writes;
}

void put_board(BoardCell& cell, Board board, std::shared_ptr<write_worker::WriteWorker> writes) {
  std::unique_lock lock(cell.mu);
  cell.board = std::move(board);
  cell.writes = std::move(writes);
}

bkl_core::write_pipeline::NoteWriter make_cell_writer(SharedBoardCell cell, WriteErrors errors) {
  return [cell = std::move(cell), errors = std::move(errors)](std::string_view id) -> bkl_core::Status {
    const Board board = cell ? cell_board(*cell) : Board{};
    // A null cell, or one given no board yet, fails with code 0 and writes nothing.
    if (!board) return std::unexpected(bkl_core::Error{"no vault is open", 0});
    auto st = board->with([&](bkl_ui::state::BoardState& s) {
      auto written = s.write_note_now(id);
      // Only a successful write is marked as the board's own.
      if (written) s.mark_written(id);
      return written;
    });
    // Each failure overwrites the id's entry; a later success leaves it in place.
    if (!st && errors) (*errors)[std::string(id)] = st.error();
    return st;
  };
}

}  // namespace bkl_app::app
