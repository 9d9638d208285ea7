/*
 * Builds the shared pieces of a headless editor test: one application per process with the
 * monitors installed on first use, a process-wide list filled by a terminate consumer registered
 * during static initialization, a theme, and `Rig`. `Rig` wires its clock, pasteboard, fixed
 * environment and reduced-motion flag into a kit and creates the host from it. `attach` then opens
 * a window per editor and attaches it through that host. The free helpers run closures inside an
 * editor's session through `with_session`.
 */
#include "session_rig.hpp"

#include "bkl_core/utf8.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"

namespace bkl_platform_mac::ntv::session::test {

bkl_sys::Application& test_app() {
  // The monitors go in before any editor attaches, so every attach of the binary looks alike.
  static bkl_sys::Application APP;
  // A function-local static is initialized once, so the monitors are installed once per process
  // however often `test_app` is called.
  static const bool MONITORS = [] {
    monitors::install_monitors(APP);
    return true;
  }();
  (void)MONITORS;
  return APP;
}

std::vector<std::pair<std::string, std::string>>& terminations() {
  static std::vector<std::pair<std::string, std::string>> ALL;
  return ALL;
}

namespace {
// Installed before any test runs, so every test sees this consumer as the first one.
const bool CONSUMER_INSTALLED = [] {
  host::set_terminate_consumer([](const std::string& id, const std::string& md) { terminations().emplace_back(id, md); });
  return true;
}();
}  // namespace

NtvTheme test_theme() {
  NtvTheme t;
  // Each slot gets red 10 × index with fixed green, blue and alpha, so slot 3 is {30, 20, 30,
  // 255}.
  for (size_t i = 0; i < t.colors.size(); ++i) t.colors[i] = bkl_sys::Rgba{uint8_t(10 * i), 20, 30, 255};
  return t;
}

Rig::Rig() {
  kit.app = &test_app();
  kit.pasteboard = &pasteboard;
  kit.env = attr::fixed_env();
  // The closure holds its own copy of the shared pointer and reads it on each call, so
  // `advance_ms` moves the editor's time.
  kit.now = [c = clock] { return *c; };
  // Reads `reduced` at call time through `this`, so a test can flip it after the host exists; the
  // kit must not outlive the rig.
  kit.motion_off = [this] { return reduced; };
  host = NtvHost::create(kit);
}

Rig::~Rig() {
  // Windows are added to the process-wide application, so they are taken off again or the next
  // test would find them there.
  for (const auto& w : windows) test_app().remove_window(*w);
}

bkl_sys::WindowPtr Rig::window(const std::string& id, double scale) {
  auto w = bkl_sys::make_window("bkl-sticky-" + id, bkl_sys::Rect{0, 0, 400, 300});
  w->backing_scale_factor = scale;
  test_app().add_window(w);
  windows.push_back(w);
  return w;
}

EditorHandle Rig::attach(const std::string& id, const std::string& md, double scale) {
  // Changes queued by an earlier test's editor of the same id are not this editor's.
  live::dirty_take(id);
  // The editor sends on `channel.first`; `events()` drains the other end.
  auto h = host.attach(window(id, scale), id, md, test_theme(), channel.first, nullptr, "Write something");
  EXPECT_TRUE(h) << (h ? "" : h.error());
  return *h;
}

std::vector<std::string> Rig::bodies() {
  std::vector<std::string> out;
  // `events()` drains the receiver, so every pending event is consumed here, including the
  // non-body ones that are dropped.
  for (const auto& e : events()) {
    if (auto* b = e.as<NtvEvent::BodyChanged>()) out.push_back(b->markdown);
  }
  return out;
}

void type_at(const EditorHandle& h, size_t pos, std::u16string_view text) {
  h.with_session([&](EditorSession& s) {
    s.text_view->set_selected_range(bkl_sys::Range{pos, 0});
    s.text_view->insert_text(text);
  });
}

std::string md_of(const EditorHandle& h) {
  return h.with_session([](EditorSession& s) { return s.read_md(); });
}

std::string text_of(const EditorHandle& h) {
  return h.with_session([](EditorSession& s) { return s.text_view->storage().attributed().utf8(); });
}

// Converts UTF-8 test text to the UTF-16 that `type_at` and the text view take.
std::u16string u16(std::string_view s) { return bkl_core::utf8::to_utf16(s); }

}  // namespace bkl_platform_mac::ntv::session::test
