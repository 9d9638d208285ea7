// The Shortcuts and About sections: the cheat-sheet lines as key caps with their description,
// and the version with the update check.
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <variant>

#include "bkl_ui/look/kbd.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/settings/settings_look.hpp"
#include "bkl_ui/settings/settings_about.hpp"
#include "bkl_ui/settings/settings_widgets.hpp"
#include "bkl_ui/settings/settings_window.hpp"

namespace bkl_ui::settings_window {

using namespace bkl_gui;
using state::UiCmd;
using theme::Slot;
using update::UpdateState;
namespace fs = std::filesystem;

namespace {

}  // namespace

std::optional<std::pair<std::string, std::string>> split_hotkey_line(std::string_view line) {
  // This is three bytes in UTF-8, so the description starts EM_SPACE.size() bytes after the match.
  constexpr std::string_view EM_SPACE = "\u2003";
  auto at = line.find(EM_SPACE);
  if (at == std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(line.substr(0, at)), std::string(line.substr(at + EM_SPACE.size())));
}

// The keys must match exactly, and case counts. Enter and Esc are checked first; anything that is
// neither those nor Ctrl+… or Tab falls to Global.
ShortcutGroup shortcut_group(std::string_view keys) {
  if (keys == "Enter" || keys == "Esc") return ShortcutGroup::QuickAdd;
  if (keys.starts_with("Ctrl+") || keys == "Tab") return ShortcutGroup::Note;
  return ShortcutGroup::Global;
}

// Runs once per group over all lines, so each line is split three times. A line lands in exactly
// one group, and lines without the separator are drawn after all groups.
void shortcuts_section(Ui& ui, const std::vector<std::string>& lines, const i18n::I18n& tr) {
  settings_sec(ui, t(tr, "hotkeys"), 20);
  const Painter& p = ui.painter();
  FontId f13 = FontId::proportional(13);
  // The keys in their groups, each under its heading; the quick add window's two keys get whole
  // labels here (its own hint line keeps its short words).
  const std::pair<ShortcutGroup, const char*> groups[] = {
      {ShortcutGroup::Global, "hk-global"}, {ShortcutGroup::QuickAdd, "hk-quick"}, {ShortcutGroup::Note, "hk-note"}};
  for (const auto& [group, heading] : groups) {
    // A heading is drawn only before the first line of its group. A group with no lines shows no
    // heading at all.
    bool headed = false;
    for (const auto& line : lines) {
      auto parts = split_hotkey_line(line);
      if (!parts || shortcut_group(parts->first) != group) continue;
      if (!headed) {
        Rect head = ui.allocate_space({ui.available_size().x, 24});
        p.text({head.left(), head.center().y + 2}, Align2::left_center(), t(tr, heading),
               FontId::proportional(11.5f), pal().ink_faint);
        headed = true;
      }
      // Only Enter and Esc reach this branch, so any key other than Enter takes the close label.
      if (group == ShortcutGroup::QuickAdd) {
        parts->second = t(tr, parts->first == "Enter" ? "hk-quick-save" : "hk-quick-close");
      }
      Rect row = ui.allocate_space({ui.available_size().x, 30});
      float cy = row.center().y;
      float kw = kbd::cap_w(ui, parts->first);
      // Width left for the description after the key cap and a 10-point gap, never negative. For
      // example, a 400-wide row with a 60-wide cap leaves 330.
      float space = std::max(row.width() - 10 - kw, 0.0f);
      LayoutJob job{parts->second, f13, slot(Slot::ChromeText)};
      // Text that fits is laid out without wrapping. Only overflowing text is cut to one elided
      // row.
      if (text_width(ui.ctx().fonts(), parts->second, f13) > space) {
        job.wrap_width = space;
        job.max_rows = 1;
        job.elide = true;
      }
      auto g = p.layout(std::move(job));
      p.galley({row.left(), cy - g->size.y / 2}, g, slot(Slot::ChromeText));
      // Puts the cap flush with the row's right edge, with x rounded to 1/32 point. For example,
      // width 400 and kw 60.3: 339.7×32 = 10870.4, which rounds to 10870, so the offset is
      // 339.6875.
      float cap_x = row.left() + std::round(std::max(row.width() - kw, 0.0f) * 32) / 32;
      ui.child(Rect::from_min_max({cap_x, row.top()}, row.max), Layout::left_to_right(true),
               [&](Ui& c) { kbd::cap(c, parts->first); });
    }
  }
  // Lines that are not a key and its action are shown as they are, after the groups.
  for (const auto& line : lines) {
    // These lines are drawn whole, unelided, at the row's left.
    if (split_hotkey_line(line)) continue;
    Rect row = ui.allocate_space({ui.available_size().x, 30});
    p.text({row.left(), row.center().y}, Align2::left_center(), line, f13, slot(Slot::ChromeText));
  }
  feedback_label(ui, t(tr, "hotkeys-sub"), pal().ink_faint);
  ui.add_space(6);
}

namespace {

// A button in the window's themed style. A disabled one is drawn faded and senses nothing; a
// fill (with its text colour) replaces the themed one.
struct ButtonLook {
  // A disabled button senses hover only and is drawn at half opacity.
  bool enabled{true};
  // When set, no border stroke is drawn. A hover then darkens the fill instead of switching
  // visuals.
  std::optional<Color32> fill{};
  std::optional<Color32> text{};
  float size{0};  // 0: the themed button size
};

// The galley is laid out without a colour; the colour is chosen at paint time from the look or the
// widget visuals.
bool std_button(Ui& ui, Id id, std::string_view label, const ButtonLook& look) {
  FontId font = ui.style().font(TextStyle::Button);
  if (look.size > 0) font.size = look.size;
  auto g = ui.painter().layout(LayoutJob{std::string(label), font, {}});
  const Vec2 pad = ui.style().spacing.button_padding;
  // The height is raised to the style's interact height, so short fonts still give a full-height
  // target.
  Vec2 size{g->size.x + 2 * pad.x, std::max(g->size.y + 2 * pad.y, ui.style().spacing.interact_size.y)};
  Rect rect = ui.allocate_space(size);
  // Sensing hover only means a disabled button can never report a click.
  Response r = ui.interact(rect, id, look.enabled ? Sense::click_only() : Sense::hover());
  const Widgets& w = ui.style().visuals.widgets;
  // Visual state order: disabled → inactive, then pressed → active, then hovered → hovered, else
  // inactive.
  const WidgetVisuals& v = !look.enabled ? w.inactive : r.is_active() ? w.active : r.hovered ? w.hovered : w.inactive;
  Painter p = ui.painter();
  // The fade applies to this local painter copy only, not to the rest of the window.
  if (!look.enabled) p.multiply_opacity(0.5f);
  Color32 fill = look.fill.value_or(v.weak_bg_fill);
  p.rect(rect.expand(v.expansion), v.corner_radius, fill, look.fill ? Stroke{} : v.bg_stroke);
  if (look.fill && look.enabled && r.hovered) {
    // Translucent black over the custom fill marks hover, because the themed hover visuals are not
    // used when a fill is given.
    p.rect_filled(rect.expand(v.expansion), v.corner_radius, Color32{0, 0, 0, 24});
  }
  Pos2 at = Align2::center_center().anchor_size(rect.center(), g->size).min;
  p.galley(at, g, look.text.value_or(v.fg_stroke.color));
  if (look.enabled && r.hovered) ui.set_cursor_icon(CursorIcon::PointingHand);
  return look.enabled && r.clicked;
}

// The button's width, for placing it against a row's right edge.
float std_button_w(Ui& ui, std::string_view label, float size) {
  // Mirrors std_button's width (text plus horizontal padding on both sides), so a row can reserve
  // the button's space before drawing it.
  FontId font = ui.style().font(TextStyle::Button);
  if (size > 0) font.size = size;
  return text_width(ui.ctx().fonts(), label, font) + 2 * ui.style().spacing.button_padding.x;
}

// A row with a label on the left and a button at its right edge; true when the button was
// clicked.
bool label_button_row(Ui& ui, std::string_view text, const FontId& font, Color32 color, Id id,
                      std::string_view button, const ButtonLook& look) {
  // Row height is at least 24, or the interact height if that is larger.
  const float h = std::max(24.0f, ui.style().spacing.interact_size.y);
  Rect row = ui.allocate_space({ui.available_size().x, h});
  float bw = std_button_w(ui, button, look.size);
  LayoutJob job{std::string(text), font, color};
  // Leaves the button's width plus a 10-point gap, and never less than 1. A 400-wide row with an
  // 80-wide button wraps at 310.
  job.wrap_width = std::max(row.width() - bw - 10, 1.0f);
  job.max_rows = 1;
  job.elide = true;
  auto g = ui.painter().layout(std::move(job));
  ui.painter().galley({row.left(), row.center().y - g->size.y / 2}, g, color);
  bool clicked = false;
  // The child occupies exactly the reserved button width at the row's right edge.
  ui.child(Rect::from_min_max({row.right() - bw, row.top()}, row.max), Layout::left_to_right(true),
           [&](Ui& c) { clicked = std_button(c, id, button, look); });
  return clicked;
}

// The state lines below the version row. Runs under the state's lock; a click pushes its
// command while the lock is held (the state before the command queue).
void state_lines(Ui& ui, SettingsHandles& h, const i18n::I18n& tr, const UpdateState& state) {
  using S = UpdateState;
  const Color32 weak = slot(Slot::ChromeWeakText), text = slot(Slot::ChromeText), alert = slot(Slot::Alert);
  std::visit(
      [&](const auto& st) {
        using T = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<T, S::Idle>) {
          // When idle, a line appears only if update checks are switched off; otherwise nothing is
          // shown.
          if (!h.switches->check_updates.load(std::memory_order_relaxed)) feedback_label(ui, t(tr, "update-off"), weak);
        } else if constexpr (std::is_same_v<T, S::Checking>) {
          feedback_label(ui, t(tr, "update-checking"), weak);
        } else if constexpr (std::is_same_v<T, S::UpToDate>) {
          feedback_label(ui, t(tr, "update-current", {{"version", st.version}}), weak);
        } else if constexpr (std::is_same_v<T, S::Available>) {
          FontId bold = theme::bold_font();
          bold.size = 12;
          // Enabled, accent fill with OnAccent text, at font size 12 to match the bold label.
          ButtonLook look{true, slot(Slot::Accent), slot(Slot::OnAccent), 12};
          if (label_button_row(ui, t(tr, "update-available", {{"version", st.manifest.version}}), bold,
                               slot(Slot::Accent), Id::of("settings-update-download"), t(tr, "update-now"), look)) {
            h.cmds->push(UiCmd::DownloadUpdate{});
          }
          // Notes are shown only when the manifest has them and they are not empty.
          if (st.manifest.notes && !st.manifest.notes->empty()) {
            feedback_label(ui, t(tr, "update-notes", {{"notes", *st.manifest.notes}}), weak);
          }
        } else if constexpr (std::is_same_v<T, S::Downloading>) {
          // A missing progress counter reads as 0 bytes.
          uint64_t received = st.received ? st.received->load(std::memory_order_relaxed) : 0;
          // With no known total, the indeterminate wording is shown instead of a percentage.
          if (auto pct = download_percent(st.total, received)) {
            feedback_label(ui, t(tr, "update-downloading", {{"pct", std::to_string(*pct)}}), text);
          } else {
            feedback_label(ui, t(tr, "update-downloading-indet"), text);
          }
        } else if constexpr (std::is_same_v<T, S::Verifying>) {
          feedback_label(ui, t(tr, "update-verifying"), text);
        } else if constexpr (std::is_same_v<T, S::Installing> || std::is_same_v<T, S::Installed>) {
          feedback_label(ui, t(tr, "update-installing"), text);
        } else if constexpr (std::is_same_v<T, S::Failed>) {
          // The failure kind picks the message key; any other kind gets the general one.
          const char* key = st.kind == S::Failed::Kind::NothingFromServer      ? "update-failed-server"
                            : st.kind == S::Failed::Kind::NotUpdateInformation ? "update-failed-unusable"
                                                                              : "update-failed";
          feedback_label(ui, t(tr, key, {{"reason", i18n::os_words(tr, st.message)}}), alert);
          // A file that is gone (or cannot be read) offers nothing to open.
          std::error_code ec;
          // The error_code overload keeps a failed status from throwing. A status error, or a path
          // that does not exist, hides the button.
          if (st.installer && fs::exists(fs::status(*st.installer, ec)) && !ec) {
            if (std_button(ui, Id::of("settings-update-open-dmg"), t(tr, "update-open-dmg"), {})) {
              h.cmds->push(UiCmd::OpenDmg{st.installer->string()});
            }
          }
        } else if constexpr (std::is_same_v<T, S::RestartFailed>) {
          feedback_label(ui, t(tr, "update-restart-failed"), alert);
        }
      },
      state.value);
}

}  // namespace

