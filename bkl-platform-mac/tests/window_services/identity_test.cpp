// Window identity (titles put back), the root-window guard, transparency and the icon.
#include "bkl_platform_mac/win_identity.hpp"

#include "bkl_platform_mac/icon.hpp"
#include "bkl_platform_mac/root_guard.hpp"
#include "bkl_platform_mac/transparency.hpp"
#include "support.hpp"

namespace bpm = bkl_platform_mac;
namespace wi = bkl_platform_mac::win_identity;
using namespace winsvc_test;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Admission turns on a case-sensitive "bkl" at the start of the title. "bk" is too short, "xbkl"
// has it only mid-string, "" is empty and "Bkl-x" differs in case. Only "bkl" and "bkl-sticky-a"
// pass, which is why the registry ends with exactly two entries.
TEST(WinIdentity, AdmitsOnlyTitlesStartingWithBkl) {
  wi::Registry reg;
  struct Case {
    std::string_view title;
    bool admitted;
  };
  for (Case c : {Case{"bk", false}, Case{"xbkl", false}, Case{"", false}, Case{"Bkl-x", false}, Case{"bkl", true},
                 Case{"bkl-sticky-a", true}}) {
    // Streaming the title names the failing case in the test output.
    EXPECT_EQ(wi::register_title(c.title, 7, reg), c.admitted) << c.title;
  }
  EXPECT_EQ(reg.entries.size(), 2u);
  // Registering a title that is already present overwrites its window number (7 becomes 9) rather
  // than adding a second entry.
  wi::register_title("bkl", 9, reg);
  EXPECT_EQ(reg.entries.at("bkl"), 9) << "registering again replaces the number";
}

TEST(WinIdentity, BlankedTitleRestoredEachFrameButLoggedOncePerTenSeconds) {
  FakePlatform sys;
  auto& w = sys.add_window("bkl-sticky-n1");
  wi::Registry reg;
  wi::register_window(sys, w.id, reg);
  // check returns how many titles it restored. A matching title gives 0, and the empty log shows
  // no write happened.
  EXPECT_EQ(wi::check(sys, reg), 0u);
  EXPECT_TRUE(sys.log.empty()) << "unchanged title: no write";

  // Stderr is captured from here, so the probe line can be compared byte for byte.
  CaptureStderr();
  w.title = "";
  EXPECT_EQ(wi::check(sys, reg), 1u);
  EXPECT_EQ(w.title, "bkl-sticky-n1");
  w.title = "bkl-sticky-other";  // another window's title counts as lost too
  // The fake clock has not moved since the first restore, so this second restore still writes the
  // title but prints no line. The captured text therefore holds only the first restore's line,
  // with old=''.
  EXPECT_EQ(wi::check(sys, reg), 1u);
  EXPECT_EQ(w.title, "bkl-sticky-n1");
  std::string err = GetCapturedStderr();
  // The id field carries the text after "bkl-sticky-" ("n1"), and num is the window's platform
  // number.
  EXPECT_EQ(err, fmt::format("[probe] title-restore id=n1 old='' num={} expected='bkl-sticky-n1'\n", w.number));
}

TEST(WinIdentity, ForeignTitleDropsWithOneLineAndClosedWindowsDropSilently) {
  FakePlatform sys;
  auto& a = sys.add_window("bkl-sticky-a");
  auto& b = sys.add_window("bkl-settings");
  wi::Registry reg;
  wi::register_window(sys, a.id, reg);
  wi::register_window(sys, b.id, reg);

  // Two losses happen together: a's title is replaced by a non-bkl title, and b's window is
  // closed.
  CaptureStderr();
  a.title = "Untitled";
  sys.remove_window(b.id);
  // Neither entry is restored, so both calls return 0. The second call finds an empty registry and
  // prints nothing more, which leaves exactly one line in err.
  EXPECT_EQ(wi::check(sys, reg), 0u);
  EXPECT_EQ(wi::check(sys, reg), 0u);
  std::string err = GetCapturedStderr();
  EXPECT_EQ(err, fmt::format("[probe] title-drop id=bkl-sticky-a num={} current='Untitled' (registry dropped, "
                             "title-match rebuild expected)\n",
                             a.number));
  // Both entries are gone, but only the foreign title produced a drop line; the closed window was
  // dropped without one.
  EXPECT_TRUE(reg.entries.empty());
  EXPECT_EQ(a.title, "Untitled") << "never restored";
  EXPECT_EQ(count_lines(sys.log, "set_title"), 0);
}

