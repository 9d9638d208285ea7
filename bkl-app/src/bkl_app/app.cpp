#include "bkl_app/app.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>

#include "bkl_app/stickers/layout_save_steps.hpp"
#include "bkl_app/stickers/placement.hpp"
#include "bkl_app/stickers/windows.hpp"
#include "bkl_platform_mac/degrade.hpp"
#include "bkl_platform_mac/motion.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/chrome/board_shell.hpp"
#include "bkl_app/chrome/chrome_windows.hpp"
#include "bkl_app/editor/editor_intake.hpp"
#include "bkl_app/hotkeys/hotkeys.hpp"
#include "bkl_app/vault/vault_resolve.hpp"
#include "bkl_app/vault/left_out.hpp"
#include "bkl_app/vault/open_vault.hpp"
#include "bkl_app/vault/startup_scan.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_core/whatsnew.hpp"
#include "bkl_ui/look/theme.hpp"

namespace bkl_app::app {

namespace {

std::optional<std::string> probe(std::string_view name) {
  const auto* p = bkl_core::probes::lookup(name);
  return p ? bkl_core::probes::announced_read(*p) : std::nullopt;
}

uint64_t unix_ms_now() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  return d.count() < 0 ? 0 : uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The cells the windows share; the open vault's settings fill them.
void make_cells(App& app) {
  app.lang = make_shared_cell<std::string>(bkl_ui::i18n::I18n::detect().lang);
  app.stickers.opacity = make_shared_cell<float>(bkl_core::settings::DEFAULT_UNFOCUSED_ALPHA);
  app.cmds = bkl_ui::state::make_cmd_queue();
  app.handles = BoardHandles::create(app.cmds, app.lang);
  app.stickers.fresh = make_shared_cell<std::set<std::string>>();
  app.stickers.ephemerals = make_shared_cell<std::map<std::string, bkl_ui::state::EphemeralNote>>();
  app.stickers.pause_pins = make_flag();
  app.background.git_busy = make_flag();
  app.background.snapshot_busy = make_flag();
}

}  // namespace

// A new note with the first-steps text; only into a vault that loaded, never into one that is
// unreachable or failed to read (its notes may only be out of sight).
std::optional<std::string> welcome_note(App& app, const std::array<bool, 5>& hotkey_flags) {
  std::string hotkey = hotkey_flags[hotkeys::KIND_QUICK] ? hotkeys::kind_text(hotkeys::KIND_QUICK) : "none";
  auto i18n = app.i18n();
  // The file is plain Markdown the user may open anywhere: it holds no direction marks around the
  // hotkey and the folder, which the catalogue puts around every argument for display.
  std::string text = i18n.tr("welcome-title") + "\n" +
                     bkl_ui::i18n::strip_bidi_isolate(i18n.tr("welcome-body", bkl_ui::i18n::welcome_args(hotkey)));
  auto made = app.vault.board->with([&](BoardState& b) -> std::optional<bkl_core::Result<std::string>> {
    // A partial board is not an empty vault.
    if (b.partial || !b.notes_by_id.empty()) return std::nullopt;
    return b.create_note(text);
  });
  if (!made) return std::nullopt;
  if (!*made) {
    app.ports.report(fmt::format("bkl-app: welcome sticker creation failed: {}", made->error().text), "error");
    return std::nullopt;
  }
  app.stickers.fresh->with([&](auto& s) { s.insert(**made); });
  return **made;
}

void place_new_frame(App& app, const std::string& id) {
  for (const auto& f : app.stickers.frames) {
    if (f.id == id) return;
  }
  StickerFrame f;
  f.id = id;
  f.pos = new_sticker_pos(app);
  f.size = bkl_ui::sticker_window::NEW_SIZE;
  app.stickers.frames.push_back(std::move(f));
}

bkl_ui::i18n::I18n App::i18n() const { return bkl_ui::i18n::I18n::for_locale(lang->get()); }

bkl_gui::Pos2 next_cascade_pos(const std::vector<StickerFrame>& frames) {
  for (int i = 0; i < 64; ++i) {
    int x = 60 + 26 * (i % 8);
    int y = x + 20 * (i / 8);
    bkl_gui::Pos2 p{float(x), float(y)};
    bool taken = std::any_of(frames.begin(), frames.end(), [&](const StickerFrame& f) { return f.pos == p; });
    if (!taken) return p;
  }
  return {60, 60};
}

bkl_gui::Pos2 new_sticker_pos(App& app) {
  if (!app.sys) return next_cascade_pos(app.stickers.frames);
  const auto screens = app.sys->screens();
  const auto areas = placement::usable_areas(screens);
  std::optional<bkl_gui::Pos2> pointer;
  if (!screens.empty()) {
    const auto m = app.sys->mouse_location();
    pointer = bkl_gui::Pos2{float(m.x), float(screens.front().frame.h - m.y)};
  }
  // A new sticker never opens under one kept above other windows (pinned, fresh or ephemeral).
  std::vector<bkl_gui::Rect> above;
  const auto top = windows::topmost_of_frames(app);
  for (size_t i = 0; i < top.size(); ++i) {
    const auto& f = app.stickers.frames[i];
    if (top[i].second) above.push_back(bkl_gui::Rect::from_min_size(f.pos, f.size));
  }
  return placement::cascade_pos(app.stickers.frames, bkl_ui::sticker_window::NEW_SIZE,
                                placement::area_at(areas, pointer), above);
}

void keep_stickers_reachable(Stickers& stickers, bkl_sys::system::Platform* sys) {
  if (!sys) return;
  auto screens = sys->screens();
  if (screens.empty() || screens == stickers.screens_seen) return;
  const auto areas = placement::usable_areas(screens);
  stickers.screens_seen = std::move(screens);
  for (auto& f : stickers.frames) {
    const auto size = placement::shown_size(f.size, areas);
    auto back = placement::brought_back(f.pos, size, areas);
    // A size cut to the screen is a frame that was never shown: the whole of it comes onto the
    // area where its corner lies.
    if (size != f.size) {
      const auto a = *placement::area_at(areas, back);
      back = {std::clamp(back.x, a.min.x, std::max(a.min.x, a.max.x - size.x)),
              std::clamp(back.y, a.min.y, std::max(a.min.y, a.max.y - size.y))};
    }
    if (back == f.pos && size == f.size) continue;
    // Not onto another sticker: two brought back to the same edge would lie one on the other.
    std::vector<bkl_gui::Rect> others;
    for (const auto& o : stickers.frames) {
      if (&o != &f) others.push_back(bkl_gui::Rect::from_min_size(o.pos, o.size));
    }
    back = placement::clear_of(back, size, *placement::area_at(areas, back), others);
    f.pos = back;
    f.size = size;
    // A window already shown is moved; one not made yet opens at the new place.
    bkl_platform_mac::motion::reset_window_by_title(*sys, bkl_ui::sticker_window::id_title(f.id),
                                                    {back.x, back.y, size.x, size.y}, 1.0);
  }
}

void wire_sticker_handles(App& a) {
  auto& h = a.stickers.handles;
  h.cmds = a.cmds;
  h.fresh = a.stickers.fresh;
  h.ephemerals = a.stickers.ephemerals;
  h.unfocused_alpha = a.stickers.opacity;
  if (a.ports.local_now) h.local_now = a.ports.local_now;
}

std::unique_ptr<App> create(AppInit init, Ports ports, bkl_ui::ext::SharedExtQueue ext) {
  auto app = std::make_unique<App>();
  App& a = *app;
  a.ports = std::move(ports);
  a.ext = std::move(ext);
  // The running program reads the whole vault on a worker after the stickers' own notes; the
  // test-hook sheet that floats every note needs the whole board at once.
  const auto sheet = probe("BKL_SHEET");
  const bool float_all = sheet && *sheet == "float";
  const bool scan_later = init.scan_on_worker && !init.unreachable && !float_all;

  if (probe("BKL_QUICK")) a.windows.quick_open = true;
  if (probe("BKL_SETTINGS")) a.windows.settings_open = true;

  make_cells(a);
  wire_sticker_handles(a);
  chrome::init(a);
  board_shell::init(a);
  auto opened = open_vault::open({.root = init.vault,
                                  .unreachable = init.unreachable,
                                  .lock = std::move(init.lock),
                                  .read_whole = !scan_later,
                                  .occasion = "start",
                                  .board_cell = a.board_cell},
                                 a.ports);
  const bool loaded = opened.read;
  open_vault::adopt(a, std::move(opened));
  chrome::refresh_settings_record(*a.chrome.settings_handles, {a.vault.board, a.ports, a.mirrors});

  std::optional<std::string> welcome;
  if (init.hotkey_flags[hotkeys::KIND_QUICK]) a.handles.quick_hotkey->set(hotkeys::kind_text(hotkeys::KIND_QUICK));
  if (loaded && !init.unreachable) welcome = welcome_note(a, init.hotkey_flags);

  std::optional<std::string> whatsnew_id;
  bkl_core::whatsnew::StartCheck marker;
  if (!init.unreachable) marker = bkl_core::whatsnew::check(init.vault, VERSION);
  // Written on the layout thread: the start never waits for the marker's fsync.
  if (marker.record) layout_save_steps::record_version(a.vault, a.ports, std::move(*marker.record));
  if (marker.show) {
    auto note = bkl_ui::state::whatsnew_ephemeral_note(VERSION, a.i18n());
    whatsnew_id = note.note.id;
    a.stickers.ephemerals->with([&](auto& m) { m.emplace(note.note.id, std::move(note)); });
  }

  if (scan_later) startup_scan::start(a);
  // Stickers of notes deleted while the program was away close now, not at the first reload
  // (on a partial board: when the whole scan lands).
  if (loaded || scan_later) prune_ghost_floats(a.stickers, a.vault.board);
  if (welcome) place_new_frame(a, *welcome);
  if (float_all) {
    std::vector<std::string> ids = a.vault.board->with([](BoardState& b) {
      std::vector<std::string> out;
      for (const auto& n : b.notes()) out.push_back(n.id);
      return out;
    });
    for (const auto& id : ids) place_new_frame(a, id);
  }

  a.started_ms = unix_ms_now();
  a.timers.next_update_check = a.ports.now() + std::chrono::seconds(10);
  a.update.auto_download = probe("BKL_UPDATE_AUTO").has_value();
  a.due_toast_probe = probe("BKL_DUE_TOAST").has_value();
  // The activation self-test reads its switch once, and says so, before the first frame.
  bkl_platform_mac::degrade::takeover();
  a.hotkey_flags = init.hotkey_flags;
  if (whatsnew_id) float_note(a, *whatsnew_id, false);
  return app;
}

}  // namespace bkl_app::app