std::optional<uint64_t> download_percent(std::optional<uint64_t> total, uint64_t received) {
  // An absent or zero total gives none, which also keeps the division below from dividing by zero.
  if (!total || *total == 0) return std::nullopt;
  // Received bytes at or past the total are capped at 100.
  if (received >= *total) return 100;
  // received x 100 may not fit in 64 bits.
  __extension__ using Wide = unsigned __int128;
  // Integer division truncates: received 50 of 200 gives 5000/200 = 25, and 199 of 200 gives 99,
  // not 100.
  return uint64_t(Wide(received) * 100 / *total);
}

void about_section(Ui& ui, SettingsHandles& h, const i18n::I18n& tr) {
  settings_sec(ui, t(tr, "sec-about"), 20);
  auto pl = pal();
  const Painter& p = ui.painter();
  // Without an update cell (a window built before the shell wired it) the state reads idle.
  auto [checking, enabled] = h.update ? h.update->with([](UpdateState& s) {
    return std::pair{s.is<UpdateState::Checking>(), s.allows_check()};
  })
                                      : std::pair{false, true};
  // While a check runs, the button shows the checking wording. It is disabled whenever the state
  // does not allow a check.
  std::string label = t(tr, checking ? "update-checking" : "update-check");
  if (label_button_row(ui, t(tr, "about-version", {{"version", std::string(VERSION)}}), FontId::proportional(13),
                       slot(Slot::ChromeText), Id::of("settings-update-check"), label, ButtonLook{enabled})) {
    h.cmds->push(UiCmd::CheckUpdate{});
  }
  if (h.update) {
    // The update lock is held for all of state_lines, including any command it pushes.
    h.update->with([&](UpdateState& s) { state_lines(ui, h, tr, s); });
  } else {
    // A default-constructed UpdateState stands in, drawn the same way as a real one.
    state_lines(ui, h, tr, UpdateState{});
  }
  Rect foot = ui.allocate_space({ui.available_size().x, 16});
  // Monospace footer with the version and web host, joined by a middle dot.
  p.text({foot.left(), foot.center().y}, Align2::left_center(), fmt::format("brisklet v{} \u00b7 {}", VERSION, WEB_HOST),
         FontId::monospace(10), pl.ink_faint);
  ui.add_space(6);
}

}  // namespace bkl_ui::settings_window
