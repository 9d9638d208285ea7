/*
 * Tracks, per thread, the ranks of the ordered locks held, so that a lock taken at a rank not
 * above the last one held counts as out of order.
 */
#include "bkl_ui/state/lock_order.hpp"
#include "bkl_core/trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bkl_ui::state::lock_order {

namespace {
thread_local std::vector<Rank> HELD;
}

bool note_acquire(Rank rank) {
  const bool ok = HELD.empty() || HELD.back() < rank;
  HELD.push_back(rank);
  return ok;
}

void note_release(Rank rank) {
  for (auto it = HELD.rbegin(); it != HELD.rend(); ++it) {
    if (*it == rank) {
      // Erases the most recent entry of that rank; the base of the next reverse iterator points at
      // that entry.
      HELD.erase(std::next(it).base());
      return;
    }
  }
}

bool checking() {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

void order_violation(Rank rank) {
  bkl_core::trace::err_c("bkl-ui: lock order violated: rank %u taken while a later one is held\n", unsigned(rank));
  std::abort();
}

}  // namespace bkl_ui::state::lock_order
