#pragma once
// The order in which the shared cells may be locked while another is held. Every nested lock
// site takes its locks through `ordered_lock`; a debug build stops at the first lock taken out
// of order, so a wrong order shows up as a failed check instead of a rare deadlock.
#include <cstdint>
#include <mutex>
#include <string_view>

namespace bkl_ui::state::lock_order {

// Lower ranks are taken first.
enum class Rank : uint8_t {
  Pipeline = 10,    // the write pipeline
  EditorGlue = 15,  // the editors' windows and their input
  EditorHost = 20,  // the editor host record
  Fresh = 30,       // the fresh stickers
  Ephemerals = 40,  // the ephemeral notes
  Board = 50,       // the board state
  EditFocus = 60,
  DueToasts = 70,
  EventTx = 80,     // the editor event sender
  Cmds = 90,        // the UI command queue
};

// Records that this thread takes a lock of this rank; false when it already holds one of the
// same or a later rank.
bool note_acquire(Rank rank);
void note_release(Rank rank);
// Whether the checks stop the process (debug builds).
bool checking();

// A lock guard that records its rank while held.
template <class Mutex>
class OrderedLock {
 public:
  OrderedLock(Mutex& mu, Rank rank) : lock_(mu), rank_(rank) { check(note_acquire(rank), rank); }
  ~OrderedLock() { note_release(rank_); }
  OrderedLock(const OrderedLock&) = delete;
  OrderedLock& operator=(const OrderedLock&) = delete;

 private:
  static void check(bool ok, Rank rank);
  std::lock_guard<Mutex> lock_;
  Rank rank_;
};

[[noreturn]] void order_violation(Rank rank);

template <class Mutex>
void OrderedLock<Mutex>::check(bool ok, Rank rank) {
  if (!ok && checking()) order_violation(rank);
}

}  // namespace bkl_ui::state::lock_order