TEST(RootGuard, EveryScreenChangeParksTheRootWindowWithOneLine) {
  FakePlatform sys;
  auto& root = sys.add_window("bkl");
  sys.add_window("bkl-sticky-a");
  std::atomic<bool> installed{false};
  // The atomic flag records that install has run, so the second call can see it and return without
  // adding anything.
  bpm::root_guard::install(sys, installed);
  bpm::root_guard::install(sys, installed);  // once only: one observer

  CaptureStderr();
  // Each pass puts the root window back at a small visible frame before firing, so each of the two
  // screen changes has to park it again.
  for (int i = 0; i < 2; ++i) {
    root.frame = {10, 10, 1, 1};
    root.visible = true;
    sys.fire_screen_change();
    EXPECT_EQ(root.frame.x, -32000);
    EXPECT_EQ(root.frame.y, -32000);
    EXPECT_FALSE(root.visible);
  }
  std::string err = GetCapturedStderr();
  // One line and one order_out per screen change: two changes give two of each.
  EXPECT_EQ(count_text(err, "[root-guard] screen params changed, root window reset offscreen+orderOut\n"), 2);
  EXPECT_EQ(count_lines(sys.log, "order_out"), 2);

  // With the root window gone, a screen change has nothing to park and writes no line.
  sys.remove_window(root.id);
  CaptureStderr();
  sys.fire_screen_change();
  EXPECT_EQ(GetCapturedStderr(), "") << "no root window: silent";
}

TEST(Transparency, VisibleMatchingWindowsOnceThenNoWrites) {
  FakePlatform sys;
  auto& sticker = sys.add_window("bkl-sticky-a");
  auto& hidden = sys.add_window("bkl-sticky-b");
  auto& settings = sys.add_window("bkl-settings");
  auto& edge = sys.add_window("bkl-edgeboard");
  auto& layerless = sys.add_window("bkl-quick-add");
  hidden.visible = false;
  edge.opaque = false;
  edge.shadow = false;
  edge.layer = bkl_sys::system::Layer{12, true};
  layerless.layer.reset();
  // The log is cleared so that only writes from apply_window_transparency are compared.
  sys.clear_log();

  bpm::transparency::apply_window_transparency(sys, bpm::transparency::SHELL_PREFIXES);
  // Per treated window the order is make_clear, then shadow off, then the content layer. The
  // layerless window skips the layer step. The hidden window, the settings window and the
  // already-transparent edge window get no writes.
  EXPECT_EQ(sys.log, (std::vector<std::string>{
                         fmt::format("make_clear #{}", sticker.id), fmt::format("set_has_shadow #{} false", sticker.id),
                         fmt::format("set_content_layer #{} 12 true", sticker.id),
                         fmt::format("make_clear #{}", layerless.id),
                         fmt::format("set_has_shadow #{} false", layerless.id)}));
  EXPECT_TRUE(settings.opaque);

  sys.clear_log();
  bpm::transparency::apply_window_transparency(sys, bpm::transparency::SHELL_PREFIXES);
  EXPECT_TRUE(sys.log.empty()) << "second frame: nothing to write";

  // Once the hidden window is visible, the next call treats it like the others.
  hidden.visible = true;
  bpm::transparency::apply_window_transparency(sys, bpm::transparency::SHELL_PREFIXES);
  EXPECT_EQ(count_lines(sys.log, fmt::format("set_content_layer #{}", hidden.id)), 1) << "once it is visible";
  sys.clear_log();
  // An empty prefix list matches no title, so no window is written.
  bpm::transparency::apply_window_transparency(sys, {});
  EXPECT_TRUE(sys.log.empty());
}

TEST(Icon, TheBuiltInImageIsA1024SquareRgbaPng) {
  auto png = bpm::icon::app_icon_png();
  // A PNG needs at least its 8-byte signature plus the 25-byte IHDR chunk (33 bytes) before the
  // width, height, depth and colour type can be read.
  ASSERT_GT(png.size(), 33u);
  // Reads a big-endian 32-bit value, as PNG stores IHDR fields.
  auto be32 = [&](std::size_t at) { return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]; };
  EXPECT_EQ(be32(16), 1024);  // IHDR width
  EXPECT_EQ(be32(20), 1024);  // height
  EXPECT_EQ(png[24], 8);      // bit depth
  EXPECT_EQ(png[25], 6);      // RGBA
  FakePlatform sys;
  // Only the fake's flag is checked here, not the image it received.
  bpm::icon::set_app_icon(sys);
  EXPECT_TRUE(sys.icon_set);
}
