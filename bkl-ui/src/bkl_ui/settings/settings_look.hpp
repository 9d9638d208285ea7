#pragma once
// The settings window's colours and texts as its rows read them: a slot of the current theme, the
// chrome's palette, and a catalogue text without its direction isolates.
#include <string>
#include <string_view>

#include "bkl_ui/i18n.hpp"
#include "bkl_ui/look/theme.hpp"

namespace bkl_ui::settings_window {

inline bkl_gui::Color32 slot(theme::Slot s) { return theme::current()[s]; }
inline theme::StickerPalette pal() { return theme::sticker_pal(slot(theme::Slot::ChromeBackground)); }
inline std::string t(const i18n::I18n& tr, std::string_view key) { return i18n::strip_bidi_isolate(tr.tr(key)); }
inline std::string t(const i18n::I18n& tr, std::string_view key, const i18n::Args& args) {
  return i18n::strip_bidi_isolate(tr.tr(key, args));
}

}  // namespace bkl_ui::settings_window
