#pragma once
// The board of the vault that is open now, as the note writer and the editors' hooks reach it.
// The hooks are installed once for the process and outlive every vault; a vault switch puts the
// next vault's board into this cell, so a hook made before the switch works on the new board
// from then on instead of writing into the folder that was left.
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "bkl_app/cells.hpp"
#include "bkl_core/write_pipeline.hpp"
#include "bkl_ui/state/state.hpp"

namespace bkl_app::write_worker {
class WriteWorker;
}

namespace bkl_app::app {

using Board = Shared<bkl_ui::state::BoardState>;

// Many readers (every hook call, every note write) and one writer (the switch): a read-write lock,
// held only to copy or replace the handle, never while the board itself is locked.
struct BoardCell {
  mutable std::shared_mutex mu{};
  Board board{};
  // The open vault's writer thread, which a writer outside the frame waits for first.
  std::shared_ptr<write_worker::WriteWorker> writes{};
};
using SharedBoardCell = std::shared_ptr<BoardCell>;

SharedBoardCell make_board_cell(Board board = {});

// The board the cell holds now; none before the first vault was adopted.
Board cell_board(const BoardCell& cell);
// The writer thread of the board the cell holds now; none without one.
std::shared_ptr<write_worker::WriteWorker> cell_writes(const BoardCell& cell);
// Makes `board` (and its writer thread) the one every holder of the cell reaches from its next
// call on.
void put_board(BoardCell& cell, Board board, std::shared_ptr<write_worker::WriteWorker> writes = {});

// The last error of each failed write, with its system code.
using WriteErrors = std::shared_ptr<std::map<std::string, bkl_core::Error>>;

// The note writer of the write pipeline: writes the note from the board the cell holds when it
// runs and records it as our own write; a failure's error is kept in `errors` under the note's id.
bkl_core::write_pipeline::NoteWriter make_cell_writer(SharedBoardCell cell, WriteErrors errors);

}  // namespace bkl_app::app
