// The editor demo on a vault: the first note file of the folder opens in a sticker-sized window
// through the editor host, as the application's sticker does, with the editor's per-frame
// self-tests (the smoke test under BKL_NTV_SMOKE, the key, click and strike probes under their
// own switches). Every body the editor sends is written back into the note's file.
// Standard output: "ready" once drawn, then "md <body with \n escaped>" after every write.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bkl_core/md.hpp"
#include "bkl_core/vault.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_gui_native/native_app.hpp"
#include "bkl_platform_mac/ntv/kit/draw.hpp"
#include "bkl_platform_mac/ntv/kit/editor_draw.hpp"
#include "bkl_platform_mac/ntv/kit/input.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_platform_mac/ntv/session/host.hpp"
#include "bkl_platform_mac/ntv/session/probes.hpp"
#include "demo_common.hpp"

namespace bkl_ntv_demo {

namespace {

namespace fs = std::filesystem;
namespace ntv = bkl_platform_mac::ntv;
using Clock = std::chrono::steady_clock;
using bkl_gui::Ui;

constexpr double WIDTH = 320;
constexpr double HEIGHT = 420;
// Default delay before the smoke test enters editing; BKL_NTV_ENTER_AFTER_MS overrides it.
constexpr uint64_t DEFAULT_ENTER_AFTER_MS = 800;

// Only the folder's top level is scanned. An unreadable folder leaves ec set and the list empty,
// which gives nullopt. Sorting picks the lexicographically first path, e.g. A.md before b.md.
std::optional<fs::path> first_note(const fs::path& vault) {
  std::vector<fs::path> notes;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(vault, ec)) {
    if (e.is_regular_file() && e.path().extension() == ".md") notes.push_back(e.path());
  }
  if (notes.empty()) return std::nullopt;
  std::sort(notes.begin(), notes.end());
  return notes.front();
}

// Read in binary mode so line endings stay as stored; nullopt when the file cannot be opened.
std::optional<std::string> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An unset or unparsable value gives the fallback.
uint64_t env_ms(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr) return fallback;
  return ntv::session::parse_switch_number(v).value_or(fallback);
}

// An empty value counts as unset.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// One sticker window whose editor comes from the host; pass attaches it on the first frame and
// then feeds it input, runs the self-tests and writes back the bodies it sends.
struct VaultDemo {
  fs::path file;
  bkl_core::model::Note note;
  bkl_sys::Application app{};
  bkl_sys::NotificationCenter center{};
  bkl_sys::Pasteboard pasteboard{};
  bkl_sys::WindowPtr window;
  ntv::NtvTheme theme = demo_theme();
  bkl_sys::FontProvider fonts{};  // what the text was laid out with, for drawing
  ntv::NtvHost host;
  // The sender is handed to the host at attach; the receiver is drained on every pass.
  std::pair<ntv::EventSender, ntv::EventReceiver> channel = ntv::session::state::event_channel();
  // Empty until attach succeeds, so a failed attach is tried again on the next frame.
  std::optional<ntv::EditorHandle> editor{};
  ntv::kit::EventBridge bridge{};
  bool clipboard_connected{false};
  bool ready_said{false};
  // The smoke test's clock and its one insertion.
  std::optional<Clock::time_point> smoke_t0{};
  bool smoke_injected{false};

  VaultDemo(fs::path f, bkl_core::model::Note n, ntv::attr::Env env) : file(std::move(f)), note(std::move(n)) {
    app.set_notification_center(center);
    window = bkl_sys::make_window("bkl-sticky-" + note.id, bkl_sys::Rect{0, 0, WIDTH, HEIGHT});
    app.add_window(window);
    // Copied before env is moved into the kit, because env's contents are unspecified after the
    // move.
    fonts = env.fonts;
    ntv::NtvKit kit;
    kit.app = &app;
    kit.pasteboard = &pasteboard;
    kit.env = std::move(env);
    host = ntv::NtvHost::create(std::move(kit));
  }

  void write_body(const std::string& md) {
    // An unchanged body writes and prints nothing. The md line follows only a successful atomic
    // write of the whole note, front matter included.
    if (md == note.body) return;
    note.body = md;
    if (auto st = bkl_core::vault::atomic_write(file, bkl_core::md::to_md(note)); !st) {
      fmt::print(stderr, "bkl_ntv_demo: write failed: {}\n", st.error().text);
      return;
    }
    say("md " + escaped(md));
  }

