#pragma once
// A sequence of records kept where a text keeps its positions (attribute runs, laid-out lines):
// a gap buffer whose gap stays at the last insertion or removal, and a pending step (a change of
// position) that holds for every record from one index on. An edit inserts, erases and shifts
// next to the edit before, so its cost is that of the records between the two edits, not of the
// records after it; a typist's edits follow one another, and a long text costs what a short one
// does.
//
// `Ops` says what a step is: `Ops::Step` (value-initialised means no change), `Ops::add(step,
// step)`, `Ops::is_zero(step)`, and `Ops::apply(record, step)` / `Ops::unapply(record, step)`,
// which move a record's positions by the step and back.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace bkl_sys {

template <class T, class Ops>
class GapSteps {
 public:
  using Step = typename Ops::Step;

  size_t size() const { return items_.size() - gap_len_; }
  bool empty() const { return size() == 0; }

  // Record k with its positions as they are now.
  T operator[](size_t k) const {
    T t = slot(k);
    if (stepped(k)) Ops::apply(t, step_);
    return t;
  }
  T back() const { return (*this)[size() - 1]; }
  // Record k as stored: right in every field the step does not move.
  const T& stored(size_t k) const { return slot(k); }
  T& stored(size_t k) { return slot(k); }
  // Whether the pending step holds for record k, and the step.
  bool stepped(size_t k) const { return k >= step_from_; }
  const Step& step() const { return step_; }

  // Record k becomes `t`, its positions given as they are now.
  void put(size_t k, T t) {
    if (stepped(k)) Ops::unapply(t, step_);
    slot(k) = std::move(t);
  }

  // The positions of records k and after move by `d`.
  void shift(size_t k, const Step& d) {
    if (Ops::is_zero(d) || k >= size()) return;
    settle_step_at(k);
    step_ = Ops::add(step_, d);
  }

  // Inserts n records, their positions as they are now, before record k.
  template <class It>
  void insert(size_t k, It first, size_t n) {
    if (n == 0) return;
    settle_step_at(k);
    if (gap_len_ < n) {
      const size_t count = size();
      const size_t gap = std::max<size_t>(n + count / 2, 16);
      std::vector<T> grown(count + gap);
      for (size_t j = 0; j < k; ++j) grown[j] = std::move(slot(j));
      for (size_t j = k; j < count; ++j) grown[j + gap] = std::move(slot(j));
      items_ = std::move(grown);
      gap_at_ = k;
      gap_len_ = gap;
    } else {
      move_gap(k);
    }
    // The new records lie before the stepped part, so they are stored as they are.
    for (size_t j = 0; j < n; ++j, ++first) items_[k + j] = *first;
    gap_at_ += n;
    gap_len_ -= n;
    step_from_ = k + n;
  }

  void erase(size_t k, size_t n) {
    if (n == 0) return;
    settle_step_at(k + n);
    move_gap(k + n);
    // The erased records join the gap and let go of what they hold now.
    for (size_t j = k; j < k + n; ++j) items_[j] = T{};
    gap_at_ = k;
    gap_len_ += n;
    step_from_ = k;
  }

  void clear() { *this = GapSteps{}; }

 private:
  T& slot(size_t k) { return items_[k < gap_at_ ? k : k + gap_len_]; }
  const T& slot(size_t k) const { return items_[k < gap_at_ ? k : k + gap_len_]; }

  void move_gap(size_t k) {
    const auto at = [&](size_t i) { return items_.begin() + static_cast<std::ptrdiff_t>(i); };
    // Without a gap nothing moves: a record moved onto itself can lose what it holds (a vector
    // does).
    if (gap_len_ > 0 && k < gap_at_) {
      std::move_backward(at(k), at(gap_at_), at(gap_at_ + gap_len_));
    } else if (gap_len_ > 0 && k > gap_at_) {
      std::move(at(gap_at_ + gap_len_), at(k + gap_len_), at(gap_at_));
    }
    gap_at_ = k;
  }

  // The pending step starts at record k, every record keeping its positions: records that leave
  // the stepped part take the step into what they store, records that join it give it back.
  void settle_step_at(size_t k) {
    if (!Ops::is_zero(step_)) {
      for (size_t j = step_from_; j < k; ++j) Ops::apply(slot(j), step_);
      for (size_t j = k; j < step_from_; ++j) Ops::unapply(slot(j), step_);
    }
    step_from_ = k;
  }

  std::vector<T> items_{};
  size_t gap_at_{0};
  size_t gap_len_{0};
  size_t step_from_{0};
  Step step_{};
};

}  // namespace bkl_sys
