// The clipboard reader against another program on a real X server (scripts/desktop-rig.sh):
// whole and incremental transfers, the size cap, the file list, and owners that must not be
// waited on (one that never answers, and ourselves).
// gtest first: X11's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include "bkl_test/desktop.hpp"
// clang-format on

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "bkl_gui_native/x11_clipboard.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bkl_gui::native::ClipboardPeers;
using bkl_gui::native::ClipboardTimeouts;
using bkl_gui::native::open_x11_clipboard;
using bkl_gui::native::read_x11_clipboard;

class ClipboardX11 : public ::testing::Test {
 protected:
  fs::path dir;
  std::vector<std::unique_ptr<bkl_test::desktop::Program>> owners;

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "bkl-clip-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  void TearDown() override {
    for (auto& o : owners) o->stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  fs::path file(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
  // Another program takes the clipboard with these arguments (the one before loses it and ends).
  void own(const std::vector<std::string>& args) {
    owners.push_back(std::make_unique<bkl_test::desktop::Program>());
    ASSERT_TRUE(owners.back()->start(BKL_CLIP_OWNER, args));
    ASSERT_TRUE(owners.back()->wait_for("ready", 30s));
  }
};

// A read as the program makes it: no owner of ours, no silent one.
std::optional<std::string> read_clip(bkl_gui::native::X11Clipboard& c, std::string_view mime, size_t max) {
  ClipboardPeers peers;
  return read_x11_clipboard(c, mime, max, peers);
}

std::string noise(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

TEST_F(ClipboardX11, ImagesComeWholeAndInPartsAndTheCapHolds) {
  auto c = open_x11_clipboard(nullptr);
  ASSERT_TRUE(c);
  const std::string small = "\x89PNG\r\n\x1a\n" + noise(5000);
  const std::string big = "\x89PNG\r\n\x1a\n" + noise(3 * 1024 * 1024 + 17);
  const std::string jpeg = "\xff\xd8\xff" + noise(300);
  own({"--incr", "65536", "image/png", file("big.png", big).string(), "image/jpg", file("a.jpg", jpeg).string(),
       "UTF8_STRING", file("t.txt", "a name").string()});

  // Binary data is compared without printing it.
  const auto same = [](const std::optional<std::string>& got, const std::string& want) {
    return got && got->size() == want.size() && *got == want;
  };
  EXPECT_TRUE(same(read_clip(*c, "image/png", 50u << 20), big));
  // The alias another program used for JPEG answers the standard name.
  EXPECT_TRUE(same(read_clip(*c, "image/jpeg", 50u << 20), jpeg));
  EXPECT_EQ(read_clip(*c, "image/gif", 50u << 20), std::nullopt);
  // Past the cap: one byte more than the cap, whether the size was known in advance or not.
  auto capped = read_clip(*c, "image/png", 1000);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->size(), 1001u);

  own({"image/png", file("small.png", small).string()});
  EXPECT_TRUE(same(read_clip(*c, "image/png", 50u << 20), small));
  EXPECT_TRUE(same(read_clip(*c, "image/png", small.size()), small));
  EXPECT_TRUE(same(read_clip(*c, "image/png", 100), small.substr(0, 101)));
  // The big transfer that was cut off does not leak into later reads.
  EXPECT_TRUE(same(read_clip(*c, "image/png", 50u << 20), small));
}

TEST_F(ClipboardX11, AFileListGivesItsLocalFilesOnly) {
  auto c = open_x11_clipboard(nullptr);
  ASSERT_TRUE(c);
  own({"x-special/gnome-copied-files",
       file("list", "copy\nsmb://server/x.png\nfile:///home/a/pic%20one.png\nfile://far/y.png").string()});
  EXPECT_EQ(read_clip(*c, "text/uri-list", 1u << 20), "file:///home/a/pic%20one.png\r\n");
  own({"text/uri-list", file("list2", "http://example.com/a.png\r\n").string()});
  EXPECT_EQ(read_clip(*c, "text/uri-list", 1u << 20), std::nullopt);
}

TEST_F(ClipboardX11, AnOwnerThatNeverAnswersCostsOneWaitAndWeNeverAskOurselves) {
  auto c = open_x11_clipboard(nullptr);
  ASSERT_TRUE(c);
  own({"--mute", "image/png", file("p.png", "\x89PNG").string()});
  // The first wait is short and the whole limit long: a read that ends in far less than the whole
  // limit gave up after one wait. The bounds below are hang guards far from either figure.
  const ClipboardTimeouts t{300ms, 60s};
  ClipboardPeers peers;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_x11_clipboard(*c, "image/png", 1000, peers, t), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 20s);
  // Asked again (the next type of the same paste), the silent owner is not waited for: with a
  // first wait longer than the guard, a read that waited would fail it.
  EXPECT_NE(peers.silent, 0u);
  const ClipboardTimeouts long_wait{60s, 60s};
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_x11_clipboard(*c, "text/uri-list", 1000, peers, long_wait), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

  // A new owner is asked again; named as our own window it is not asked at all.
  own({"image/png", file("q.png", "\x89PNG").string()});
  EXPECT_EQ(read_x11_clipboard(*c, "image/png", 1000, peers, t), "\x89PNG");
  EXPECT_EQ(peers.silent, 0u);
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_TRUE(dpy);
  const Window w = XGetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False));
  XCloseDisplay(dpy);
  ClipboardPeers ours{uint32_t(w), 0};
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_x11_clipboard(*c, "image/png", 1000, ours, long_wait), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

// What an owner offers, asked without reading its data: an image editor's copy offers the image
// and no text. An owner that starts a transfer in parts and breaks it off leaves the read empty;
// it is not asked again, and it still counts as offering the type it did not send, so the paste
// can tell a failed read from an empty clipboard.
TEST_F(ClipboardX11, WhatAnOwnerOffersIsKnownWithoutItsDataAndAfterItBrokeOff) {
  using bkl_gui::native::x11_clipboard_offers;
  auto c = open_x11_clipboard(nullptr);
  ASSERT_TRUE(c);
  const std::string png = "\x89PNG\r\n\x1a\n" + noise(200000);
  own({"--incr", "65536", "--break-off", "image/png", file("p.png", png).string()});
  ClipboardPeers peers;
  EXPECT_EQ(x11_clipboard_offers(*c, "image/png", peers), true);
  EXPECT_EQ(x11_clipboard_offers(*c, "image/jpeg", peers), false);
  EXPECT_EQ(x11_clipboard_offers(*c, "text/plain;charset=utf-8", peers), false);
  const ClipboardTimeouts t{300ms, 60s, 60s};
  EXPECT_EQ(read_x11_clipboard(*c, "image/png", 50u << 20, peers, t), std::nullopt);
  EXPECT_NE(peers.silent, 0u);
  EXPECT_EQ(x11_clipboard_offers(*c, "image/png", peers), true);
  EXPECT_EQ(x11_clipboard_offers(*c, "text/uri-list", peers), false);
  // Text offered under the X names of text.
  own({"UTF8_STRING", file("t.txt", "words").string()});
  EXPECT_EQ(x11_clipboard_offers(*c, "text/plain;charset=utf-8", peers), true);
  EXPECT_EQ(x11_clipboard_offers(*c, "image/png", peers), false);
}

}  // namespace
