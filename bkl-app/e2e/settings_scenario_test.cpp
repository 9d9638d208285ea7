// The settings window used as a user would: the language switched to Simplified and then
// Traditional Chinese (the texts change and the Chinese glyphs are drawn), the theme switched,
// and the notes folder switched to another folder and back. Each step reaches settings.json,
// the stickers and the screen.
#include "menu_steps.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;
using Settings = BaseFolder;

// The settings window's fixed layout at the top of its scroll area (380 points wide).
constexpr int LANG_ROW_Y = 95;
constexpr int ZH_HANS_X = 258, ZH_HANT_X = 331;
constexpr int THEME_ROW_Y = 158, INK_X = 224;
// The "Language" label.
constexpr int LABEL_X0 = 14, LABEL_X1 = 120, LABEL_Y0 = 84, LABEL_Y1 = 106;

// The pixels of one rectangle of an image, for comparing a label across languages.
std::vector<unsigned char> crop(const Image& im, int x0, int y0, int x1, int y1) {
  std::vector<unsigned char> out;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      auto c = im.at(x, y);
      out.insert(out.end(), c.begin(), c.end());
    }
  }
  return out;
}

// How many pixels of the rectangle are dark ink on the light window.
int ink(const Image& im, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) n += im.at(x, y)[1] < 120;
  }
  return n;
}

