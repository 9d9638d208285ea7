#include "bkl_app/vault/left_out.hpp"
#include "bkl_app/startup/startup.hpp"

#include <fmt/core.h>

#include <fcntl.h>
#include <signal.h>
#include <systemd/sd-bus.h>
// clang-format off
#include <X11/Xlib.h>
// clang-format on
#undef Status
#undef None
#undef Bool

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "bkl_app/app.hpp"
#include "bkl_app/chrome/board_shell.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/editor/editor_intake.hpp"
#include "bkl_sys/services.hpp"
#include "bkl_app/frame.hpp"
#include "bkl_app/frame_due.hpp"
#include "bkl_app/hotkeys/hotkeys.hpp"
#include "bkl_app/startup/log_backend.hpp"
#include "bkl_app/startup/panic.hpp"
#include "bkl_app/repaint_ticker.hpp"
#include "bkl_app/session_bus.hpp"
#include "bkl_app/stickers/windows.hpp"
#include "bkl_app/testhook/test_control.hpp"
#include "bkl_app/tray/tray_setup.hpp"
#include "bkl_app/vault/vault_resolve.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_core/main_inbox.hpp"
#include "bkl_core_x11/user_time.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_core/settings.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_gui_native/native_app.hpp"
#include "bkl_platform_mac/appleevent.hpp"
#include "bkl_platform_mac/icon.hpp"
#include "bkl_platform_mac/menu.hpp"
#include "bkl_platform_mac/motion.hpp"
#include "bkl_platform_mac/notify_out.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_sys/services.hpp"
#include "bkl_sys_linux/sysutil_tools.hpp"
#include "bkl_sys_linux/url_listener.hpp"
#include "bkl_sys_linux/x11_platform.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/look/fonts.hpp"
#include "bkl_ui/look/theme.hpp"

namespace bkl_app::startup {

std::atomic<uint64_t> SURFACE_WARN_LAST{0};
std::atomic<bool> TERMINATE_ASKED{false};

namespace {

// A byte written here by the signal handler wakes the loop, which sleeps until it has work:
// writing to a pipe is one of the few things a handler may do.
int TERMINATE_PIPE[2] = {-1, -1};

void on_terminate_signal(int) {
  TERMINATE_ASKED.store(true);
  const int saved = errno;
  const char one = 1;
  if (TERMINATE_PIPE[1] >= 0) (void)!::write(TERMINATE_PIPE[1], &one, 1);
  errno = saved;
}

// The pipe's reader: for each signal, a hand-over of the flag the handler raised; the loop wakes
// and quits.
void watch_terminate_pipe() {
  if (::pipe2(TERMINATE_PIPE, O_CLOEXEC) != 0) return;
  // Signals can come faster than the reader takes them: a full pipe then drops the byte rather
  // than block the handler, and the flag still stands.
  ::fcntl(TERMINATE_PIPE[1], F_SETFL, ::fcntl(TERMINATE_PIPE[1], F_GETFL) | O_NONBLOCK);
  const int fd = TERMINATE_PIPE[0];
  try {
    std::thread([fd] {
      set_thread_name("bkl-signal");
      char b = 0;
      while (::read(fd, &b, 1) > 0 || errno == EINTR) bkl_core::main_inbox::hand_over();
    }).detach();
  } catch (const std::system_error&) {
    // Without the reader a signal waits for the loop's next pass.
  }
}

// Set once the application object exists: writes every note without touching the display.
std::function<void()> DISPLAY_LOST_FLUSH;
std::thread::id MAIN_THREAD;

// Xlib ends the process after this returns, and the connection is gone, so nothing here may
// call X. The main thread writes the notes; another thread that meets the lost connection
// waits for the main thread to do so (it meets it within a frame) rather than end the process
// under it.
int on_display_lost(Display*) {
  bkl_gui::native::display_lost();
  if (std::this_thread::get_id() != MAIN_THREAD) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ::_exit(1);
  }
  static bool once = false;
  if (!once) {
    once = true;
    if (DISPLAY_LOST_FLUSH) DISPLAY_LOST_FLUSH();
  }
  ::_exit(1);
}

}  // namespace

