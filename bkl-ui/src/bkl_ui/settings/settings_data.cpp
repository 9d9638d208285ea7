// The Data section: the notes folder with its chooser and recent folders, the date prefix, the
// version history, the calendar and reminders mirrors and the daily-note append with its
// heading.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "bkl_core/appconfig.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_ui/capture/line_input.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/settings/settings_look.hpp"
#include "bkl_ui/settings/settings_data.hpp"
#include "bkl_ui/settings/settings_widgets.hpp"
#include "bkl_ui/settings/settings_window.hpp"

namespace bkl_ui::settings_window {

using namespace bkl_gui;
using state::UiCmd;
using theme::Slot;

namespace {

// A text laid out on one row, cut with "…" to the width when wider.
std::shared_ptr<const Galley> one_row(const Painter& p, std::string text, const FontId& font, Color32 color,
                                      float max_w) {
  // Laid out unwrapped first; text that fits is returned as it is, and only wider text is laid out
  // a second time.
  LayoutJob job{std::move(text), font, color};
  auto g = p.layout(job);
  if (g->size.x <= max_w) return g;
  // A negative width is floored at 0 before eliding.
  job.wrap_width = std::max(max_w, 0.0f);
  job.max_rows = 1;
  job.elide = true;
  return p.layout(std::move(job));
}

void folder_rows(Ui& ui, SettingsHandles& h, const i18n::I18n& tr) {
  const Painter& p = ui.painter();
  auto pl = pal();
  FontId f13 = FontId::proportional(13);
  Rect row = ui.allocate_space({ui.available_size().x, 36});
  float c = row.center().y;
  std::string label = t(tr, "vault-label");
  // The label's width sets the x of both the path chip and the change button, so they line up
  // under each other.
  Rect lr = p.text({row.left(), c}, Align2::left_center(), label, f13, slot(Slot::ChromeText));
  float lw = lr.width();
  // The display string is read and drawn inside the cell's with(), so it is drawn as stored.
  h.vault_display->with([&](const std::string& display) {
    float x0 = row.left() + lw + 12;
    // Chip width is text plus 16, capped at 216. Text 120 wide gives 136; text 300 wide gives 216.
    float cw = path_chip_width(text_width(ui.ctx().fonts(), display, FontId::monospace(11)));
    Rect chip = Rect::from_min_max({x0, c - 12}, {x0 + cw, c + 12});
    p.rect_filled(chip, CornerRadius::same(6), slot(Slot::FieldBackground));
    p.rect_stroke(chip, CornerRadius::same(6), Stroke{1, pl.press});
    // The text area is the chip less 8 on each side, so paths wider than 200 are elided.
    auto g = one_row(p, display, FontId::monospace(11), pl.ink_soft, cw - 16);
    p.galley({x0 + 8, c - g->size.y / 2}, g, pl.ink_soft);
  });

  Rect crow = ui.allocate_space({ui.available_size().x, 36});
  float cc = crow.center().y;
  std::string change = t(tr, "vault-change");
  float bw = text_width(ui.ctx().fonts(), change, f13);
  float bx = crow.left() + lw + 12;
  if (text_btn_rect(ui, "settings-change-vault", change, slot(Slot::Accent), pl.done_fill,
                    Rect::from_min_max({bx, cc - 12}, {bx + bw + 12, cc + 12}))) {
    h.cmds->push(UiCmd::PickVault{});
  }

  auto recent = h.recent_vaults->get();
  for (const auto& path : recent) {
    // The current folder is found with same_path, not by comparing strings.
    bool current = bkl_core::appconfig::same_path(path, h.vault_path);
    std::error_code ec;
    // An error reading the path counts as missing.
    bool exists = std::filesystem::is_directory(path, ec);
    Rect r = ui.allocate_space({ui.available_size().x, 30});
    Id id = Id::make("settings-recent", path);
    // The current folder senses hover only, so it can neither be clicked nor highlighted.
    Response resp = ui.interact(r, id, current ? Sense::hover() : Sense::click_only());
    float m = r.center().y;
    float limit = r.right();
    if (!current && resp.hovered) p.rect_filled(r, CornerRadius::same(6), pl.paper_hover);
    std::optional<std::pair<std::string, Color32>> tag;
    // When a folder is current, the current tag wins over the missing tag.
    if (current) {
      tag = {t(tr, "vault-recent-current"), slot(Slot::Accent)};
    } else if (!exists) {
      tag = {t(tr, "vault-recent-missing"), pl.ink_soft};
    }
    if (tag) {
      Rect tr_rect = p.text({r.right(), m}, Align2::right_center(), tag->first, FontId::proportional(11), tag->second);
      // A tag narrows the space for the abbreviated path to 8 points left of the tag.
      limit = tr_rect.left() - 8;
    }
    std::string name = recent_name(path);
    Rect nr = p.text({r.left(), m}, Align2::left_center(), name, f13, exists ? slot(Slot::ChromeText) : pl.ink_soft);
    float x = r.left() + nr.width() + 8;
    // The abbreviated path fills the gap between the name (+8) and the limit (−8), elided when
    // needed, and never negative.
    auto g = one_row(p, abbreviate_home(path), FontId::proportional(11), pl.ink_faint, std::max(limit - 8 - x, 0.0f));
    p.galley({x, m - g->size.y / 2}, g, pl.ink_faint);
    if (!current && resp.hovered) ui.set_cursor_icon(CursorIcon::PointingHand);
    if (!current && resp.clicked) h.cmds->push(UiCmd::SwitchVault{path});
  }
}

void history_rows(Ui& ui, SettingsHandles& h, const i18n::I18n& tr) {
  auto pl = pal();
  switch_row(ui, h, tr, "git-history-toggle", h.switches->git_history.load(std::memory_order_relaxed),
             [](bool v) { return UiCmd{UiCmd::SetGitHistory{v}}; });
  feedback_label(ui, t(tr, "git-history-sub"), pl.ink_faint);
  Id flag_id = Id::of("settings-git-open");
  // Whether the section is open lives in context memory, defaults to false, and persists across
  // frames.
  bool open = ui.ctx().memory().get<bool>(flag_id).value_or(false);
  Rect row = ui.allocate_space({ui.available_size().x, 30});
  float c = row.center().y;
  std::string label = t(tr, open ? "git-history-collapse" : "git-history-view");
  float lw = text_width(ui.ctx().fonts(), label, FontId::proportional(13));
  if (text_btn_rect(ui, "settings-git-history", label, slot(Slot::Accent), pl.done_fill,
                    Rect::from_min_max({row.left(), c - 12}, {row.left() + lw + 12, c + 12}))) {
    // The new state is stored and a repaint requested, so the changed label and body appear at
    // once.
    open = !open;
    ui.ctx().memory().insert(flag_id, open);
    ui.ctx().request_repaint();
  }
  if (open) {
    // The open body shows only the empty-history line.
    feedback_label(ui, t(tr, "git-history-empty"), pl.ink_faint);
    ui.add_space(6);
  }
}

void heading_row(Ui& ui, SettingsHandles& h, const i18n::I18n& tr) {
  Rect row = ui.allocate_space({ui.available_size().x, 26});
  const Painter& p = ui.painter();
  FontId f13 = FontId::proportional(13);
  Rect lr = row_label(ui, row, t(tr, "daily-append-heading"), slot(Slot::ChromeText));
  Id id = Id::of("settings-daily-heading-edit");
  auto& mem = ui.ctx().memory();
  // While the field has the focus it keeps its own text, so a space typed at the end survives
  // the shell storing the trimmed heading.
  bool focused = mem.has_focus(ui.viewport_id(), id);
  Id buf_id = id.with("buffer");
  // While focused, the buffer is read, falling back to the stored heading if there is none yet.
  // Unfocused, the stored heading is always shown.
  std::string text = focused ? mem.get<std::string>(buf_id).value_or(h.daily_heading->get()) : h.daily_heading->get();
  Rect field = Rect::from_min_max({lr.right() + 10, row.top()}, row.max);
  p.rect(field, CornerRadius::same(6), slot(Slot::FieldBackground), Stroke{1, pal().press});
  line_input::LineInput in;
  in.id = id;
  in.rect = field.shrink(4);
  in.font = f13;
  in.text_color = slot(Slot::ChromeText);
  in.hint_color = slot(Slot::FaintText);
  in.hint = t(tr, "daily-append-heading-hint");
  auto out = line_input::show(ui, in, text);
  // Focus is checked again after show, since the field may have gained or lost focus this frame.
  // Dropping the buffer on blur makes the next focus start from the stored heading.
  if (mem.has_focus(ui.viewport_id(), id)) {
    mem.insert(buf_id, text);
  } else {
    mem.remove(buf_id);
  }
  if (out.changed) {
    // The shared heading is updated right away, and the shell is sent the same text.
    h.daily_heading->set(text);
    h.cmds->push(UiCmd::SetDailyAppendHeading{text});
  }
}

}  // namespace

float path_chip_width(float text_w) { return std::min(text_w + 16, 216.0f); }

// Trailing separators are stripped: "/a/b/" has an empty filename, so it becomes "/a/b" and yields
// "b". The loop stops at a root, which has no relative path.
std::string recent_name(const std::string& path) {
  std::filesystem::path p(path);
  while (!p.empty() && p.filename().empty() && p.has_relative_path()) p = p.parent_path();
  std::string name = p.filename().string();
  // An empty name (such as the root "/") or "." falls back to the whole path, passed through
  // utf8::lossy like the name.
  if (name.empty() || name == ".") return bkl_core::utf8::lossy(path);
  return bkl_core::utf8::lossy(name);
}

void data_section(Ui& ui, SettingsHandles& h, const i18n::I18n& tr) {
  settings_sec(ui, t(tr, "sec-data"), 20);
  folder_rows(ui, h, tr);
  switch_row(ui, h, tr, "filename-date-prefix", h.switches->filename_date_prefix.load(std::memory_order_relaxed),
             [](bool v) { return UiCmd{UiCmd::SetFilenameDatePrefix{v}}; });
  history_rows(ui, h, tr);
  auto red = slot(Slot::Alert);
  bool cal = h.switches->calendar_sync_enabled.load(std::memory_order_relaxed);
  switch_row(ui, h, tr, "calendar-sync", cal, [](bool v) { return UiCmd{UiCmd::SetCalendarSync{v}}; });
  // The denied notice appears only while the switch is on and access is missing. The same applies
  // to reminders below.
  if (cal && !h.calendar_access) feedback_label(ui, t(tr, "calendar-sync-denied"), red);
  bool rem = h.switches->reminders_sync_enabled.load(std::memory_order_relaxed);
  switch_row(ui, h, tr, "reminders-sync", rem, [](bool v) { return UiCmd{UiCmd::SetRemindersSync{v}}; });
  if (rem && !h.reminders_access) feedback_label(ui, t(tr, "reminders-sync-denied"), red);
  switch_row(ui, h, tr, "daily-append", h.switches->daily_append.load(std::memory_order_relaxed),
             [](bool v) { return UiCmd{UiCmd::SetDailyAppend{v}}; });
  heading_row(ui, h, tr);
}

}  // namespace bkl_ui::settings_window
