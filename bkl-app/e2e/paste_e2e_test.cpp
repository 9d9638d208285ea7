// Paste in a sticker of what another program copied: an image held in the X clipboard, and a
// file manager's copied image file. The picture lands in the note's assets folder and the note
// refers to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "clip_owner.hpp"
#include "key_holder.hpp"
#include "pixels.hpp"
#include "program.hpp"

namespace {

using namespace bkl_e2e;

struct Program : bkl_e2e::Program {
  explicit Program(fs::path base) : bkl_e2e::Program(BKL_BRISKLET, std::move(base)) {}
};

// The files in the note's assets folder with exactly these bytes.
std::vector<std::string> assets_holding(const fs::path& vault, const std::string& bytes) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(vault / "assets", ec)) {
    if (read(e.path()) == bytes) names.push_back(e.path().filename().string());
  }
  return names;
}

using Paste = BaseFolder;

TEST_F(Paste, ImagesAndImageFilesCopiedInAnotherProgramPasteIntoTheNote) {
  Program p(base);
  ASSERT_TRUE(p.start_floated({{"paste.md", "---\nid: paste01\npinned: false\n---\nPaste\nhere\n"}})) << read(p.err);
  const fs::path note = p.vault / "paste.md";
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach paste01"); }, 60s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  json win;
  for (const auto& w : p.dump().value("windows", json::array())) {
    if (w.value("title", "") == "bkl-sticky-paste01" && w.contains("x")) win = w;
  }
  ASSERT_FALSE(win.is_null());
  const int x = int(win["x"].get<double>()), y = int(win["y"].get<double>());
  const int w = int(win["w"].get<double>()), h = int(win["h"].get<double>());

  // The stored pictures with these bytes that the note refers to (a file still being written under
  // a temporary name holds the bytes too, but is not referred to).
  const auto referenced = [&](const std::string& bytes) {
    std::vector<std::string> out;
    const std::string text = read(note);
    for (const std::string& name : assets_holding(p.vault, bytes)) {
      if (text.find("assets/" + name) != std::string::npos) out.push_back(name);
    }
    return out;
  };

  // An image editor's copy: PNG data only, sent in parts as large images are. The user clicks into
  // the sticker and pastes at once, before the editor's toolbar has begun to show.
  const std::string red = picture(220, 30, 30);
  std::ofstream(base / "red.png", std::ios::binary) << red;
  {
    ClipOwner owner(base, {"--incr", "64", "image/png", (base / "red.png").string()});
    ASSERT_TRUE(owner.ready()) << read(owner.out);
    ASSERT_EQ(xdotool("mousemove " + std::to_string(x + w / 2) + " " + std::to_string(y + h - 36) + " click 1"), 0);
    ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter paste01"); }, 10s)) << read(p.err);
    ASSERT_EQ(xdotool("key ctrl+v"), 0);
    ASSERT_TRUE(eventually([&] { return p.said("[ntv] paste image rel=assets/"); }, 15s)) << read(p.err);
  }
  std::vector<std::string> stored;
  ASSERT_TRUE(eventually([&] { return (stored = referenced(red)).size() == 1; }, 15s)) << read(note);

  // A file manager's copy: the image file's link beside its name as text; the picture wins.
  const std::string blue = picture(30, 60, 220);
  fs::create_directories(base / "my pictures");
  const fs::path file = base / "my pictures" / "blue.png";
  std::ofstream(file, std::ios::binary) << blue;
  std::ofstream(base / "list.txt") << "copy\nfile://" << (base / "my%20pictures" / "blue.png").string() << "\n";
  std::ofstream(base / "name.txt") << file.string();
  {
    ClipOwner owner(base, {"x-special/gnome-copied-files", (base / "list.txt").string(), "UTF8_STRING",
                           (base / "name.txt").string()});
    ASSERT_TRUE(owner.ready()) << read(owner.out);
    ASSERT_EQ(xdotool("key ctrl+v"), 0);
    ASSERT_TRUE(eventually([&] { return referenced(blue).size() == 1; }, 15s)) << read(p.err) << read(note);
  }
  const std::string text = read(note);
  EXPECT_EQ(text.find(file.string()), std::string::npos) << text;
  EXPECT_NE(text.find("assets/" + stored[0]), std::string::npos) << text;
  EXPECT_NE(text.find("here"), std::string::npos) << text;

  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  ASSERT_TRUE(p.ask("shot bkl-sticky-paste01 " + (base / "pasted.png").string()).starts_with("ok"));
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0);
}