void post_will_terminate() {
  // The editors hand over the text they have not flushed yet; the quit sequence that follows
  // writes everything else. Both run here on the main thread, one after the other.
  bkl_sys::Application::shared().post_will_terminate();
}

void install_display_lost_flush(app::App& app) {
  MAIN_THREAD = std::this_thread::get_id();
  DISPLAY_LOST_FLUSH = [&app] {
    post_will_terminate();
    const auto unsaved = dispatch::flush_everything(app, "display lost");
    // "Written" only when they were: text kept outside its note, or lost, is said as such.
    app.ports.report(!unsaved.lost.empty() ? "bkl-app: display connection lost (text of some notes lost, exit 1)"
                     : unsaved.kept > 0    ? "bkl-app: display connection lost (notes kept outside the vault, exit 1)"
                                           : "bkl-app: display connection lost (notes written, exit 1)",
                     "error");
  };
  // The one handler of the process: the toolkit's connection and ours end the same way.
  XSetIOErrorHandler(on_display_lost);
}

void install_terminate_signals() {
  // SDL's own handlers would turn these into a close request that nobody acts on.
  ::setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
  watch_terminate_pipe();
  struct sigaction sa {};
  sa.sa_handler = on_terminate_signal;
  // The handler stays for every further signal: a second Ctrl-C pressed while the quit writes the
  // notes, or the SIGTERM a script sends after the terminal's SIGINT, must not end the process
  // between the flush and the write. The quit is already on its way; they only ask for it again.
  sa.sa_flags = 0;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  // The terminal that started the program closed, or the session ended.
  ::sigaction(SIGHUP, &sa, nullptr);
}

std::optional<std::string> display_missing() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    const char* name = std::getenv("DISPLAY");
    return name && *name ? fmt::format("cannot open display {}", name) : std::string("DISPLAY is not set");
  }
  XCloseDisplay(d);
  return std::nullopt;
}

LockOutcome take_vault_lock(const std::filesystem::path& vault, const Ports& ports) {
  auto lock = bkl_core::single::VaultLock::acquire(vault);
  if (!lock) {
    ports.report(fmt::format("bkl-app: single-instance lock acquire failed (fail-open, continuing): {} (vault {})",
                             lock.error().text, vault.string()),
                 "degrade");
    return {};
  }
  if (!lock->held()) {
    ports.report(fmt::format("bkl-app: another instance is already running for vault {} \u2014 exiting", vault.string()),
                 "");
    return {std::nullopt, true};
  }
  return {std::move(*lock), false};
}

void on_surface_error(const std::string& what) {
  uint64_t last = SURFACE_WARN_LAST.load();
  if (!bkl_core::diag_log::throttle_due(last, 10)) return;
  SURFACE_WARN_LAST.store(last);
  BKL_WARN("bkl_app::startup", "surface error ({}); recovery follows the renderer's default; warning throttled to 10s",
           what);
}

