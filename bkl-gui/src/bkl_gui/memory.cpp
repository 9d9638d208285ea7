/*
 * Keeps one focused id per window; a request replaces any holder, and surrender erases the entry
 * only when the caller holds it.
 */
#include "bkl_gui/memory.hpp"

namespace bkl_gui {

std::optional<Id> Memory::focused(ViewportId vp) const {
  auto it = focus_.find(vp);
  if (it == focus_.end()) return std::nullopt;
  return it->second;
}

bool Memory::has_focus(ViewportId vp, Id id) const {
  auto f = focused(vp);
  return f && *f == id;
}

void Memory::request_focus(ViewportId vp, Id id) { focus_[vp] = id; }

void Memory::surrender_focus(ViewportId vp, Id id) {
  if (has_focus(vp, id)) focus_.erase(vp);
}

}  // namespace bkl_gui
