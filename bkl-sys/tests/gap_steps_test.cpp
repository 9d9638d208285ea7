// The gap buffer with a pending step against a plain vector, after every random insertion,
// removal, shift and overwrite: the records carry a position the steps move and a vector they own,
// so a record moved onto itself or a step applied twice or not at all shows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bkl_sys/text/gap_steps.hpp"

namespace bkl_sys {
namespace {

struct Rec {
  size_t pos{0};
  std::vector<int> payload{};
  bool operator==(const Rec&) const = default;
};

struct RecSteps {
  using Step = size_t;
  static Step add(Step a, Step b) { return a + b; }
  static bool is_zero(Step s) { return s == 0; }
  static void apply(Rec& r, Step s) { r.pos += s; }
  static void unapply(Rec& r, Step s) { r.pos -= s; }
};

TEST(GapSteps, MatchesAPlainVectorAfterRandomEdits) {
  std::mt19937 rng(56);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  GapSteps<Rec, RecSteps> store;
  std::vector<Rec> ref;
  size_t at = 0;  // where the last edit was: most edits follow it, as typing does
  for (int step = 0; step < 20000; ++step) {
    const size_t n = ref.size();
    at = pick(3) == 0 ? pick(n + 1) : std::min(n, at + pick(3));
    const int value = static_cast<int>(step);
    switch (pick(4)) {
      case 0: {
        std::vector<Rec> added(1 + pick(3));
        for (Rec& r : added) r = Rec{pick(1000), {value, value + 1}};
        store.insert(at, added.begin(), added.size());
        ref.insert(ref.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
        break;
      }
      case 1: {
        const size_t k = std::min(n - at, pick(3));
        store.erase(at, k);
        ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(at), ref.begin() + static_cast<std::ptrdiff_t>(at + k));
        break;
      }
      case 2: {
        const size_t d = pick(2) ? pick(5) : static_cast<size_t>(-static_cast<std::ptrdiff_t>(pick(5)));
        store.shift(at, d);
        for (size_t k = at; k < n; ++k) ref[k].pos += d;
        break;
      }
      default:
        if (at < n) {
          const Rec r{pick(1000), {value}};
          store.put(at, r);
          ref[at] = r;
        }
    }
    ASSERT_EQ(store.size(), ref.size()) << "step " << step;
    for (size_t k = 0; k < ref.size(); ++k) ASSERT_EQ(store[k], ref[k]) << "step " << step << " record " << k;
  }
}

}  // namespace
}  // namespace bkl_sys