namespace {

bkl_gui::native::FontFiles font_files_for(std::string_view lang) {
  bkl_gui::native::FontFiles files;
  const auto set = bkl_ui::theme::font_set(lang);
  auto take = [&](std::string_view name, bkl_gui::native::FaceFile& into) {
    if (const auto* face = set.face(name)) into = {face->path, face->face_index};
  };
  take("inter", files.regular);
  take("inter-bold", files.semibold);
  take("cjk", files.cjk);
  take("mono", files.mono);
  return files;
}

std::string start_language(const std::filesystem::path& vault) {
  auto s = bkl_core::settings::Settings::load(vault);
  return bkl_core::settings::clamp_language(s.language).value_or(bkl_ui::i18n::I18n::detect().lang);
}

// The note-link socket in the configuration root; none (reported) when it cannot be made.
std::unique_ptr<bkl_sys::linux_url::Listener> open_url_listener(const Ports& ports) {
  auto path = bkl_sys::linux_url::socket_path(bkl_core::probes::config::root());
  auto l = bkl_sys::linux_url::Listener::open(path);
  if (!l) {
    ports.report(fmt::format("bkl-app: note links unavailable: {}", l.error().text), "degrade");
    return nullptr;
  }
  return std::move(*l);
}

// The Edit menu, the New Note hook (first installation wins) and the main menus.
void install_menus(app::App& app, const bkl_ui::ext::SharedExtQueue& ext) {
  auto& sys_app = bkl_sys::Application::shared();
  auto titles = tray::main_menu_titles(app.lang->get());
  bkl_platform_mac::menu::install_edit_menu(sys_app, titles);
  bkl_platform_mac::menu::set_new_note_hook([ext] { ext->push(bkl_ui::ext::ExtEvent::NewNote{}); });
  bkl_platform_mac::menu::install_main_menus(sys_app, std::move(titles));
}

// The application object: the vault resolved (reachable or not), the board and the layout's
// stickers, the editors' intake and the flush of a lost display.
std::unique_ptr<app::App> build_app(const std::filesystem::path& vault, std::optional<bkl_core::single::VaultLock> lock,
                                    const hotkeys::Flags& flags, const Ports& ports,
                                    const bkl_ui::ext::SharedExtQueue& ext, bkl_gui::GuiContext& ctx,
                                    std::vector<std::string> args) {
  auto [path, unreachable] = app::resolve_vault(vault);
  app::AppInit init{path, unreachable, std::move(lock), flags, true};
  auto t0 = std::chrono::steady_clock::now();
  auto app = app::create(std::move(init), ports, ext);
  auto t1 = std::chrono::steady_clock::now();
  editor_intake::install(*app, ctx, bkl_sys::Services::process());
  BKL_DEBUG("bkl_app::startup", "board and layout {} ms, editors {} ms",
            std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count(),
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t1).count());
  install_display_lost_flush(*app);
  // Text the last run could not save is in kept files: the board names them now.
  left_out::tell_kept_last_time(app->handles, app->ports, app->i18n());
  app->update.argv = std::move(args);
  return app;
}

bool session_bus_present() {
  sd_bus* bus = nullptr;
  if (session_bus::open("", &bus) < 0) return false;
  sd_bus_flush_close_unref(bus);
  return true;
}

// The status item and the menus. Without a status item the hotkeys still work, so their texts
// are published all the same.
void attach_tray_and_menus(app::App& app, const bkl_ui::ext::SharedExtQueue& ext, const hotkeys::Flags& flags) {
  std::optional<sni::TrayHandle> item;
  if (session_bus_present()) {
    item = tray::setup_tray(ext, {""}, 0, false, flags, false, app.lang->get(), app.ports);
  } else {
    // Said once in the program's words, rather than each service's own failure.
    app.ports.report(
        "bkl-app: no session bus: no tray icon and no desktop notifications; the board and the right-click menu hold "
        "their actions",
        "degrade");
  }
  tray::attach_tray(app, std::move(item), flags);
  install_menus(app, ext);
}

// The window services reach the loop's windows through the system interface; notifications run
// through bkl-sysutil beside the program, cut off at the tool time limit. None (reported) when
// the services cannot be opened: the stickers still work without them.
std::unique_ptr<bkl_sys::linux_x11::X11Platform> open_window_services(app::App& app,
                                                                      const bkl_ui::ext::SharedExtQueue& ext,
                                                                      const bkl_gui::RepaintHandle& wake,
                                                                      const Ports& ports) {
  bkl_sys::linux_x11::X11Options x11{.windows = [] { return bkl_gui::native::x11_window_ids(); },
                                     .tools = bkl_sys::linux_x11::sysutil_tools(bkl_sys::linux_x11::sysutil_path()),
                                     .tool_time_limit = bkl_sys::linux_x11::TOOL_TIME_LIMIT};
  auto opened = bkl_sys::linux_x11::X11Platform::open(std::move(x11));
  if (!opened) {
    ports.report(fmt::format("bkl-app: window services unavailable: {}", opened.error().text), "degrade");
    return nullptr;
  }
  auto sys = std::move(*opened);
  app.sys = sys.get();
  sys->wake_on_events([] { bkl_core::main_inbox::hand_over(); });
  use_system_notifications(app.ports, *sys, ext);
  bkl_platform_mac::icon::set_app_icon(*sys);
  bkl_platform_mac::set_accessory_policy(*sys, false);
  bkl_platform_mac::install_motion_seam(*sys);
  board_shell::start_edge_sampler(*sys, wake);
  bkl_platform_mac::install_root_guard(*sys);
  bkl_platform_mac::notify_out::force_from_probe(*sys);
  return sys;
}

