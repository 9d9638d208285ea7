#include "bkl_ui/sticker_ntv/type_ahead.hpp"

#include <variant>

namespace bkl_ui::sticker_ntv {

void hold_typing_for(TypeAhead& t, std::string id) { t.hold = TypeAhead::Hold{std::move(id), std::nullopt}; }

void end_typing_hold(TypeAhead& t) { t.hold.reset(); }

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
  if (now - started(*t.hold, now) >= TYPE_AHEAD_LIMIT) {
    t.hold.reset();
    return events;
  }
  std::vector<bkl_gui::InputEvent> kept;
  for (size_t i = 0; i < events.size(); ++i) {
    const bkl_gui::InputEvent& e = events[i];
    if (user_press(e)) {
      t.hold.reset();
      kept.insert(kept.end(), events.begin() + std::ptrdiff_t(i), events.end());
      return kept;
    }
    if (!typing(e)) {
      kept.push_back(e);
      continue;
    }
    t.waiting[t.hold->target].push_back(e);
    if (moved) *moved = true;
  }
  return kept;
}

std::vector<bkl_gui::InputEvent> take_waiting(TypeAhead& t, std::string_view id) {
  auto it = t.waiting.find(std::string(id));
  if (it == t.waiting.end()) return {};
  std::vector<bkl_gui::InputEvent> out = std::move(it->second);
  t.waiting.erase(it);
  return out;
}

bool has_waiting(const TypeAhead& t, std::string_view id) { return t.waiting.contains(std::string(id)); }

void forget_typing(TypeAhead& t, std::string_view id) {
  t.waiting.erase(std::string(id));
  if (t.hold && t.hold->target == id) t.hold.reset();
}

}  // namespace bkl_ui::sticker_ntv