  // The smoke test of the sticker bridge: enter editing after the delay, then type the sentinel.
  void smoke(const ntv::EditorHandle& h) {
    // Runs only when BKL_NTV_SMOKE names this note's id; the clock starts on the first frame that
    // gets this far.
    const auto id = env_text("BKL_NTV_SMOKE");
    if (!id || *id != note.id) return;
    const auto now = Clock::now();
    if (!smoke_t0) smoke_t0 = now;
    const auto elapsed = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - *smoke_t0).count());
    const auto state = h.state();
    // While the editor is still in preview after the delay, editing is requested again on each
    // frame until the state changes. Once it is editing, the sentinel is typed exactly once.
    if (state.is_preview() && !smoke_injected && elapsed >= env_ms("BKL_NTV_ENTER_AFTER_MS", DEFAULT_ENTER_AFTER_MS)) {
      fmt::print(stderr, "[ntv] smoke enter {}\n", note.id);
      (void)h.enter_edit(theme);
    } else if (state.is_editing() && !smoke_injected) {
      smoke_injected = true;
      fmt::print(stderr, "[ntv] smoke inject {}\n", note.id);
      h.smoke_inject(env_text("BKL_NTV_SENTINEL").value_or(" SMOKENTV"));
    }
  }

  void self_tests(const ntv::EditorHandle& h) {
    smoke(h);
    ntv::monitors::probes_tick(h, note.id);
  }

  void pass(Ui& ui) {
    bkl_gui::GuiContext& ctx = ui.ctx();
    if (!clipboard_connected) {
      ntv::kit::connect_clipboard(pasteboard, ctx);
      clipboard_connected = true;
    }
    const bkl_gui::Rect area = ui.max_rect();
    // Pixels per point, never below 1. The window's frames stay in points, while the editor's
    // bounds are given in pixels.
    const float ppp = std::max(1.0f, ctx.viewport_info(ui.viewport_id()).pixels_per_point);
    window->frame = bkl_sys::Rect{0, 0, area.width(), area.height()};
    window->backing_scale_factor = ppp;
    window->content_view->frame = bkl_sys::Rect{0, 0, area.width(), area.height()};
    if (!editor) {
      auto handle = ctx.repaint_handle(ui.viewport_id());
      // The repaint callback lets the host wake this viewport when it needs a frame.
      auto h = host.attach(window, note.id, note.body, theme, channel.first, [handle] { handle.request(); }, "Write something");
      if (!h) {
        fmt::print(stderr, "bkl_ntv_demo: attach failed: {}\n", h.error());
        return;
      }
      editor = *h;
    }
    const ntv::EditorHandle& h = *editor;
    (void)h.set_bounds_px(0, 0, int32_t(area.width() * ppp), int32_t(area.height() * ppp));
    // Each frame runs in this order: input, queued notifications, self-tests, pump, then the event
    // channel is drained.
    if (bridge.deliver(ctx.input(), app, *window)) ctx.request_repaint_after(bkl_gui::from_ms(50));
    center.drain_queued();
    self_tests(h);
    h.pump();
    for (const ntv::NtvEvent& e : channel.second.drain()) {
      // Only BodyChanged events are acted on; any other event is dropped.
      if (const auto* b = e.as<ntv::NtvEvent::BodyChanged>()) write_body(b->markdown);
    }
    // Timers (the typing pause, the probes' scripts) run on frames.
    ctx.request_repaint_after(bkl_gui::from_ms(30));

    ui.painter().rect_filled(area, {}, bkl_gui::Color32::from_hex(0xFBF3D5));
    ntv::kit::DrawOptions opts = ntv::kit::editor_draw_options(theme, fonts);
    ntv::kit::draw_window(ui.painter(), *window, opts);
    if (!ready_said) {
      ready_said = true;
      say("ready");
    }
  }

  void root(Ui& ui) {
    bkl_gui::ViewportOptions o;
    o.title = window->title;
    o.position = bkl_gui::Pos2{80, 80};
    o.inner_size = bkl_gui::Vec2{float(WIDTH), float(HEIGHT)};
    o.decorations = false;
    o.active = true;
    ui.ctx().show_viewport(o, [this](Ui& u) { pass(u); });
  }
};

}  // namespace

// Returns status 1 with a message when the folder has no note, the note cannot be read or the
// environment fails to load.
int run_vault_demo(const std::string& vault) {
  const auto path = first_note(vault);
  if (!path) {
    fmt::print(stderr, "bkl_ntv_demo: no note in {}\n", vault);
    return 1;
  }
  const auto text = read_all(*path);
  if (!text) {
    fmt::print(stderr, "bkl_ntv_demo: cannot read {}\n", path->string());
    return 1;
  }
  auto env = ntv::attr::load_env();
  if (!env) {
    fmt::print(stderr, "bkl_ntv_demo: {}\n", env.error().text);
    return 1;
  }
  // The lenient parse's flag is ignored and only the note is kept.
  bkl_core::model::Note note = bkl_core::md::parse_md_lenient_flagged(*text).first;
  bkl_gui::GuiContext ctx(bkl_gui::steady_clock(), bkl_gui::fixed_fonts());
  VaultDemo demo(*path, std::move(note), std::move(*env));
  auto st = bkl_gui::native::run(ctx, [&](Ui& ui) { demo.root(ui); });
  if (!st) {
    fmt::print(stderr, "bkl_ntv_demo: {}\n", st.error().text);
    return 1;
  }
  return 0;
}

}  // namespace bkl_ntv_demo
