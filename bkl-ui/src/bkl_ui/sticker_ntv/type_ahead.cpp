/*
 * Holds the typing meant for a newly made sticker until its editor can take it. route_typing moves
 * key, text and IME events out of a window's frame into the held sticker's waiting list, tagging
 * each with the current pass. take_waiting hands them over, sorted by arrival, once a later pass
 * has begun. The hold's clock starts at whichever of holds_typing_for or route_typing sees it
 * first, and either can end it by time; a button press or forget_typing ends it too.
 * begin_typing_pass must run before each pass's windows, or this pass's typing would count as
 * ready.
 */
#include "bkl_ui/sticker_ntv/type_ahead.hpp"

#include <algorithm>
#include <variant>

namespace bkl_ui::sticker_ntv {

void hold_typing_for(TypeAhead& t, std::string id) { t.hold = TypeAhead::Hold{std::move(id), std::nullopt}; }

void end_typing_hold(TypeAhead& t) { t.hold.reset(); }

void begin_typing_pass(TypeAhead& t) { ++t.pass; }

namespace {

// The hold's time, started at its first frame.
bkl_gui::Instant started(TypeAhead::Hold& h, bkl_gui::Instant now) {
  if (!h.since) h.since = now;
  return *h.since;
}

}  // namespace

bool holds_typing_for(TypeAhead& t, std::string_view id, bkl_gui::Instant now, bool has_keyboard) {
  if (!t.hold || t.hold->target != id) return false;
  const bkl_gui::Instant since = started(*t.hold, now);
  // The limit ends the hold whatever the keyboard does, while the shorter time ends it only once
  // the sticker has the keyboard: at 3000 ms it ends if the sticker has the keyboard, and
  // otherwise it lasts until 5000 ms.
  if (now - since >= TYPE_AHEAD_LIMIT || (now - since >= TYPE_AHEAD_HOLD && has_keyboard)) {
    t.hold.reset();
    return false;
  }
  return true;
}

bool routes_typing(const TypeAhead& t) { return t.hold.has_value(); }

namespace {

bool typing(const bkl_gui::InputEvent& e) {
  return std::holds_alternative<bkl_gui::KeyEvent>(e) || std::holds_alternative<bkl_gui::TextEvent>(e) ||
         std::holds_alternative<bkl_gui::ImeEvent>(e);
}

bool user_press(const bkl_gui::InputEvent& e) {
  const auto* b = std::get_if<bkl_gui::PointerButtonEvent>(&e);
  return b && b->pressed;
}

}  // namespace

std::vector<bkl_gui::InputEvent> route_typing(TypeAhead& t, const std::vector<bkl_gui::InputEvent>& events,
                                              bkl_gui::Instant now, bool* moved) {
  if (moved) *moved = false;
  if (!t.hold) return events;
  // Only the hard limit is checked here; the keyboard-dependent end is left to holds_typing_for.
  if (now - started(*t.hold, now) >= TYPE_AHEAD_LIMIT) {
    t.hold.reset();
    return events;
  }
  std::vector<bkl_gui::InputEvent> kept;
  for (size_t i = 0; i < events.size(); ++i) {
    const bkl_gui::InputEvent& e = events[i];
    if (user_press(e)) {
      t.hold.reset();
      // The press and everything after it stay in this window, so typing after the click goes
      // where the user clicked; typing before it has already moved.
      kept.insert(kept.end(), events.begin() + std::ptrdiff_t(i), events.end());
      return kept;
    }
    if (!typing(e)) {
      kept.push_back(e);
      continue;
    }
    // The pass tag keeps take_waiting from handing this event over until a later pass has begun.
    t.waiting[t.hold->target].push_back(TypeAhead::Taken{e, t.pass});
    if (moved) *moved = true;
  }
  return kept;
}

namespace {

std::uint64_t arrival_of(const bkl_gui::InputEvent& e) {
  return std::visit(
      [](const auto& v) -> std::uint64_t {
        // Event kinds without an arrival field sort as 0, ahead of every stamped event.
        if constexpr (requires { v.arrival; }) {
          return v.arrival;
        } else {
          return 0;
        }
      },
      e);
}

bool ready(const TypeAhead& t, const TypeAhead::Taken& k) { return k.pass < t.pass; }

}  // namespace

std::vector<bkl_gui::InputEvent> take_waiting(TypeAhead& t, std::string_view id) {
  auto it = t.waiting.find(std::string(id));
  if (it == t.waiting.end()) return {};
  std::vector<TypeAhead::Taken>& all = it->second;
  // Ready entries move to the front in their order; those taken in the current pass stay behind
  // for a later call.
  auto later = std::stable_partition(all.begin(), all.end(), [&](const TypeAhead::Taken& k) { return ready(t, k); });
  std::stable_sort(all.begin(), later, [](const TypeAhead::Taken& a, const TypeAhead::Taken& b) {
    return arrival_of(a.event) < arrival_of(b.event);
  });
  std::vector<bkl_gui::InputEvent> out;
  for (auto k = all.begin(); k != later; ++k) out.push_back(std::move(k->event));
  all.erase(all.begin(), later);
  // The emptied entry is dropped so the map holds only stickers with something waiting.
  if (all.empty()) t.waiting.erase(it);
  return out;
}

bool has_waiting(const TypeAhead& t, std::string_view id) {
  auto it = t.waiting.find(std::string(id));
  return it != t.waiting.end() &&
         std::any_of(it->second.begin(), it->second.end(), [&](const TypeAhead::Taken& k) { return ready(t, k); });
}

void forget_typing(TypeAhead& t, std::string_view id) {
  t.waiting.erase(std::string(id));
  if (t.hold && t.hold->target == id) t.hold.reset();
}

}  // namespace bkl_ui::sticker_ntv