TEST_F(Settings, LanguageThemeAndNotesFolderSwitchedThroughTheWindow) {
  Brisklet p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "plan.md") << "---\nid: plan01\npinned: false\n---\nPlan\n\u4e2d\u6587\u7b14\u8bb0 notes\n";
  const fs::path other = base / "other";
  fs::create_directories(other);
  std::ofstream(other / "else.md") << "---\nid: else01\npinned: false\n---\nElsewhere\nin the other folder\n";
  // The folder dialog answers with the other folder.
  const fs::path dialog = base / "dialog.sh";
  std::ofstream(dialog) << "#!/bin/sh\necho '" << other.string() << "'\n";
  fs::permissions(dialog, fs::perms::owner_all);
  p.start({"BKL_SHEET=float", "BKL_DIALOG_CMD=" + dialog.string()});
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_ids(d = p.dump()) == std::vector<std::string>{"plan01"}; }, 60s))
      << d.dump();
  ASSERT_EQ(p.ask("ext OpenSettings"), "ok");
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), "bkl-settings")).has_value(); }, 20s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  auto click = [&](int x, int y) {
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", w->x + x, w->y + y)), 0);
    ASSERT_TRUE(p.settled("bkl-settings"));
    ASSERT_EQ(xdo("click 1"), 0);
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  };
  const fs::path settings = p.vault / ".brisklet" / "settings.json";
  // The label is drawn in each language, and the two Chinese scripts differ ("语言", "語言"):
  // missing glyphs would draw the same empty boxes for both.
  auto label = [&](const Image& im) { return crop(im, LABEL_X0, LABEL_Y0, LABEL_X1, LABEL_Y1); };
  auto inked = [&](const Image& im) { return ink(im, LABEL_X0, LABEL_Y0, LABEL_X1, LABEL_Y1) > 20; };
  auto en = shot_until(p, "bkl-settings", base / "settings-en.png", inked);
  ASSERT_TRUE(en);
  EXPECT_TRUE(inked(*en));
  click(ZH_HANS_X, LANG_ROW_Y);
  ASSERT_TRUE(eventually([&] { return read(settings).find("\"zh-Hans\"") != std::string::npos; }, 5s))
      << read(settings);
  auto hans = shot_until(p, "bkl-settings", base / "settings-zh-Hans.png",
                         [&](const Image& im) { return label(im) != label(*en) && inked(im); });
  ASSERT_TRUE(hans);
  EXPECT_NE(label(*hans), label(*en));
  EXPECT_TRUE(inked(*hans));
  click(ZH_HANT_X, LANG_ROW_Y);
  ASSERT_TRUE(eventually([&] { return read(settings).find("\"zh-Hant\"") != std::string::npos; }, 5s))
      << read(settings);
  auto hant = shot_until(p, "bkl-settings", base / "settings-zh-Hant.png",
                         [&](const Image& im) { return label(im) != label(*hans) && inked(im); });
  ASSERT_TRUE(hant);
  EXPECT_NE(label(*hant), label(*hans));
  EXPECT_TRUE(inked(*hant));
  EXPECT_TRUE(shot(p, "bkl-sticky-plan01", base / "sticker-zh-Hant.png"));

  // The dark theme: the settings window and the sticker, which was not touched, take its colours.
  auto dark_at = [](int x, int y) {
    return [x, y](const Image& im) {
      auto c = im.at(x, y);
      return c[0] + c[1] + c[2] < 3 * 100;
    };
  };
  click(INK_X, THEME_ROW_Y);
  ASSERT_TRUE(eventually([&] { return read(settings).find("\"ink\"") != std::string::npos; }, 5s)) << read(settings);
  auto dark = shot_until(p, "bkl-settings", base / "settings-ink.png", dark_at(200, 470));
  ASSERT_TRUE(dark);
  EXPECT_TRUE(dark_at(200, 470)(*dark));
  auto sticker = shot_until(p, "bkl-sticky-plan01", base / "sticker-ink.png", dark_at(6, 60));
  ASSERT_TRUE(sticker);
  EXPECT_TRUE(dark_at(6, 60)(*sticker));

  // Another notes folder through the folder dialog: its notes and settings take over, the first
  // folder's sticker closes, and so does the settings window.
  const auto plan_at = window(p.dump(), "bkl-sticky-plan01");
  ASSERT_TRUE(plan_at);
  ASSERT_EQ(p.ask("cmd PickVault"), "ok");
  ASSERT_TRUE(eventually([&] { return (d = p.dump())["vault"] == other.string(); }, 10s)) << d.dump();
  ASSERT_TRUE(eventually([&] { return note(d = p.dump(), "else01").has_value(); }, 5s)) << d.dump();
  EXPECT_FALSE(note(d, "plan01"));
  EXPECT_TRUE(eventually([&] { return sticker_ids(d = p.dump()).empty() && !d["settings_open"]; }, 5s)) << d.dump();
  // Opened again, the settings window speaks the other folder's language in its light theme. A
  // window that has just opened may show nothing for a few frames on a busy machine: the shot is
  // taken again until the label looks as expected.
  auto reopen = [&](const fs::path& png, const Image& expected) -> std::optional<Image> {
    if (p.ask("ext OpenSettings") != "ok") return {};
    if (!eventually([&] { return window(p.dump(), "bkl-settings").has_value(); }, 10s)) return {};
    return shot_until(p, "bkl-settings", png, [&](const Image& im) { return label(im) == label(expected); });
  };
  auto elsewhere = reopen(base / "settings-other.png", *en);
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(label(*elsewhere), label(*en));

  // And back, as the list of recent folders does it: the first folder's language, theme and
  // sticker, at its place.
  ASSERT_EQ(p.ask("cmd SwitchVault " + p.vault.string()), "ok");
  ASSERT_TRUE(eventually([&] { return (d = p.dump())["vault"] == p.vault.string(); }, 10s)) << d.dump();
  std::optional<Win> plan_back;
  ASSERT_TRUE(eventually([&] { return (plan_back = window(d = p.dump(), "bkl-sticky-plan01")).has_value(); }, 5s))
      << d.dump();
  EXPECT_EQ(plan_back->x, plan_at->x);
  EXPECT_EQ(plan_back->y, plan_at->y);
  EXPECT_FALSE(note(d, "else01"));
  auto back = reopen(base / "settings-back.png", *dark);
  ASSERT_TRUE(back);
  EXPECT_EQ(label(*back), label(*dark));
  p.quit();
}

}  // namespace