// An image copied in another program that is over the paste's limit (50 MB) is refused and the
// user is told, as for an image file over the limit: it was dropped without a word, taken for no
// image because the clipboard reader stops one byte past the limit.
TEST_F(Paste, AnImageOverTheLimitIsRefusedAndTheUserIsTold) {
  Program p(base);
  const std::string before = "---\nid: big01\npinned: false\n---\nPhotos\nholiday\n";
  ASSERT_TRUE(p.start_floated({{"big.md", before}})) << read(p.err);
  const fs::path note = p.vault / "big.md";
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach big01"); }, 60s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  const auto w = window(p.dump(), "bkl-sticky-big01");
  ASSERT_TRUE(w);
  std::string big = picture(40, 160, 40);
  big.resize(52'428'801, '\0');
  std::ofstream(base / "big.png", std::ios::binary) << big;
  big.clear();
  ClipOwner owner(base, {"--incr", "1048576", "image/png", (base / "big.png").string()});
  ASSERT_TRUE(owner.ready()) << read(owner.out);
  ASSERT_EQ(xdotool("mousemove " + std::to_string(w->x + w->w / 2) + " " + std::to_string(w->y + w->h - 36) + " click 1"), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter big01"); }, 10s)) << read(p.err);
  ASSERT_EQ(xdotool("key ctrl+v"), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[bkl-app] paste error toast shown kind=oversize"); }, 60s)) << read(p.err);
  EXPECT_TRUE(p.said("[ntv] paste image REJECTED >50MB (52428801 bytes)")) << read(p.err);
  (void)p.ask("shot bkl-edgeboard " + (base / "told.png").string());
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(p.vault / "assets", ec) || ec);
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0);
  EXPECT_EQ(read(note), before);
}

// A screenshot on the clipboard of xclip, the way a screenshot tool or a script hands one over:
// xclip sends more than 1 MB in parts and answers any target it is asked for with its image (so
// an ask for text in one piece left it waiting for a taker that never came, deaf to the ask for
// the image: the paste said nothing, or pasted text cut earlier). A 2 MB picture is pasted; one
// over 50 MB gets the toast; an owner that breaks its transfer off is told in a toast and the
// log, and nothing is pasted in its place.
TEST_F(Paste, AScreenshotOnXclipsClipboardIsPastedOrTheUserIsTold) {
  Program p(base);
  const std::string before = "---\nid: shot01\npinned: false\n---\nShots\nfirst line\nsecond\n";
  ASSERT_TRUE(p.start_floated({{"shot.md", before}})) << read(p.err);
  const fs::path note = p.vault / "shot.md";
  const auto at = click_into_text(p, "shot01");
  ASSERT_TRUE(at) << read(p.err);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter shot01"); }, 10s)) << read(p.err);
  // Text cut in the sticker first: no paste of an image may answer with it.
  ASSERT_EQ(xdotool("key --delay 60 ctrl+End shift+Home ctrl+x"), 0);
  ASSERT_TRUE(eventually([&] { return read(note).find("second") == std::string::npos; }, 15s)) << read(note);
  const auto pasted_here = [&] { return read(note).find("second") != std::string::npos; };

  const std::string shot = noisy_picture(820, 820);
  ASSERT_GT(shot.size(), 2'000'000u);
  std::ofstream(base / "shot.png", std::ios::binary) << shot;
  {
    ClipOwner xclip(base, {"-quiet", "-selection", "clipboard", "-t", "image/png", "-i", (base / "shot.png").string()},
                    "/usr/bin/xclip");
    ASSERT_TRUE(xclip.offers("image/png"));
    ASSERT_EQ(xdotool("key ctrl+v"), 0);
    ASSERT_TRUE(eventually([&] { return p.said("[ntv] paste image rel=assets/"); }, 30s)) << read(p.err);
  }
  std::vector<std::string> stored;
  ASSERT_TRUE(eventually([&] {
    stored.clear();
    for (const std::string& name : assets_holding(p.vault, shot)) {
      if (read(note).find("assets/" + name) != std::string::npos) stored.push_back(name);
    }
    return stored.size() == 1;
  }, 15s)) << read(note);

  std::string big = picture(40, 160, 40);
  big.resize(52'428'801, '\0');
  std::ofstream(base / "big.png", std::ios::binary) << big;
  big.clear();
  {
    ClipOwner xclip(base, {"-quiet", "-selection", "clipboard", "-t", "image/png", "-i", (base / "big.png").string()},
                    "/usr/bin/xclip");
    ASSERT_TRUE(xclip.offers("image/png"));
    ASSERT_EQ(xdotool("key ctrl+v"), 0);
    ASSERT_TRUE(eventually([&] { return p.said("[bkl-app] paste error toast shown kind=oversize"); }, 90s)) << read(p.err);
  }
  EXPECT_TRUE(p.said("[ntv] paste image REJECTED >50MB (52428801 bytes)")) << read(p.err);

  {
    ClipOwner owner(base, {"--incr", "65536", "--break-off", "image/png", (base / "shot.png").string()});
    ASSERT_TRUE(owner.ready()) << read(owner.out);
    ASSERT_EQ(xdotool("key ctrl+v"), 0);
    ASSERT_TRUE(eventually([&] { return p.said("[bkl-app] paste error toast shown kind=read-failed"); }, 30s))
        << read(p.err);
  }
  EXPECT_NE(read(p.dir / "config" / "logs" / "app.log").find("paste image read failed"), std::string::npos);
  (void)p.ask("shot bkl-edgeboard " + (base / "told.png").string());
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0);
  // One picture, and nothing else pasted: neither the cut text nor another copy.
  const std::string text = read(note);
  EXPECT_FALSE(pasted_here()) << text;
  EXPECT_FALSE(p.said("paste internal md")) << read(p.err);
  EXPECT_EQ(std::count(text.begin(), text.end(), '!'), 1) << text;
  EXPECT_EQ(assets_holding(p.vault, shot).size(), 1u);
}

