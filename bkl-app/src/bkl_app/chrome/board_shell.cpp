#include "bkl_app/chrome/board_shell.hpp"

#include <fmt/core.h>

#include <thread>

#include "bkl_app/chrome/board_key.hpp"
#include "bkl_app/chrome/quit_key.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_core/search.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_platform_mac/hotspot.hpp"
#include "bkl_platform_mac/motion.hpp"
#include "bkl_platform_mac/panels.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_ui/board/board_focus.hpp"
#include "bkl_ui/board/board_window.hpp"

namespace bkl_app::board_shell {

namespace eb = bkl_ui::edge_board;
namespace bw = bkl_ui::board_window;
namespace bpm = bkl_platform_mac;
using app::App;

namespace {

std::optional<std::string> probe(std::string_view name) {
  const auto* p = bkl_core::probes::lookup(name);
  return p ? bkl_core::probes::announced_read(*p) : std::nullopt;
}

constexpr auto DEMOTE_WINDOW = std::chrono::milliseconds(1500);

}  // namespace

void init(App& app) {
  auto& h = app.handles;
  App* a = &app;
  h.local_now = [a] { return a->ports.local_now(); };
  h.demoted_recently = [a] { return a->sys && bpm::accessory_demote_recent(*a->sys, DEMOTE_WINDOW); };
  if (auto text = bkl_core::search::prefill_from_probe()) {
    h.search->set(*text);
    h.searching->set(!text->empty());
  }
  bool add = probe("BKL_BOARD_ADD").has_value();
  if (add) h.adding_board->set(true);
  if (auto text = probe("BKL_BOARD_ADD_TEXT")) h.new_list_text->set(*text);
  auto rename = probe("BKL_BOARD_RENAME");
  if (rename) {
    h.renaming->set(*rename);
    h.rename_text->set(*rename);
  }
  bw::mark_probe_input_opened(h, add, rename.has_value());
  if (auto arm = probe("BKL_BOARD_ARM")) {
    auto at = app.ports.now() + std::chrono::seconds(3600);
    h.list_delete_armed->with([&](auto& m) { m[*arm] = at; });
  }
  app.edge_forced = probe("BKL_EDGE_FORCE").has_value();
  if (probe("BKL_TODAY")) app.edge.hold_open();
}

std::optional<eb::MonitorRect> primary_usable(App& app) {
  if (!app.sys) return std::nullopt;
  auto screens = app.sys->screens();
  if (screens.empty()) return std::nullopt;
  const auto& s = screens.front();
  if (s.visible.w <= 0 || s.visible.h <= 0) return std::nullopt;
  // Screens use a bottom-left origin on the primary screen's bottom edge.
  double top = s.frame.h - (s.visible.y + s.visible.h);
  return eb::MonitorRect{float(s.visible.x), float(top), float(s.visible.w), float(s.visible.h)};
}

eb::EdgeInput edge_input(App& app) {
  eb::EdgeInput in;
  in.forced = app.edge_forced;
  // The system reports a device's motion; a move it does not report (a synthetic one, a warp) is
  // read here. The strip's own window gets the pointer's crossing, which asks for this frame.
  if (app.sys) bpm::hotspot::sample_and_store(*app.sys);
  in.at_edge = bpm::hotspot::is_hit();
  if (auto p = bpm::hotspot::cursor_point()) in.pointer = bkl_gui::Pos2{float(p->x), float(p->y)};
  if (auto m = bpm::hotspot::hit_monitor()) {
    double k = 1.0;
    if (app.sys) {
      auto screens = app.sys->screens();
      if (!screens.empty() && screens.front().scale > 0) k = screens.front().scale;
    }
    in.monitor = eb::MonitorRect{float(m->x / k), float(m->y / k), float(m->width / k), float(m->height / k)};
  }
  auto& h = app.handles;
  in.keep_open = h.searching->get() || h.renaming->get().has_value() || h.adding_board->get() ||
                 (app.chrome.menu && tray::holds_board(*app.chrome.menu));
  in.primary = primary_usable(app);
  return in;
}

bool hold_for_toast(App& app, Instant now) {
  auto& cell = *app.handles.toast;
  std::lock_guard lock(cell.mu);
  auto& toast = cell.value;
  if (!bw::toast_showing(toast, now)) return false;
  // A toast raised while the panel is collapsed or sliding would run out unseen: its time
  // starts once the panel is open.
  if (!app.edge.open || app.edge.phase != eb::EdgePhase::Settled) toast->second = now;
  return true;
}

// The folded strip's draw key: one look, whatever the board holds.
constexpr uint64_t FOLDED_KEY = 1;

void step_edge(App& app, bkl_gui::GuiContext& ctx) {
  eb::set_panel_slide_duration(bpm::motion::duration_for(bpm::MotionKind::PanelSlide));
  eb::EdgeInput in = edge_input(app);
  in.toast = hold_for_toast(app, app.ports.now());
  eb::EdgeAction act = app.edge.poll(app.ports.now(), in);
  if ((act.kind == eb::EdgeAction::Show || act.kind == eb::EdgeAction::Collapse) && app.sys) {
    // Folding to its strip, the board gives the keyboard back to the window the user was in: no
    // keys go to a strip 4 points wide, now or when another window closes.
    // Sliding open under the pointer, it leaves the keyboard where it is: the window manager is
    // not told it takes the keyboard (it might give it at once); a click in it or one of its
    // fields taking focus asks for it.
    if (act.kind == eb::EdgeAction::Collapse) bpm::fold_away_by_title(*app.sys, eb::TITLE);
    if (act.kind == eb::EdgeAction::Collapse) bpm::panels::set_status_level(*app.sys, eb::TITLE, true);
    bpm::motion::slide_frame_by_title(*app.sys, eb::TITLE, bpm::MotionKind::PanelSlide, act.pos.x, act.pos.y,
                                      act.size.x, act.size.y);
  }
  // The slide ends where the panel is then registered, before the registration reaches the
  // window: its timer's last step may come a frame after this poll, and the strip's size given to
  // a window still short of the edge showed the strip inside the screen for that frame.
  if (act.kind == eb::EdgeAction::SlideDone && app.sys) bpm::motion::finish_slide_by_title(*app.sys, eb::TITLE);
  // Folded or sliding, the board reaches past the screen's edge, where a window manager would not
  // leave an ordinary window: openbox keeps a window that grows there on the screen and xfwm4
  // pulls it inside, and the opening board then jumped to the edge and back. It is at the status
  // level from its first frame as a strip, from the fold's first step (once the keyboard is given
  // back above: a window manager may keep the keyboard on a window whose type changes under it)
  // and until the opening slide has ended. Open, it is an ordinary window kept above again, one
  // that takes the keyboard when the user clicks into its search field. Openbox reads a window's
  // type only when it maps it, so there the board stays an ordinary window: the slide itself keeps
  // it where a window manager leaves it (it grows only together with a move).
  if (app.sys) {
    bpm::panels::set_status_level(*app.sys, eb::TITLE, !(app.edge.open && app.edge.phase == eb::EdgePhase::Settled));
  }
  app.windows.edge_open = app.edge.open;
  // Folded to its strip and still, the board shows nothing that moves on its own; open and
  // still, it changes only with what its key holds or when its own pass asked for a frame. The
  // repaint ticker leaves it alone then (the look's changes it repaints anyway) and the loop can
  // sleep. A key that changed between ticks is drawn at once.
  const auto board_vp = bkl_gui::viewport_id_for_title(eb::TITLE);
  std::optional<uint64_t> key;
  if (app.edge.phase == eb::EdgePhase::Settled) {
    key = app.edge.open ? board_key::key_of_open(app, app.ports.now()) : std::optional<uint64_t>(FOLDED_KEY);
  }
  if (key && key != app.board_drawn_key) ctx.request_repaint_of(board_vp);
  app.board_drawn_key = key;
  app.stickers.draw_keys[board_vp] = key;
  auto monitor = app.edge.monitor ? app.edge.monitor : in.primary;
  ctx.show_viewport(app.edge.builder_for(monitor), [h = app.handles, b = app.vault.board, ext = app.ext,
                                                         menu = app.chrome.menu](bkl_gui::Ui& ui) mutable {
    chrome::watch_quit_key(ui, ext);
    tray::watch_menu_click(ui, menu, tray::BOARD_MENU_BAND, true);
    bw::pass(ui, h, b);
  });
  if (app.sys) {
    bpm::panels::make_non_activating_at(*app.sys, eb::TITLE, true);
    // The slide runs on the system's timer, served at the start of each frame.
    if (auto due = app.sys->next_deadline()) {
      auto now = bkl_sys::system::Steady::now();
      ctx.request_repaint_after(*due > now ? *due - now : bkl_gui::Duration::zero());
    }
  }
  // The slide's end is noticed by a poll: ask for a frame then.
  if (app.edge.phase != eb::EdgePhase::Settled) ctx.request_repaint_after(std::chrono::milliseconds(16));
  // While the board slides, and in the frame that ends the slide, where the pointer is decides
  // nothing; the crossing that woke a frame meanwhile (the pointer leaving the edge or the open
  // board, coming to the folded strip) is not told again. The frame after the slide's end
  // decides from where the pointer is then.
  if (act.kind == eb::EdgeAction::SlideDone) ctx.request_repaint_after(bkl_gui::Duration::zero());
  // The open board folds once the pointer has been away from it for a while: the frame that saw
  // it go (the board's window hears the pointer leave it, the edge's watch the pointer leave the
  // edge) asks for the one in which that while is over. While the pointer is on it, the board
  // has no key and the tick's frames look where the pointer is (a window manager's own gesture
  // takes it off the board without a crossing).
  if (app.edge.open && app.edge.phase == eb::EdgePhase::Settled && app.edge.away_since) {
    const auto end = *app.edge.away_since + eb::AWAY_DELAY;
    const auto now = app.ports.now();
    ctx.request_repaint_after(end > now ? std::chrono::duration_cast<bkl_gui::Duration>(end - now)
                                        : bkl_gui::Duration::zero());
  }
  // The frame in which the toast runs out lets the panel go.
  if (in.toast) {
    if (auto t = app.handles.toast->get()) {
      const auto end = t->second + bw::TOAST_LIFETIME;
      const auto now = app.ports.now();
      ctx.request_repaint_after(end > now ? std::chrono::duration_cast<bkl_gui::Duration>(end - now)
                                          : bkl_gui::Duration::zero());
    }
  }
}

void start_edge_sampler(bkl_sys::system::Platform& sys, bkl_gui::RepaintHandle root) {
  // The pointer entering or leaving the edge wakes the loop at once.
  bpm::hotspot::spawn(sys, [root] { root.request(); });
}

void focus_board(bkl_sys::system::Platform* sys, app::BoardHandles& board, const Ports& ports) {
  if (!sys) return;
  if (bpm::focus_window_by_title(*sys, eb::TITLE)) {
    bw::note_activation_ok(board);
  } else {
    ports.report("bkl-app: board window activation failed (keyboard input may not reach it)", "warn");
  }
}

void show_board(eb::Edge& edge) { edge.hold_open(); }

}  // namespace bkl_app::board_shell
