#pragma once
// The five global hotkeys: their table, their display texts and their registration with the
// system's global hotkey facility (X key grabs on Linux, see hotkeys_x11.hpp). A pressed hotkey
// becomes an external event on the queue; the next frame handles it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_app/ports.hpp"
#include "bkl_core/result.hpp"
#include "bkl_ui/state/ext.hpp"

namespace bkl_app::hotkeys {

// Modifier bits of the hotkey facility's modifier set.
inline constexpr uint16_t MOD_OPTION = 0x0001;
inline constexpr uint16_t MOD_CONTROL = 0x0008;
inline constexpr uint16_t MOD_SHIFT = 0x0200;
inline constexpr uint16_t MOD_COMMAND = 0x2000;

// Physical keys by their code names.
inline constexpr std::string_view KEY_N = "KeyN";
inline constexpr std::string_view KEY_B = "KeyB";
inline constexpr std::string_view KEY_E = "KeyE";
inline constexpr std::string_view KEY_H = "KeyH";
inline constexpr std::string_view KEY_COMMA = "Comma";

struct HotkeyDef {
  uint16_t mods{0};
  std::string_view key{};
  std::string_view label_key{};
};

// Kinds 0 to 4: quick capture, new note, edge board, settings, hide stickers.
inline constexpr size_t KIND_QUICK = 0, KIND_NEW_NOTE = 1, KIND_EDGE = 2, KIND_SETTINGS = 3, KIND_HIDE = 4;
inline constexpr std::array<HotkeyDef, 5> TABLE{{
    {MOD_COMMAND | MOD_OPTION, KEY_N, "quick-add-title"},
    {MOD_COMMAND | MOD_OPTION | MOD_SHIFT, KEY_N, "new-note"},
    // Super with Alt like the other four: Alt+B alone is backward-word in terminals and a menu key
    // in many programs, which a desktop-wide grab would take from them.
    {MOD_COMMAND | MOD_OPTION, KEY_B, "tray-show-edge"},
    {MOD_COMMAND | MOD_OPTION, KEY_COMMA, "settings"},
    {MOD_COMMAND | MOD_OPTION, KEY_H, "tray-hide-stickers"},
}};

using Flags = std::array<bool, 5>;

// The event a hotkey kind pushes.
bkl_ui::ext::ExtEvent event_for(size_t kind);

// "Super+Alt+Shift+N": the modifiers in the order Super (⌘), Alt (⌥), Ctrl (⌃), Shift (⇧), then the key.
std::string combo_text(uint16_t mods, std::string_view key);
// The display text of a hotkey kind.
std::string kind_text(size_t kind);

// What the hotkey facility offers: registration of one combination (an id, or the error text)
// and one handler for its press and release events, delivered on a thread of its own.
struct Facility {
  using Handler = std::function<void(uint32_t id, bool pressed)>;
  std::function<bkl_core::Result<uint32_t>(uint16_t mods, std::string_view key)> register_key{};
  std::function<void(Handler)> set_handler{};
  // Keeps the facility's resources; dropping it unregisters every combination.
  std::shared_ptr<void> keep{};
};

struct Registration {
  Facility manager{};
  Flags flags{};
};

// Creates the X facility; the error text when it cannot.
using FacilityMaker = std::function<bkl_core::Result<Facility>()>;
FacilityMaker x11_facility();

// Registers the five combinations. None when the facility cannot be created (every flag counts
// as false); otherwise the facility, which must stay alive for the run, and the five flags.
std::optional<Registration> setup_hotkey(const bkl_ui::ext::SharedExtQueue& queue, const Ports& ports,
                                         const FacilityMaker& make = x11_facility());

}  // namespace bkl_app::hotkeys
