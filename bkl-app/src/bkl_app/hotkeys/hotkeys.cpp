/*
 * Turns the five hotkey kinds of TABLE into external events and display texts, and registers every
 * combination through a facility maker; a press, delivered on the facility's own thread, becomes
 * an event pushed onto the shared queue for the frame to handle.
 */
#include "bkl_app/hotkeys/hotkeys.hpp"

#include <fmt/core.h>

#include <utility>
#include <vector>

namespace bkl_app::hotkeys {

using bkl_ui::ext::ExtEvent;

// Kind 4 and any kind past the table fall to the default and hide the stickers.
ExtEvent event_for(size_t kind) {
  switch (kind) {
    case KIND_QUICK: return ExtEvent::OpenQuickAdd{};
    case KIND_NEW_NOTE: return ExtEvent::NewNote{};
    case KIND_EDGE: return ExtEvent::ShowEdge{};
    case KIND_SETTINGS: return ExtEvent::OpenSettings{};
    default: return ExtEvent::HideStickers{};
  }
}

std::string combo_text(uint16_t mods, std::string_view key) {
  // The keys as a PC keyboard names them: the command modifier is Super, the option one Alt.
  std::string out;
  if (mods & MOD_COMMAND) out += "Super+";
  if (mods & MOD_OPTION) out += "Alt+";
  if (mods & MOD_CONTROL) out += "Ctrl+";
  if (mods & MOD_SHIFT) out += "Shift+";
  if (key == KEY_COMMA) {
    out += ",";
  } else if (key == KEY_B || key == KEY_E || key == KEY_H || key == KEY_N) {
    // Drops the "Key" prefix: Super, Alt and Shift with KEY_N give "Super+Alt+Shift+N".
    out += key.substr(3);
  } else {
    out += key;
  }
  return out;
}

// TABLE is indexed unchecked, so kind must be below TABLE.size().
std::string kind_text(size_t kind) { return combo_text(TABLE[kind].mods, TABLE[kind].key); }

std::optional<Registration> setup_hotkey(const bkl_ui::ext::SharedExtQueue& queue, const Ports& ports,
                                         const FacilityMaker& make) {
  auto made = make();
  if (!made) {
    ports.report(fmt::format("bkl: global hotkey manager creation failed: {}", made.error().text), "error");
    return std::nullopt;
  }
  Registration reg{std::move(*made), {}};
  std::vector<std::pair<uint32_t, size_t>> dispatch;
  // A combination that fails is reported and skipped: its flag stays false and it gets no dispatch
  // entry, while the rest still register.
  for (size_t kind = 0; kind < TABLE.size(); ++kind) {
    auto id = reg.manager.register_key(TABLE[kind].mods, TABLE[kind].key);
    if (!id) {
      ports.report(fmt::format("bkl: hotkey registration failed (possibly taken by another app): {}", id.error().text),
                   "error");
      continue;
    }
    reg.flags[kind] = true;
    dispatch.emplace_back(*id, kind);
  }
  // Set only after every registration, since the X facility refuses registrations once its handler
  // thread runs; releases are ignored.
  reg.manager.set_handler([dispatch = std::move(dispatch), queue](uint32_t id, bool pressed) {
    if (!pressed) return;
    for (const auto& [known, kind] : dispatch) {
      if (known == id) queue->push(event_for(kind));
    }
  });
  return reg;
}

}  // namespace bkl_app::hotkeys
