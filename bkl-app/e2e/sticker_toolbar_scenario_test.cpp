// The sticker's own controls as a user works them: the editor's toolbar over the text typed in
// it, the right-click menu from anywhere on the title row, and a sticker that grows as the user
// types staying on the screen.
#include "key_holder.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;

using StickerToolbar = OwnBusFolder;

// The toolbar's buttons, from the sticker's left edge, on its one row 53 points below the top.
constexpr int TOOLBAR_Y = 53, HEADING_X = 222, BULLET_X = 261;

// A sticker of one note with a title and no text yet, started and attached to its editor.
struct OneSticker {
  Brisklet& p;
  Win w{};
  bool start(const std::string& title) {
    fs::create_directories(p.vault);
    std::ofstream(p.vault / "note.md") << "---\nid: edt001\npinned: false\n---\n" << title << "\n\n";
    p.start({"BKL_SHEET=float"});
    if (!p.connect()) return false;
    std::optional<Win> found;
    if (!eventually([&] { return p.said("[ntv] ui attach edt001"); }, 60s)) return false;
    if (p.ask("wait-frames 3") != "ok") return false;
    if (!eventually([&] { return (found = window(p.dump(), "bkl-sticky-edt001")).has_value(); }, 10s)) return false;
    w = *found;
    return true;
  }
  // A click in the text, as a user starts typing in a sticker.
  bool edit() {
    return xdo(fmt::format("mousemove --sync {} {} click 1", w.x + w.w / 2, w.y + w.h - 36)) == 0 &&
           eventually([&] { return p.said("[ntv] edit enter edt001"); }, 10s);
  }
  bool press(int x) { return xdo(fmt::format("mousemove --sync {} {} click 1", w.x + x, w.y + TOOLBAR_Y)) == 0; }
  std::string file() const { return read(p.vault / "note.md"); }
};

