#pragma once
// The writer thread of one open vault. The frame takes a note's write from the board (bytes,
// file, what the board knew of the file) and hands it here; the thread does the disk work (the
// look at the file for another program's version, the write, fsync and rename) without the board,
// then tells the board what it learned under the board's lock, briefly. Writes run one at a time
// in the order given, and a note has at most one write queued or running, so a note's writes land
// in order. The frame reads the outcomes each frame; quit, the terminate flush and a vault switch
// wait until the thread is idle before they write on their own.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bkl_app/vault/unsaved_keeper.hpp"
#include "bkl_core/result.hpp"
#include "bkl_ui/state/cell.hpp"
#include "bkl_ui/state/state_board.hpp"

namespace bkl_app::write_worker {

// How one write went; `current` when the note was still what was written as it landed, so
// nothing newer waits to be written.
struct Landed {
  std::string id{};
  std::optional<bkl_core::Error> error{};
  bool current{false};
};

// The text of a note that cannot reach its file now, to be kept meanwhile.
struct KeepJob {
  std::string id{};
  std::string title{};
  std::string bytes{};
  int64_t unix_secs{0};
};

class WriteWorker {
 public:
  // A write that fails keeps its text with `keeper` (none: it is not kept).
  WriteWorker(bkl_ui::state::Shared<bkl_ui::state::BoardState> board,
              std::shared_ptr<unsaved_keeper::UnsavedKeeper> keeper = nullptr);
  ~WriteWorker();
  WriteWorker(const WriteWorker&) = delete;
  WriteWorker& operator=(const WriteWorker&) = delete;

  // Queues the write; false (nothing queued) while the note has a write queued or running.
  bool submit(bkl_ui::state::NoteWrite w);
  // Queues the keeping of a note's text; false (nothing queued) while the note has a write or a
  // keep queued or running.
  bool submit_keep(KeepJob job);
  const std::shared_ptr<unsaved_keeper::UnsavedKeeper>& keeper() const { return keeper_; }
  bool busy_with(const std::string& id) const;
  bool busy() const;
  // The outcomes since the last call, in the order the writes ran.
  std::vector<Landed> take_landed();
  // The titles of the notes whose text nothing took since the last call, each once until a keep
  // of it works again.
  std::vector<std::string> take_kept_nowhere();
  // Returns once nothing is queued or running.
  void wait_idle() const;

 private:
  void run();
  void write_one(const bkl_ui::state::NoteWrite& w);
  void keep_one(const KeepJob& job);

  bkl_ui::state::Shared<bkl_ui::state::BoardState> board_;
  std::shared_ptr<unsaved_keeper::UnsavedKeeper> keeper_;
  mutable std::mutex mu_{};
  mutable std::condition_variable cv_{};
  std::deque<bkl_ui::state::NoteWrite> queue_{};
  std::deque<KeepJob> keeps_{};
  std::set<std::string> in_flight_{};
  std::vector<Landed> landed_{};
  std::vector<std::string> kept_nowhere_{};
  // The notes whose text nothing took (writer thread only).
  std::set<std::string> nowhere_ids_{};
  bool stop_{false};
  std::thread thread_{};
};

}  // namespace bkl_app::write_worker