namespace {

// The window the user asked for comes up in sight: a pinned note kept above other windows, lying
// where the settings open, does not cover them. The pinned note is pink, so pink inside the
// settings' place on the screen is the pinned note over them.
TEST_F(Settings, TheSettingsOpenAboveAPinnedSticker) {
  const fs::path layout_dir = base / "vault" / ".brisklet";
  {
    Brisklet first(base);
    fs::create_directories(first.vault);
    std::ofstream(first.vault / "pinned.md") << "---\nid: pin001\npinned: true\ncolor: pink\n---\nKept in sight\n"
                                             << "a pinned note\n";
    first.start({"BKL_SHEET=float"});
    ASSERT_TRUE(first.connect()) << read(first.err);
    json d;
    ASSERT_TRUE(eventually([&] { return sticker_ids(d = first.dump()).size() == 1; }, 60s)) << d.dump();
    first.quit();
  }
  // Saved where the settings window opens, across its left half.
  fs::path layout;
  for (const auto& e : fs::directory_iterator(layout_dir)) {
    if (e.path().filename().string().ends_with(".layout.json")) layout = e.path();
  }
  ASSERT_FALSE(layout.empty());
  json saved = json::parse(read(layout));
  ASSERT_EQ(saved.size(), 1u) << saved.dump();
  saved[0]["x"] = 300;
  saved[0]["y"] = 260;
  std::ofstream(layout, std::ios::trunc) << saved.dump();

  Brisklet p(base);
  p.start({"BKL_SHEET=float"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  std::optional<Win> pw, sw;
  ASSERT_TRUE(eventually([&] { return (pw = window(d = p.dump(), "bkl-sticky-pin001")).has_value(); }, 60s))
      << d.dump();
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  ASSERT_EQ(xdo("key super+alt+comma"), 0);
  ASSERT_TRUE(eventually([&] { return (sw = window(d = p.dump(), "bkl-settings")).has_value(); }, 20s)) << d.dump();
  ASSERT_TRUE(p.settled("bkl-settings"));
  d = p.dump();
  pw = window(d, "bkl-sticky-pin001");
  sw = window(d, "bkl-settings");
  ASSERT_TRUE(pw && sw) << d.dump();
  const int left = std::max(pw->x, sw->x), right = std::min(pw->x + pw->w, sw->x + sw->w);
  const int top = std::max(pw->y, sw->y), bottom = std::min(pw->y + pw->h, sw->y + sw->h);
  ASSERT_TRUE(left + 40 < right && top + 40 < bottom) << "the pinned note does not lie where the settings open";
  int pink = 0, seen = 0;
  auto screen = shot_until(p, "-", base / "settings-over-pinned.png", [&](const Image& img) {
    pink = seen = 0;
    for (int y = top + 8; y < bottom - 8; y += 8) {
      for (int x = left + 8; x < right - 8; x += 8) {
        if (!img.contains(x, y)) continue;
        const auto c = img.at(x, y);
        ++seen;
        pink += c[0] - c[1] > 8 && c[2] - c[1] > 8;
      }
    }
    return seen > 0 && pink == 0;
  });
  ASSERT_TRUE(screen);
  EXPECT_GT(seen, 50);
  EXPECT_EQ(pink, 0) << "of " << seen << " points where the settings lie, the pinned note's pink shows at";
  p.quit();
}

// The X windows from the bottom of the stack to its top, as the window manager keeps them.
std::vector<std::string> stacking() {
  std::vector<std::string> out;
  const std::string line = output_of("timeout 30 xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
  for (size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2)) {
    out.push_back(std::to_string(std::stoul(line.substr(at), nullptr, 16)));
  }
  return out;
}

// Where a window lies in the stack; -1 when it is not there.
int stack_place(const std::string& title) {
  const std::string id = xdo_out("search --name '^" + title + "$'");
  const auto order = stacking();
  const auto at = std::find(order.begin(), order.end(), id.substr(0, id.find('\n')));
  return at == order.end() ? -1 : int(at - order.begin());
}

// A stand-in for the dialog program: a window of another program titled "bkl-test-keyholder".
// With `late` it comes up a moment after it is asked for, as the desktop portal's does (it starts
// a dialog of its own), and takes no keyboard of its own: the window manager gives it the
// keyboard or not. Its process id is kept in base/chooser.pid.
fs::path chooser_program(const fs::path& base, bool late) {
  const fs::path dialog = base / "dialog.sh";
  std::ofstream(dialog) << "#!/bin/sh\n"
                        << (late ? "sleep 0.5\n" : "") << "echo $$ > " << (base / "chooser.pid").string() << "\nexec "
                        << BKL_KEY_HOLDER << (late ? " --dialog " : " ") << (base / "chooser-keys").string() << "\n";
  fs::permissions(dialog, fs::perms::owner_all);
  return dialog;
}

// Closes the stand-in chooser: this test's own, not those of the same test on other desktops.
int close_chooser(const fs::path& base) {
  return std::system(fmt::format("kill $(cat {})", (base / "chooser.pid").string()).c_str());
}

// The settings window is kept above other windows; a folder chooser it opens comes in front of
// it while it is up, not hidden behind it. The chooser here is another program's window, as a
// dialog program's is.
TEST_F(Settings, AChooserOpenedFromTheSettingsComesInFrontOfThem) {
  Brisklet p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "plan.md") << "---\nid: plan01\npinned: false\n---\nPlan\nfirst\n";
  const fs::path dialog = chooser_program(base, false);
  p.start({"BKL_SHEET=float", "BKL_DIALOG_CMD=" + dialog.string()});
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  ASSERT_EQ(p.ask("ext OpenSettings"), "ok");
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-settings").has_value(); }, 20s)) << d.dump();
  ASSERT_TRUE(eventually([&] { return stack_place("bkl-settings") >= 0; }, 10s));
  ASSERT_EQ(p.ask("cmd PickVault"), "ok");
  ASSERT_TRUE(eventually([&] { return stack_place("bkl-test-keyholder") >= 0; }, 20s)) << read(p.err);
  EXPECT_TRUE(eventually([&] { return stack_place("bkl-test-keyholder") > stack_place("bkl-settings"); }, 10s))
      << "chooser at " << stack_place("bkl-test-keyholder") << ", settings at " << stack_place("bkl-settings");
  EXPECT_TRUE(shot(p, "-", base / "chooser-over-settings.png"));
  // The chooser closes: the settings window is kept above other windows again.
  ASSERT_EQ(close_chooser(base), 0);
  EXPECT_TRUE(eventually([&] { return output_of("timeout 30 xprop -name bkl-settings _NET_WM_STATE").find("ABOVE") !=
                                      std::string::npos; }, 10s));
  p.quit();
}

// A chooser opened from a sticker's right-click menu while the settings window holds the keyboard
// (Export, then Import) comes in front of the settings window with the keyboard, as one opened
// from the settings does: the menu going away gives the keyboard to no window of ours.
TEST_F(Settings, AChooserOpenedFromTheMenuWhileTheSettingsHaveTheKeyboardComesInFront) {
  Brisklet p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "plan.md") << "---\nid: plan01\npinned: false\n---\nPlan\nfirst\n";
  const fs::path dialog = chooser_program(base, true);
  p.start({"BKL_SHEET=float", "BKL_DIALOG_CMD=" + dialog.string()});
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  std::optional<Win> sticker;
  ASSERT_TRUE(eventually([&] { return (sticker = window(d = p.dump(), "bkl-sticky-plan01")).has_value(); }, 60s))
      << d.dump();
  ASSERT_EQ(p.ask("ext OpenSettings"), "ok");
  std::optional<Win> settings;
  ASSERT_TRUE(eventually([&] { return (settings = window(d = p.dump(), "bkl-settings")).has_value(); }, 20s))
      << d.dump();
  ASSERT_TRUE(p.settled("bkl-settings"));
  for (const int up : {4, 3}) {
    SCOPED_TRACE(up == 4 ? "export" : "import");
    // The settings window clicked (on its title, away from its controls): it has the keyboard.
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", settings->x + settings->w / 2, settings->y + 14)), 0);
    ASSERT_TRUE(eventually([] { return KeyHolder::focused_title() == "bkl-settings"; }, 10s))
        << KeyHolder::focused_title();
    choose_from_menu_end(p, *sticker, up);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return stack_place("bkl-test-keyholder") >= 0; }, 20s)) << read(p.err);
    EXPECT_TRUE(eventually([] { return KeyHolder::focused_title() == "bkl-test-keyholder"; }, 10s))
        << "the keyboard is in " << KeyHolder::focused_title();
    EXPECT_TRUE(eventually([&] { return stack_place("bkl-test-keyholder") > stack_place("bkl-settings"); }, 10s))
        << "chooser at " << stack_place("bkl-test-keyholder") << ", settings at " << stack_place("bkl-settings");
    EXPECT_TRUE(shot(p, "-", base / (up == 4 ? "export-chooser.png" : "import-chooser.png")));
    ASSERT_EQ(close_chooser(base), 0);
    ASSERT_TRUE(eventually([&] { return stack_place("bkl-test-keyholder") < 0; }, 10s));
    ASSERT_EQ(p.ask("wait-frames 10"), "ok");
  }
  p.quit();
}

}  // namespace
