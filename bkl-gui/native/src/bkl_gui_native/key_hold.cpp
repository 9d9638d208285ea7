#include "key_hold.hpp"

#include <algorithm>

namespace bkl_gui::native {
namespace {

// Server times wrap: `a` is later than `b` when it is ahead of it by less than half the range.
bool later(std::uint32_t a, std::uint32_t b) { return std::int32_t(a - b) > 0; }

}  // namespace

bool extend_hold(KeyHold& h, std::uint32_t time, std::uint32_t window, KeyHold::Clock::time_point until,
                 std::uint64_t count) {
  if (!h.held) return false;
  h.held->until = until;
  // Held on for a later click or key, which waits for its own word. One that knows no time, or an
  // older one arriving late, keeps the hold on only; one counted after the last is later whatever
  // its time says.
  auto& w = h.held->waiting;
  const bool after = w.empty() || (count != 0 && w.back().count != 0 ? count > w.back().count : later(time, w.back().time));
  if (time != 0 && after) w.push_back({time, window, count});
  return true;
}

void start_hold(KeyHold& h, std::uint32_t time, std::uint32_t window, KeyHold::Clock::time_point until,
                std::uint64_t count) {
  h.held = KeyHold::Held{{{time, window, count}}, until};
}

void keep_hold(KeyHold& h, KeyHold::Clock::time_point until) {
  if (h.held) h.held->until = until;
}

Word take_word(KeyHold& h, std::uint32_t time, std::uint32_t kept_in, std::uint64_t count) {
  if (!h.held) return Word::Nothing;
  if (time == 0) return Word::LetGo;
  // A word answers the event of its time (or count) and every one before it; the one that started
  // the hold without a time is answered by any word.
  using Event = KeyHold::Held::Event;
  auto& w = h.held->waiting;
  const auto waits = [&](const Event& e) {
    if (count != 0 && e.count != 0) return e.count > count;
    return e.time != 0 && later(e.time, time);
  };
  const auto answered = std::find_if(w.begin(), w.end(), waits);
  if (answered == w.begin()) return Word::Nothing;
  w.erase(w.begin(), answered);
  if (w.empty()) return Word::LetGo;
  // Later clicks or keys wait: the keys go on only into the window they are all in, which keeps the
  // keyboard; sent anywhere else, those typed after a later click could not follow it.
  const auto there = [&](const Event& e) { return e.window == kept_in; };
  const bool all_there = kept_in != 0 && std::all_of(w.begin(), w.end(), there);
  return all_there ? Word::LetGoAndHoldOn : Word::Nothing;
}

bool timed_out(const KeyHold& h, KeyHold::Clock::time_point now) { return h.held && now >= h.held->until; }

}  // namespace bkl_gui::native
