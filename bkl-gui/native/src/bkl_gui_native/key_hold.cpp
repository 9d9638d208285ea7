#include "key_hold.hpp"

namespace bkl_gui::native {

bool extend_hold(KeyHold& h, std::uint32_t time, KeyHold::Clock::time_point until) {
  if (!h.held) return false;
  h.held->until = until;
  // Held on for a later click or key: the word for an earlier one no longer lets them go.
  if (time != 0 && std::int32_t(time - h.held->since) > 0) h.held->since = time;
  return true;
}

void start_hold(KeyHold& h, std::uint32_t time, KeyHold::Clock::time_point until) { h.held = KeyHold::Held{time, until}; }

void keep_hold(KeyHold& h, KeyHold::Clock::time_point until) {
  if (h.held) h.held->until = until;
}

bool word_lets_go(const KeyHold& h, std::uint32_t time) {
  // Server times wrap: a word is for the held event or a later one when it is not behind it.
  return h.held && (time == 0 || std::int32_t(time - h.held->since) >= 0);
}

bool timed_out(const KeyHold& h, KeyHold::Clock::time_point now) { return h.held && now >= h.held->until; }

}  // namespace bkl_gui::native
