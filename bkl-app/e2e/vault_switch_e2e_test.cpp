// A notes folder switched through the settings' folder dialog to a copy of the folder: the copy's
// note has the same id as the first folder's. What the user then does in the copy (type, paste a
// picture, look at a note with a picture, quit by a signal) reaches the copy's files, and the
// first folder stays byte for byte as it was.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "clip_owner.hpp"
#include "key_holder.hpp"
#include "pixels.hpp"
#include "program.hpp"

namespace {

using namespace bkl_e2e;

struct Program : bkl_e2e::Program {
  explicit Program(fs::path base) : bkl_e2e::Program(BKL_BRISKLET, std::move(base)) {}
};

using SwitchedVault = BaseFolder;

// How many pixels of the image are close to the colour: a drawn picture's stripe.
int pixels_near(const Image& im, std::array<int, 3> c) {
  int n = 0;
  for (int y = 0; y < im.h; ++y) {
    for (int x = 0; x < im.w; ++x) {
      auto p = im.at(x, y);
      n += std::abs(p[0] - c[0]) < 24 && std::abs(p[1] - c[1]) < 24 && std::abs(p[2] - c[2]) < 24;
    }
  }
  return n;
}

std::optional<Win> shown(Program& p, const std::string& title) {
  std::optional<Win> w;
  eventually([&] { return (w = window(p.dump(), title)).has_value(); }, 20s);
  return w;
}

TEST_F(SwitchedVault, TypingPastingAndPicturesAfterASwitchReachTheNewFolderOnly) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();

  Program p(base);
  fs::create_directories(p.vault);
  const std::string a_text = "---\nid: dup001\npinned: false\n---\nA text\n";
  std::ofstream(p.vault / "a.md") << a_text;
  // The copy: the same note with other text, and a note showing a picture.
  const fs::path copy = base / "copy";
  fs::create_directories(copy / "assets");
  std::ofstream(copy / "a.md") << "---\nid: dup001\npinned: false\n---\nB text\n";
  const std::string green = picture(30, 170, 60);
  std::ofstream(copy / "assets" / "leaf.png", std::ios::binary) << green;
  std::ofstream(copy / "pic.md") << "---\nid: img001\npinned: false\n---\nLeaf\n![](assets/leaf.png)\n";
  const fs::path dialog = base / "dialog.sh";
  std::ofstream(dialog) << "#!/bin/sh\necho '" << copy.string() << "'\n";
  fs::permissions(dialog, fs::perms::owner_all);

  p.start({"BKL_DIALOG_CMD=" + dialog.string()});
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  ASSERT_TRUE(eventually([&] { return (d = p.dump())["vault"] == p.vault.string(); }, 60s)) << d.dump();
  // The settings' "Change…" button: the folder dialog answers with the copy.
  ASSERT_EQ(p.ask("cmd PickVault"), "ok");
  ASSERT_TRUE(eventually([&] { return (d = p.dump())["vault"] == copy.string(); }, 20s)) << d.dump() << read(p.err);

  // The note with the picture, opened from the board: the picture is drawn, not its placeholder.
  ASSERT_EQ(p.ask("cmd FloatNote img001"), "ok");
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach img001"); }, 30s)) << read(p.err);
  ASSERT_TRUE(shown(p, "bkl-sticky-img001"));
  std::optional<Image> leaf;
  eventually(
      [&] {
        if (!p.ask("shot bkl-sticky-img001 " + (base / "picture.png").string()).starts_with("ok")) return false;
        leaf = load(base / "picture.png");
        return leaf && pixels_near(*leaf, {30, 170, 60}) > 200;
      },
      15s);
  ASSERT_TRUE(leaf);
  EXPECT_GT(pixels_near(*leaf, {30, 170, 60}), 200) << base / "picture.png";

  // The note of the same id as the first folder's: clicked into, a picture pasted, text typed.
  ASSERT_EQ(p.ask("cmd FloatNote dup001"), "ok");
  ASSERT_TRUE(click_into_text(p, "dup001"));
  ASSERT_TRUE(eventually([] { return KeyHolder::focused_title() == "bkl-sticky-dup001"; }, 10s))
      << KeyHolder::focused_title();
  const std::string red = picture(220, 30, 30);
  std::ofstream(base / "red.png", std::ios::binary) << red;
  {
    ClipOwner owner(base, {"image/png", (base / "red.png").string()});
    ASSERT_TRUE(owner.ready()) << read(owner.out);
    ASSERT_EQ(xdotool("key ctrl+v"), 0);
    ASSERT_TRUE(eventually([&] { return p.said("[ntv] paste image rel=assets/"); }, 15s)) << read(p.err);
  }
  ASSERT_EQ(xdotool("type --delay 30 zzB"), 0);
  // The keys reached the editor (frames ran after them); the session ends inside the typing pause.
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  ::kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0)) << read(p.err);

  // The first folder is as it was: its note's bytes, no pictures.
  EXPECT_EQ(read(p.vault / "a.md"), a_text);
  EXPECT_FALSE(fs::exists(p.vault / "assets"));
  // The copy's note holds its text, the typing and the pasted picture, stored beside it.
  const std::string b_now = read(copy / "a.md");
  EXPECT_NE(b_now.find("B text"), std::string::npos) << b_now;
  EXPECT_NE(b_now.find("zzB"), std::string::npos) << b_now << read(p.err);
  std::string stored;
  for (const auto& e : fs::directory_iterator(copy / "assets")) {
    if (read(e.path()) == red) stored = e.path().filename().string();
  }
  EXPECT_FALSE(stored.empty());
  EXPECT_NE(b_now.find("assets/" + stored), std::string::npos) << b_now;
  EXPECT_FALSE(p.said("is not on the board")) << read(p.err);
  EXPECT_EQ(other.keys(), std::vector<std::string>{}) << joined(other.keys());
}

}  // namespace