// What arrived from outside the window loop since the last frame: the window services' events,
// note links from the socket, and a terminating signal (quit the way the menu's exit does).
void pump_outside_events(bkl_sys::linux_x11::X11Platform* sys, bkl_sys::linux_url::Listener* urls,
                         bkl_ui::ext::ExtQueue& ext) {
  if (sys) sys->pump();
  if (urls) urls->pump([](std::string url) { bkl_sys::UrlEvents::shared().deliver(std::move(url)); });
  // The system ends the program (the session ends, `kill`, the terminal closes): the system's
  // will-terminate comes first, then the quit the menu's exit runs.
  if (TERMINATE_ASKED.exchange(false)) {
    post_will_terminate();
    ext.push(bkl_ui::ext::ExtEvent::Quit{});
  }
}

// The root frame's own deadlines beside the frame's steps: the repaint ticker's next tick, the
// next minute while a due text shows (its label rolls over then), a link whose sender has not
// finished writing, a keyboard give-back held, and the window services' events read off their
// connection during the frame.
void ask_next_root_frame(bkl_gui::GuiContext& c, const repaint_ticker::Ticker& ticker, const app::App& app,
                         const bkl_sys::linux_url::Listener* urls, const bkl_sys::linux_x11::X11Platform* sys) {
  const bkl_gui::Instant now = c.clock_now();
  auto after = [&](bkl_gui::Instant t) { c.request_repaint_after(t > now ? t - now : bkl_gui::Duration::zero()); };
  if (auto t = repaint_ticker::next_tick(ticker, c, app.stickers.draw_keys)) after(*t);
  if (app.stickers.keys_follow_minute) {
    const int64_t secs = app.ports.local_now().unix_secs;
    after(now + std::chrono::seconds(60 - (secs % 60 + 60) % 60));
  }
  if ((urls && urls->waiting()) || (sys && sys->holding_focus())) after(now + frame::BUSY_FRAME);
  if (sys && sys->events_waiting()) after(now);
}

}  // namespace

