// The Shortcuts and About sections: the cheat-sheet lines as key caps with their description,
// and the version with the update check.
#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "bkl_ui/look/kbd.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/settings/settings_about.hpp"
#include "bkl_ui/settings/settings_widgets.hpp"
#include "bkl_ui/settings/settings_window.hpp"

namespace bkl_ui::settings_window {

using namespace bkl_gui;
using state::UiCmd;
using theme::Slot;

namespace {

// The theme is read anew on each call.
Color32 slot(Slot s) { return theme::current()[s]; }
theme::StickerPalette pal() { return theme::sticker_pal(slot(Slot::ChromeBackground)); }
// Every string shown here passes through strip_bidi_isolate, with or without arguments.
std::string t(const i18n::I18n& tr, std::string_view key) { return i18n::strip_bidi_isolate(tr.tr(key)); }
std::string t(const i18n::I18n& tr, std::string_view key, const i18n::Args& args) {
  return i18n::strip_bidi_isolate(tr.tr(key, args));
}

}  // namespace

std::optional<std::pair<std::string, std::string>> split_hotkey_line(std::string_view line) {
  constexpr std::string_view EM_SPACE = "\u2003";
  auto at = line.find(EM_SPACE);
  if (at == std::string_view::npos) return std::nullopt;
  // The em space is three bytes in UTF-8, so the description starts after all three.
  return std::make_pair(std::string(line.substr(0, at)), std::string(line.substr(at + EM_SPACE.size())));
}

void shortcuts_section(Ui& ui, const std::vector<std::string>& lines, const i18n::I18n& tr) {
  settings_sec(ui, t(tr, "hotkeys"), 20);
  const Painter& p = ui.painter();
  FontId f13 = FontId::proportional(13);
  for (const auto& line : lines) {
    Rect row = ui.allocate_space({ui.available_size().x, 30});
    float cy = row.center().y;
    auto parts = split_hotkey_line(line);
    if (!parts) {
      p.text({row.left(), cy}, Align2::left_center(), line, f13, slot(Slot::ChromeText));
      continue;
    }
    float kw = kbd::cap_w(ui, parts->first);
    // What the description may use: the row less the cap width and a 10 px gap, never below zero.
    float space = std::max(row.width() - 10 - kw, 0.0f);
    LayoutJob job{parts->second, f13, slot(Slot::ChromeText)};
    // Only text too wide is cut to one elided row; text that fits is laid out without wrapping.
    if (text_width(ui.ctx().fonts(), parts->second, f13) > space) {
      job.wrap_width = space;
      job.max_rows = 1;
      job.elide = true;
    }
    auto g = p.layout(std::move(job));
    p.galley({row.left(), cy - g->size.y / 2}, g, slot(Slot::ChromeText));
    // The cap is right-aligned and its x snapped to 1/32 px: a 300 wide row with a 60 wide cap
    // puts it 240 from the row's left.
    float cap_x = row.left() + std::round(std::max(row.width() - kw, 0.0f) * 32) / 32;
    ui.child(Rect::from_min_max({cap_x, row.top()}, row.max), Layout::left_to_right(true),
             [&](Ui& c) { kbd::cap(c, parts->first); });
  }
  feedback_label(ui, t(tr, "hotkeys-sub"), pal().ink_faint);
  ui.add_space(6);
}

void about_section(Ui& ui, SettingsHandles& h, const i18n::I18n& tr) {
  settings_sec(ui, t(tr, "sec-about"), 20);
  auto pl = pal();
  const Painter& p = ui.painter();
  Rect row = ui.allocate_space({ui.available_size().x, 24});
  p.text({row.left(), row.center().y}, Align2::left_center(), t(tr, "about-version", {{"version", std::string(VERSION)}}),
         FontId::proportional(13), slot(Slot::ChromeText));
  // Without a check running, a check may start.
  std::string label = t(tr, "update-check");
  // The label's width plus padding on both sides, so the child rectangle holds the button flush
  // against the row's right end.
  float bw = text_width(ui.ctx().fonts(), label, ui.style().font(TextStyle::Button)) +
             2 * ui.style().spacing.button_padding.x;
  bool clicked = false;
  ui.child(Rect::from_min_max({row.right() - bw, row.top()}, row.max), Layout::left_to_right(true),
           [&](Ui& c) { clicked = c.button(label).clicked; });
  // A click only queues the check; the state change happens where the command is handled.
  if (clicked) h.cmds->push(UiCmd::CheckUpdate{});
  // With automatic checks switched off the button stays and a notice says so; the relaxed load
  // only reads the switch for this frame.
  if (!h.switches->check_updates.load(std::memory_order_relaxed)) {
    feedback_label(ui, t(tr, "update-off"), slot(Slot::ChromeWeakText));
  }
  Rect foot = ui.allocate_space({ui.available_size().x, 16});
  // The footer repeats the version with the web host in small faint monospace.
  p.text({foot.left(), foot.center().y}, Align2::left_center(), fmt::format("brisklet v{} \u00b7 {}", VERSION, WEB_HOST),
         FontId::monospace(10), pl.ink_faint);
  ui.add_space(6);
}

}  // namespace bkl_ui::settings_window