// Each button in the middle of typing: what is typed after it lands where the caret was.
TEST_F(StickerToolbar, TheButtonsKeepTheCaretWhereTheUserWasTyping) {
  struct Case {
    std::vector<std::string> before;  // xdotool commands typed before the button
    int button;
    std::vector<std::string> after;
    const char* want;  // the note's text after its title line
  };
  const Case cases[] = {
      {{"type --delay 40 alpha"}, BULLET_X, {"type --delay 40 X"}, "- alphaX"},
      {{"type --delay 40 oranges"}, BULLET_X, {"key Return", "type --delay 40 pears"}, "- oranges\n- pears"},
      // The heading goes to the caret's own line, even an empty last one.
      {{"type --delay 40 Shopping", "key Return"}, HEADING_X, {"type --delay 40 Monday"}, "Shopping\n# Monday"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    fs::path dir = base / fmt::format("case-{}", &c - cases);
    Brisklet p(dir);
    OneSticker s{p};
    ASSERT_TRUE(s.start("Groceries")) << read(p.err);
    ASSERT_TRUE(s.edit()) << read(p.err);
    for (const auto& k : c.before) ASSERT_EQ(xdo(k), 0);
    ASSERT_TRUE(s.press(c.button));
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");
    for (const auto& k : c.after) ASSERT_EQ(xdo(k), 0);
    const std::string want = std::string("---\nGroceries\n") + c.want;
    EXPECT_TRUE(eventually([&] { return s.file().ends_with(want) || s.file().ends_with(want + "\n"); }, 20s))
        << s.file();
    shot(p, "bkl-sticky-edt001", dir / "sticker.png");
    p.quit();
  }
}

// A right click on the title's text opens the menu, as it does on the rest of the row: on a sticker
// at rest, on one being typed in, with the caret in the title itself, after a title was typed there,
// and on a title longer than the row.
TEST_F(StickerToolbar, ARightClickOnTheTitleTextOpensTheMenu) {
  struct Case {
    const char* name;
    std::string title;
    bool in_text;                     // a click in the text first, as the user starts typing
    bool in_title;                    // a click in the title first: the caret in the title
    std::vector<std::string> typing;  // typed before the right click
    std::string title_after;          // the title line the file then holds
  };
  const std::string long_title = "Groceries for the weekend, the barbecue on Sunday and the picnic by the lake";
  const Case cases[] = {
      {"at rest", "Groceries for the weekend", false, false, {}, "Groceries for the weekend"},
      {"typing in the text", "Groceries for the weekend", true, false, {"type --delay 40 milk"},
       "Groceries for the weekend"},
      {"the caret in the title", "Groceries for the weekend", false, true, {}, "Groceries for the weekend"},
      {"a title just typed", "Groceries", false, true, {"key End", "type --delay 40 ' and more'"},
       "Groceries and more"},
      {"a long title", long_title, false, false, {}, long_title},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = base / fmt::format("case-{}", &c - cases);
    fs::create_directories(dir);
    KeyHolder other(dir / "other-keys");
    ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
    Brisklet p(dir);
    OneSticker s{p};
    ASSERT_TRUE(s.start(c.title)) << read(p.err);
    if (c.in_text) {
      ASSERT_TRUE(s.edit()) << read(p.err);
    }
    if (c.in_title) {
      ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", s.w.x + 120, s.w.y + 22)), 0);
      ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-sticky-edt001"; }, 10s))
          << KeyHolder::focused_title();
      ASSERT_EQ(p.ask("wait-frames 3"), "ok");
    }
    for (const auto& k : c.typing) ASSERT_EQ(xdo(k), 0);
    if (!c.typing.empty()) {
      ASSERT_EQ(p.ask("wait-frames 3"), "ok");
    }
    // On the word "Groceries", right of where the other program's window may cover the corner.
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 3", s.w.x + 80, s.w.y + 22)), 0);
    json d;
    EXPECT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-menu").has_value(); }, 10s)) << d.dump();
    EXPECT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-menu"; }, 10s))
        << KeyHolder::focused_title();
    shot(p, "-", dir / "menu.png");
    ASSERT_EQ(xdo("key Escape"), 0);
    EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-menu").has_value(); }, 10s)) << d.dump();
    // The title is as the user left it: the right click did not change it.
    EXPECT_TRUE(eventually([&] { return s.file().find("---\n" + c.title_after + "\n") != std::string::npos; }, 20s))
        << s.file();
    if (!c.in_text && !c.in_title) {
      EXPECT_TRUE(other.keys().empty());
    }
    p.quit();
  }
}

// A sticker high on the screen grows with the text typed into it only as far as the screen's
// bottom edge; the rest of the text scrolls.
TEST_F(StickerToolbar, AGrowingStickerStopsAtTheBottomOfTheScreen) {
  {
    Brisklet first(base);
    OneSticker s{first};
    ASSERT_TRUE(s.start("Packing list")) << read(first.err);
    first.quit();
  }
  fs::path layout;
  for (const auto& e : fs::directory_iterator(base / "vault" / ".brisklet")) {
    if (e.path().filename().string().ends_with(".layout.json")) layout = e.path();
  }
  ASSERT_FALSE(layout.empty());
  json saved = json::parse(read(layout));
  ASSERT_EQ(saved.size(), 1u) << saved.dump();
  saved[0]["x"] = 300;
  saved[0]["y"] = 92;
  std::ofstream(layout, std::ios::trunc) << saved.dump();

  Brisklet p(base);
  OneSticker s{p};
  ASSERT_TRUE(s.start("Packing list")) << read(p.err);
  const int screen_h = std::stoi(output_of("xdotool getdisplaygeometry | cut -d' ' -f2"));
  ASSERT_TRUE(s.edit()) << read(p.err);
  // Forty lines, typed as a user types them.
  for (int i = 1; i <= 40; ++i) {
    ASSERT_EQ(xdo(fmt::format("type --delay 10 'item {}'", i)), 0);
    ASSERT_EQ(xdo("key Return"), 0);
  }
  ASSERT_TRUE(eventually([&] { return s.file().find("item 40") != std::string::npos; }, 20s)) << s.file();
  // The window has grown as far as it goes once the last line's height has reached it.
  std::optional<Win> w;
  int last_h = -1;
  ASSERT_TRUE(eventually(
      [&] {
        w = window(p.dump(), "bkl-sticky-edt001");
        bool same = w && w->h == last_h && w->h > 400;
        if (w) last_h = w->h;
        return same && p.settled("bkl-sticky-edt001");
      },
      20s));
  EXPECT_LE(w->y + w->h, screen_h) << "the sticker at y " << w->y << " is " << w->h << " high on a screen "
                                   << screen_h << " high";
  shot(p, "-", base / "grown.png");
  p.quit();
}

}  // namespace