int run(int argc, char** argv, std::optional<std::string> vault_arg) {
  Ports ports = linux_ports();
  std::filesystem::path vault = app::resolve_vault_path_only(std::move(vault_arg));
  // The windows are X11 windows; without an X server there is nothing to show them on.
  if (auto why = display_missing()) {
    ports.report(fmt::format("bkl-app: window loop failed: no display ({})", *why), "error");
    return 1;
  }
  LockOutcome lock = take_vault_lock(vault, ports);
  if (lock.other_instance) return 0;
  // Note links: the queue is kept by the handler's module; the shell itself reads no URLs.
  bkl_sys::Application::shared().set_main_thread();
  (void)bkl_platform_mac::appleevent::install_geturl_handler(bkl_sys::UrlEvents::shared(), true);
  auto url_listener = open_url_listener(ports);
  if (url_listener) url_listener->wake_on_connect([] { bkl_core::main_inbox::hand_over(); });
  // What a user reading standard error needs first: which program, which notes, which settings.
  ports.report(fmt::format("bkl-app: Brisklet {} started with the notes folder \"{}\" and the configuration root \"{}\"",
                           app::VERSION, vault.string(), bkl_core::probes::config::root().string()),
               "");
  if (auto p = bkl_core::probes::announced_read(bkl_core::probes::PANIC_TEST); p && *p == "startup") {
    panic("BKL_PANIC_TEST=startup deliberate panic (startup-phase main stack, gate-3 forensics)");
  }
  auto ext = bkl_ui::ext::make_ext_queue();
  ::setenv("SDL_VIDEODRIVER", "x11", 0);
  install_terminate_signals();

  bkl_gui::GuiContext ctx(bkl_gui::steady_clock(), bkl_gui::fixed_fonts());
  bkl_gui::native::RunOptions opts;
  opts.on_surface_error = on_surface_error;
  opts.font_files = font_files_for(start_language(vault));
  // The stickers close themselves by commands; a close request of the window system is not a quit.
  opts.quit_on_close_request = false;

  std::unique_ptr<app::App> the_app;
  std::unique_ptr<test_control::TestControl> control;
  std::unique_ptr<bkl_sys::linux_x11::X11Platform> sys;
  // A window of ours that closes while it holds the keyboard gives it back to the window the user
  // was in before it (quick capture, settings, the menu, a sticker). Not while a chooser is on its
  // way (the menu's Export or Import): the keyboard is the chooser's, and a give-back, stamped with
  // the press that chose the row, would keep the settings window in front of a chooser that comes
  // up a moment later.
  opts.on_window_closing = [&sys, &the_app](unsigned long xid) {
    if (the_app && the_app->chrome.vault_pick_busy->load()) return;
    if (sys) sys->give_back_key(xid);
  };
  // A window of ours that holds the keyboard after a press or a key with nothing in it that takes
  // keys gives it back at once, stamped with that press or key: the user's latest action. Not the
  // windows that take their keys as a whole (the menu's arrows, the settings and quick capture the
  // user opened): they give it back as they close.
  opts.on_keyboard_unused = [&sys](unsigned long xid, unsigned long time) {
    if (!sys) return false;
    for (const char* whole : {"bkl-menu", "bkl-settings", "bkl-quick-add"}) {
      const auto w = bkl_platform_mac::window_by_title(*sys, whole);
      if (w && *w == xid) return false;
    }
    if (time != 0) bkl_core_x11::note_user_time(uint32_t(time));
    return sys->give_back_key_at(xid, time);
  };
  opts.keyboard_settled = [&sys] { return !sys || sys->give_back_settled(); };
  std::optional<bkl_core::single::VaultLock> held = std::move(lock.lock);
  // Dropping the registration would release the hotkeys: it lives as long as the loop.
  std::optional<hotkeys::Registration> hotkey_reg;
  repaint_ticker::Ticker ticker;
  auto root_frame = [&](bkl_gui::Ui& ui) {
    bkl_gui::GuiContext& c = ui.ctx();
    if (!the_app) {
      // Before the first frame: the application object.
      auto handle = c.repaint_handle(bkl_gui::GuiContext::root());
      hotkey_reg = hotkeys::setup_hotkey(ext, ports);
      const hotkeys::Flags flags = hotkey_reg ? hotkey_reg->flags : hotkeys::Flags{};
      auto t0 = std::chrono::steady_clock::now();
      the_app = build_app(vault, std::move(held), flags, ports, ext, c, {argv, argv + argc});
      auto t1 = std::chrono::steady_clock::now();
      attach_tray_and_menus(*the_app, ext, flags);
      auto t2 = std::chrono::steady_clock::now();
      sys = open_window_services(*the_app, ext, handle, ports);
      auto t3 = std::chrono::steady_clock::now();
      auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
      BKL_DEBUG("bkl_app::startup",
                "application object built in {} ms ({} stickers): object {} ms, tray and menus {} ms, window "
                "services {} ms",
                ms(t3 - t0), the_app->stickers.frames.size(), ms(t1 - t0), ms(t2 - t1), ms(t3 - t2));
    }
    pump_outside_events(sys.get(), url_listener.get(), *ext);
    if (control) test_control::serve(*control, *the_app, c);
    frame::frame(*the_app, c);
    tray::menus_follow_language(*the_app);
    repaint_ticker::tick(ticker, c, windows::look(*the_app), the_app->stickers.draw_keys);
    ask_next_root_frame(c, ticker, *the_app, url_listener.get(), sys.get());
  };
  // Listening before the loop opens its windows: requests wait for the first frame.
  control = test_control::start_from_probe(ports);
  BKL_DEBUG("bkl_app::startup", "window loop starting");
  // The first frame builds the application object and opens the stickers: it is due at once,
  // not after the loop's idle wait for an event (up to five seconds).
  ctx.repaint_handle(bkl_gui::GuiContext::root()).request();
  auto st = bkl_gui::native::run(ctx, root_frame, opts);
  if (!st) {
    ports.report(fmt::format("bkl-app: window loop failed: {}", st.error().text), "error");
    return 1;
  }
  return 0;
}

}  // namespace bkl_app::startup
