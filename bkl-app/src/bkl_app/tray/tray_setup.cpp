/*
 * Builds the tray menu, its icon and the hotkey cheat sheet, and turns menu clicks back into
 * ExtEvents. build_menu_spec and hotkey_cheatsheet_spec produce toolkit-neutral MenuRow lists;
 * append_into converts them to sni items, adding check state or key shortcuts. route_menu_id maps
 * item ids back to events for the shared queue. setup_tray creates the item, and attach_tray
 * stores it with the hotkey flags in the App. refresh_tray rebuilds the menu from a TraySnap; it
 * is rate-limited by TRAY_GATE and skipped when the snap is unchanged.
 */
#include "bkl_app/tray/tray_setup.hpp"
#include "bkl_app/chrome/settings_wire.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "bkl_app/app.hpp"
#include "bkl_sys/view/window.hpp"
#include "bkl_ui/i18n.hpp"

namespace bkl_app::tray {

using bkl_ui::ext::ExtEvent;
using hotkeys::KIND_EDGE;
using hotkeys::KIND_HIDE;
using hotkeys::KIND_NEW_NOTE;
using hotkeys::KIND_QUICK;
using hotkeys::KIND_SETTINGS;

TrayLabels TrayLabels::for_locale(std::string_view lang) {
  auto i = bkl_ui::i18n::I18n::for_locale(lang);
  // The labels are set by position, so their order must match the TrayLabels members; a swap would
  // mislabel rows without a compile error.
  return TrayLabels{i.tr("inbox"),          i.tr("today"),           i.tr("new-note"),
                    i.tr("tray-quick-add"), i.tr("tray-show-edge"),  i.tr("tray-hide-stickers"),
                    i.tr("tray-pause-pins"), i.tr("settings"),
                    // The row says what its click does: open the desktop's notification settings,
                    // or, where there are none, show on the board where due reminders go.
                    i.tr(settings_wire::notification_settings_available() ? "tray-notif-warn" : "tray-notif-warn-none"),
                    i.tr("hotkeys"),
                    i.tr("export"),         i.tr("import"),          i.tr("migrate"),       i.tr("exit"),
                    i.tr("quick-hint-save"), i.tr("quick-hint-close"), i.tr("fmt-bold"),    i.tr("fmt-italic"),
                    i.tr("hk-tab")};
}

namespace {

MenuRow sep() { return MenuRow{MenuRow::Separator{}}; }

MenuRow item(std::string id, std::string label, std::optional<std::string> accel = std::nullopt) {
  // enabled is true and checked is nullopt, so append_into turns this into a plain clickable item.
  return MenuRow{MenuRow::Item{std::move(id), std::move(label), std::move(accel), true, std::nullopt}};
}

MenuRow info(std::string id, std::string key, const std::string& text) {
  // Cheat-sheet rows join the key and the text with an em space and are disabled, so they show but
  // cannot be clicked.
  return MenuRow{MenuRow::Item{std::move(id), key + "\u2003" + text, std::nullopt, false, std::nullopt}};
}

std::optional<std::string> accel(const Flags& flags, size_t kind) {
  // An accelerator is shown only for hotkey kinds whose flag is set.
  if (!flags[kind]) return std::nullopt;
  return hotkeys::kind_text(kind);
}

// The hotkey kind whose combination is an id's key equivalent.
std::optional<size_t> key_equivalent_kind(std::string_view id) {
  if (id == "quick-add") return KIND_QUICK;
  if (id == "new-note") return KIND_NEW_NOTE;
  if (id == "show-edge") return KIND_EDGE;
  if (id == "settings") return KIND_SETTINGS;
  if (id == "hide-stickers") return KIND_HIDE;
  return std::nullopt;
}

std::vector<std::string> shortcut_of(size_t kind) {
  const auto& def = hotkeys::TABLE[kind];
  std::vector<std::string> out;
  // Modifiers come in a fixed order (Super, Alt, Control, Shift), with the key last.
  if (def.mods & hotkeys::MOD_COMMAND) out.emplace_back("Super");
  if (def.mods & hotkeys::MOD_OPTION) out.emplace_back("Alt");
  if (def.mods & hotkeys::MOD_CONTROL) out.emplace_back("Control");
  if (def.mods & hotkeys::MOD_SHIFT) out.emplace_back("Shift");
  // The comma key is spelled "comma"; any other key's name has its first three characters dropped.
  out.emplace_back(def.key == hotkeys::KEY_COMMA ? std::string("comma") : std::string(def.key.substr(3)));
  return out;
}

}  // namespace

std::vector<MenuRow> build_menu_spec(const std::vector<std::string>& lists, size_t current, bool pins_paused,
                                     const Flags& flags, const TrayLabels& labels, bool notifications_blocked) {
  std::vector<MenuRow> rows;
  // Only the row at index current is checked; a current at or past the end checks none. An empty
  // name shows the inbox label and routes back as SetCurrentBoard with an empty name.
  for (size_t i = 0; i < lists.size(); ++i) {
    const std::string& name = lists[i];
    rows.push_back(MenuRow{MenuRow::Item{"board:" + name, name.empty() ? labels.inbox : name, std::nullopt, true,
                                         i == current}});
  }
  rows.push_back(sep());
  rows.push_back(item("today", labels.today));
  rows.push_back(item("new-note", labels.new_note, accel(flags, KIND_NEW_NOTE)));
  rows.push_back(item("quick-add", labels.quick_add, accel(flags, KIND_QUICK)));
  rows.push_back(item("show-edge", labels.show_edge, accel(flags, KIND_EDGE)));
  rows.push_back(item("hide-stickers", labels.hide_stickers, accel(flags, KIND_HIDE)));
  rows.push_back(sep());
  rows.push_back(MenuRow{MenuRow::Item{"pause-pins", labels.pause_pins, std::nullopt, true, pins_paused}});
  rows.push_back(sep());
  rows.push_back(item("settings", labels.settings, accel(flags, KIND_SETTINGS)));
  // The row is present only while notifications are blocked.
  if (notifications_blocked) rows.push_back(item("open-notif-settings", labels.notif_warn));
  rows.push_back(sep());
  rows.push_back(MenuRow{MenuRow::Submenu{"hotkeys", labels.hotkeys, hotkey_cheatsheet_spec(flags, labels)}});
  rows.push_back(sep());
  rows.push_back(item("export", labels.export_));
  rows.push_back(item("import", labels.import));
  rows.push_back(item("migrate", labels.migrate));
  rows.push_back(sep());
  rows.push_back(item("exit", labels.exit));
  return rows;
}

std::vector<MenuRow> hotkey_cheatsheet_spec(const Flags& flags, const TrayLabels& labels) {
  std::vector<MenuRow> rows;
  // Each hotkey's line names its action as the menu row does.
  const std::array<std::pair<size_t, const std::string*>, 5> global{{{KIND_QUICK, &labels.quick_add},
                                                                      {KIND_NEW_NOTE, &labels.new_note},
                                                                      {KIND_EDGE, &labels.show_edge},
                                                                      {KIND_HIDE, &labels.hide_stickers},
                                                                      {KIND_SETTINGS, &labels.settings}}};
  // Only hotkeys whose flag is set are listed. Their ids come from the table's label_key, so they
  // stay stable across languages.
  for (const auto& [kind, label] : global) {
    if (!flags[kind]) continue;
    rows.push_back(info("hk:g:" + std::string(hotkeys::TABLE[kind].label_key), hotkeys::kind_text(kind), *label));
  }
  rows.push_back(sep());
  // The quick-add and editor keys are fixed texts and are always listed, whatever the flags.
  rows.push_back(info("hk:q:quick-hint-save", "Enter", labels.quick_hint_save));
  rows.push_back(info("hk:q:quick-hint-close", "Esc", labels.quick_hint_close));
  rows.push_back(sep());
  rows.push_back(info("hk:e:bold", "Ctrl+B", labels.fmt_bold));
  rows.push_back(info("hk:e:italic", "Ctrl+I", labels.fmt_italic));
  rows.push_back(info("hk:e:tab", "Tab", labels.hk_tab));
  return rows;
}

void append_into(sni::NativeMenu& into, const std::vector<MenuRow>& rows, const Flags& flags) {
  using Kind = sni::NativeItem::Kind;
  for (const auto& row : rows) {
    // A row holds exactly one of Separator, Submenu or Item; this chain checks them in that order.
    if (std::holds_alternative<MenuRow::Separator>(row.value)) {
      into.push_back(sni::NativeItem{.kind = Kind::Separator});
    } else if (const auto* s = std::get_if<MenuRow::Submenu>(&row.value)) {
      sni::NativeItem sub{.kind = Kind::Submenu, .id = s->id, .label = s->label, .enabled = true};
      append_into(sub.children, s->rows, flags);
      into.push_back(std::move(sub));
    } else {
      const auto& it = std::get<MenuRow::Item>(row.value);
      sni::NativeItem n{.id = it.id, .label = it.label, .enabled = it.enabled};
      // A row with a check state becomes a check item and never gets a shortcut. A plain row gets
      // one only if its id has a key equivalent and that hotkey's flag is set.
      if (it.checked) {
        n.kind = Kind::Check;
        n.checked = *it.checked;
      } else if (auto kind = key_equivalent_kind(it.id); kind && flags[*kind]) {
        n.shortcut = shortcut_of(*kind);
      }
      into.push_back(std::move(n));
    }
  }
}

std::optional<ExtEvent> route_menu_id(std::string_view id) {
  // Strips the "board:" prefix that build_menu_spec added, so the board name round-trips
  // unchanged.
  if (id.starts_with("board:")) return ExtEvent::SetCurrentBoard{std::string(id.substr(6))};
  if (id == "new-note") return ExtEvent::NewNote{};
  if (id == "quick-add") return ExtEvent::OpenQuickAdd{};
  if (id == "exit") return ExtEvent::Quit{};
  if (id == "export") return ExtEvent::Export{};
  if (id == "import") return ExtEvent::Import{};
  if (id == "migrate") return ExtEvent::Migrate{};
  if (id == "show-edge") return ExtEvent::ShowEdge{};
  if (id == "today") return ExtEvent::ShowToday{};
  if (id == "pause-pins") return ExtEvent::PausePins{};
  if (id == "hide-stickers") return ExtEvent::HideStickers{};
  if (id == "settings") return ExtEvent::OpenSettings{};
  if (id == "open-notif-settings") return ExtEvent::OpenNotificationSettings{};
  // The hotkeys submenu, the cheat-sheet info rows and unknown ids give no event; the menu
  // callback ignores them.
  return std::nullopt;
}

namespace {

double seg_dist(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  // t is where the point projects onto the line through a and b, clamped to [0, 1] so the nearest
  // point stays on the segment.
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

}  // namespace

std::vector<uint8_t> icon_pixels() {
  // Every pixel starts fully transparent. Only alpha is ever raised, so the drawn shape stays
  // black.
  std::vector<uint8_t> px(size_t(ICON_SIZE) * ICON_SIZE * 4, 0);
  for (int j = 0; j < ICON_SIZE; ++j) {
    for (int k = 0; k < ICON_SIZE; ++k) {
      // Distances are measured from pixel centres, hence the +0.5.
      const double x = k + 0.5, y = j + 0.5;
      const double qx = std::abs(x - 16) - 5.5, qy = std::abs(y - 16) - 5.5;
      // d is the signed distance to a square centred at (16, 16) with half-side 10 and corner
      // radius 4.5; it is negative inside.
      const double d = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - 4.5;
      const double m = std::min(seg_dist(x, y, 11.5, 17.5, 15, 21), seg_dist(x, y, 15, 21, 21, 12.5));
      // Pixels inside the rounded square but at least 1.9 from the two-segment check stroke are
      // opaque, so the check is cut out of the square.
      if (d < 0 && m >= 1.9) px[(size_t(j) * ICON_SIZE + size_t(k)) * 4 + 3] = 255;
    }
  }
  return px;
}

std::optional<sni::TrayHandle> setup_tray(const bkl_ui::ext::SharedExtQueue& queue, const std::vector<std::string>& lists,
                                          size_t current, bool pins_paused, const Flags& flags,
                                          bool notifications_blocked, std::string_view lang, const Ports& ports) {
  const TrayLabels labels = TrayLabels::for_locale(lang);
  sni::ItemOptions opts;
  append_into(opts.menu, build_menu_spec(lists, current, pins_paused, flags, labels, notifications_blocked), flags);
  opts.id = "bkl-main";
  opts.title = "Brisklet";
  opts.tooltip = "Brisklet";
  opts.icon_w = opts.icon_h = ICON_SIZE;
  opts.icon_rgba = icon_pixels();
  sni::Callbacks cb;
  // The callbacks hold their own copy of the shared queue, keeping it alive for as long as the
  // tray does.
  cb.on_menu = [queue](const std::string& id) {
    if (auto ev = route_menu_id(id)) queue->push(std::move(*ev));
  };
  // Activating the item itself, rather than a menu row, opens quick add.
  cb.on_activate = [queue] { queue->push(ExtEvent::OpenQuickAdd{}); };
  auto made = sni::create(std::move(opts), std::move(cb));
  if (!made) {
    ports.report(fmt::format("bkl: tray creation failed (running without tray, edge board still usable): {}",
                             made.error().text),
                 "degrade");
    return std::nullopt;
  }
  // An item created but not yet registered is not an error: it is still returned, and only this
  // note is reported.
  if (made->unregistered) {
    // The item waits for a status area and shows once one starts: no failure, and not the bus's
    // own error text.
    ports.report("bkl: this desktop has no status area for the tray icon yet; it shows when one starts, and the "
                 "edge board works meanwhile",
                 "degrade");
  }
  return made->item;
}

void attach_tray(app::App& app, std::optional<sni::TrayHandle> handle, const Flags& flags) {
  // A tray that failed to be made leaves app.tray null, and refresh_tray then does nothing.
  app.tray = handle ? std::move(*handle) : nullptr;
  app.hotkey_flags = flags;
  if (flags[KIND_QUICK]) app.quick_hotkey_text = hotkeys::kind_text(KIND_QUICK);
  // Once set, the cheat sheet always has at least its fixed rows. That is why
  // hotkey_lines_follow_language can read an empty list as never published.
  app.hotkey_lines->set(cheat_sheet_lines(flags, app.lang->get()));
  if (flags[KIND_HIDE]) app.hide_hotkey_text = hotkeys::kind_text(KIND_HIDE);
}

std::vector<std::string> cheat_sheet_lines(const Flags& flags, std::string_view lang) {
  std::vector<std::string> lines;
  for (const auto& row : hotkey_cheatsheet_spec(flags, TrayLabels::for_locale(lang))) {
    if (const auto* it = std::get_if<MenuRow::Item>(&row.value)) lines.push_back(it->label);
  }
  return lines;
}

void hotkey_lines_follow_language(const Shared<std::vector<std::string>>& lines, const Flags& flags,
                                  const std::string& lang) {
  auto shown = lines->get();
  // Nothing was published yet: the hotkeys are not registered.
  if (shown.empty()) return;
  auto now = cheat_sheet_lines(flags, lang);
  // Publishes only on a real change.
  if (now != shown) lines->set(std::move(now));
}

bkl_platform_mac::menu::MenuTitles main_menu_titles(std::string_view lang) {
  auto i = bkl_ui::i18n::I18n::for_locale(lang);
  return {std::string(lang),           i.tr("menu-file"),       i.tr("menu-file-new"),   i.tr("menu-edit"),
          i.tr("menu-edit-undo"),      i.tr("menu-edit-redo"),  i.tr("menu-edit-cut"),   i.tr("menu-edit-copy"),
          i.tr("menu-edit-paste"),     i.tr("menu-edit-select-all"), i.tr("menu-view"),  i.tr("menu-window"),
          i.tr("menu-help")};
}

void refresh_tray(app::App& app) {
  if (!app.tray) return;
  const Instant now = app.ports.now();
  // A frame the gate turns away is owed a refresh when it opens: the loop asks for that frame.
  app.timers.tray_owed = app.timers.tray_at && now - *app.timers.tray_at < TRAY_GATE;
  if (app.timers.tray_owed) return;
  // The gate restarts here even when the unchanged-snap check below then skips the rebuild.
  app.timers.tray_at = now;
  app::TraySnap snap;
  // The empty first entry stands for the inbox, with the named boards after it. If current is not
  // among them, the index equals the size and no board is checked.
  snap.lists.emplace_back();
  std::string current = app.vault.board->with([&](app::BoardState& b) {
    if (auto boards = b.boards()) snap.lists.insert(snap.lists.end(), boards->begin(), boards->end());
    return b.current_board;
  });
  snap.lang = app.lang->get();
  auto at = std::find(snap.lists.begin(), snap.lists.end(), current);
  snap.current = size_t(at - snap.lists.begin());
  snap.pins_paused = app.stickers.pause_pins->load();
  snap.notifications_blocked = app.ports.notifications_disabled && app.ports.notifications_disabled();
  // The menu is rebuilt only when something it shows has changed since the last applied snap.
  if (app.tray_snap && *app.tray_snap == snap) return;
  const TrayLabels labels = TrayLabels::for_locale(snap.lang);
  sni::NativeMenu menu;
  append_into(menu,
              build_menu_spec(snap.lists, snap.current, snap.pins_paused, app.hotkey_flags, labels,
                              snap.notifications_blocked),
              app.hotkey_flags);
  sni::set_menu(*app.tray, std::move(menu));
  // The application's main menus are reinstalled with each tray rebuild, in the snap's language.
  bkl_platform_mac::menu::install_main_menus(bkl_sys::Application::shared(), main_menu_titles(snap.lang));
  sni::set_tooltip(*app.tray, "Brisklet");
  app.tray_snap = std::move(snap);
}

void menus_follow_language(app::App& app) {
  auto& sys_app = bkl_sys::Application::shared();
  std::string lang = app.lang->get();
  {
    // The menu-bar lock is held only to read the installed locale and is released before the menus
    // are installed.
    std::lock_guard lock(sys_app.menu_bar().mu);
    if (sys_app.menu_bar().installed_locale == lang) return;
  }
  bkl_platform_mac::menu::install_main_menus(sys_app, main_menu_titles(lang));
}

}  // namespace bkl_app::tray