// The rows of a sticker's shot between `from` and `to` that hold ink of text: in the left half,
// pixels far from the paper colour at the row's right end, fewer than a rule across the sticker
// would give.
std::vector<int> text_rows(const Image& im, int from, int to) {
  std::vector<int> rows;
  for (int y = std::max(from, 0); y < std::min(to, im.h); ++y) {
    const auto paper = im.at(im.w - 12, y);
    int ink = 0;
    for (int x = 8; x < im.w / 2; ++x) {
      const auto c = im.at(x, y);
      ink += std::abs(c[0] - paper[0]) + std::abs(c[1] - paper[1]) + std::abs(c[2] - paper[2]) > 120;
    }
    if (ink > 0 && ink < im.w / 4) rows.push_back(y);
  }
  return rows;
}

// Lines pasted at the end of a note make the sticker grow to fit them, and the grown sticker shows
// the note from its first line to its last (it showed the last two lines under the toolbar with
// blank paper below, until the mouse wheel scrolled the first lines back).
TEST_F(Paste, APasteThatMakesTheStickerTallerLeavesNoLineScrolledAway) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Program p(base);
  ASSERT_TRUE(p.start_floated({{"grow.md", "---\nid: grow01\npinned: false\n---\nFIRSTLINE\n"}})) << read(p.err);
  const fs::path note = p.vault / "grow.md";
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach grow01"); }, 60s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  const auto before = window(p.dump(), "bkl-sticky-grow01");
  ASSERT_TRUE(before);
  std::string lines;
  for (int i = 0; i < 6; ++i) lines += "pasted " + std::to_string(i) + "\n";
  std::ofstream(base / "lines.txt") << lines;
  ClipOwner owner(base, {"UTF8_STRING", (base / "lines.txt").string()});
  ASSERT_TRUE(owner.ready()) << read(owner.out);
  ASSERT_EQ(xdotool("mousemove " + std::to_string(before->x + before->w / 2) + " " + std::to_string(before->y + before->h - 36) +
                    " click 1"),
            0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter grow01"); }, 10s)) << read(p.err);
  ASSERT_TRUE(eventually([] { return KeyHolder::focused_title() == "bkl-sticky-grow01"; }, 10s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdotool("key --delay 60 ctrl+End ctrl+v"), 0);
  ASSERT_TRUE(eventually([&] { return read(note).find("pasted 5") != std::string::npos; }, 15s)) << read(p.err);

  // Once the sticker has grown and settled, its seven lines fill it: the first lines are not
  // above the view and no blank paper is below them.
  const auto check = [&](const std::string& name) {
    std::optional<Win> w;
    ASSERT_TRUE(eventually([&] { return (w = window(p.dump(), "bkl-sticky-grow01")) && w->h > before->h + 60; }, 10s));
    ASSERT_TRUE(p.settled("bkl-sticky-grow01"));
    const fs::path png = base / (name + ".png");
    ASSERT_TRUE(p.ask("shot bkl-sticky-grow01 " + png.string()).starts_with("ok"));
    const auto im = load(png);
    ASSERT_TRUE(im);
    // The lower half held blank paper while the first lines were scrolled away above.
    EXPECT_FALSE(text_rows(*im, im->h / 2, im->h - 40).empty()) << name << ": no text in the lower half of " << png;
  };
  check("pasted-editing");
  ASSERT_EQ(xdotool("key Escape"), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit exit grow01"); }, 10s)) << read(p.err);
  check("pasted-after-escape");
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0);
}

}  // namespace
