// What the program says after an action the user took is seen: the board slides in with its toast
// while the toast shows, whether the board was open or not, and collapses again once the toast has
// run out. Export and import through the right-click menu, "Change…" on a desktop with no folder
// chooser, and the notification-settings button on a desktop with no such settings, each on a
// private session bus with no notification service and no portal.
#include <cstdlib>

#include "key_holder.hpp"
#include "menu_steps.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;

using Toasts = OwnBusFolder;

// The board opens with a toast that `want` accepts, is photographed while it shows, and collapses
// once the toast has run out: the toast is then gone from the dump too.
void seen_then_gone(Brisklet& p, const std::function<bool(const std::string&)>& want, const fs::path& png) {
  json d;
  ASSERT_TRUE(eventually(
      [&] {
        d = p.dump();
        return want(shown_toast(d)) && d.value("edge_open", false);
      },
      30s))
      << d.dump() << read(p.err);
  auto board = shot_until(p, "bkl-edgeboard", png, [](const Image& img) { return img.w > 300; });
  EXPECT_TRUE(board) << "no screenshot of the open board";
  ASSERT_TRUE(board_let_go(p, d)) << d.dump();
}

// Pixels of text in the board's right margin (the last 10 points inside its border), below its
// header and above its footer; lines across the whole board (rules, field borders) are not text.
int ink_at_right_edge(const Image& img) {
  auto far = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60;
  };
  int ink = 0;
  for (int y = 44; y < img.h - 40; ++y) {
    const auto paper = img.at(img.w - 3, y);
    if (far(img.at(img.w / 2, y), img.at(img.w / 2, y - 1)) && far(img.at(img.w - 6, y), paper)) continue;
    for (int x = img.w - 10; x < img.w - 3; ++x) ink += far(img.at(x, y), paper);
  }
  return ink;
}

// A first start: the welcome sticker is up, and the pointer is away from the board.
void start_with_the_welcome_sticker(Brisklet& p) {
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_ids(d = p.dump()).size() == 1; }, 60s)) << d.dump();
  pointer_aside();
}

TEST_F(Toasts, ExportAndImportFromTheRightClickMenuAreToldOnTheBoard) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "groceries.md") << "---\nid: groc01\npinned: false\n---\nGroceries\nmilk, eggs\n";
  std::ofstream(p.vault / "plumber.md") << "---\nid: plum01\npinned: false\n---\nCall the plumber\nbefore noon\n";
  std::ofstream(p.vault / "books.md") << "---\nid: book01\npinned: false\n---\nBooks to return\nlibrary, Friday\n";
  // Another folder of notes to import: two notes and one saved in Latin-1 by another program,
  // which cannot be imported as it is.
  const fs::path from = base / "from";
  fs::create_directories(from);
  std::ofstream(from / "trip.md") << "---\nid: trip01\npinned: false\n---\nTrip\npack the tent\n";
  std::ofstream(from / "gift.md") << "---\nid: gift01\npinned: false\n---\nGift ideas\na scarf\n";
  std::ofstream(from / "broken.md") << "---\nid: menu01\npinned: false\n---\nCaf\xe9 menu\ncr\xeapes\n";
  // The file dialog: the export goes into the base folder, the import reads the other folder.
  const fs::path zip = base / "notes.zip";
  const fs::path dialog = base / "dialog.sh";
  std::ofstream(dialog) << "#!/bin/sh\ncase \"$*\" in\n  *--save*) echo '" << zip.string()
                        << "' ;;\n  *--directory*) echo '" << from.string() << "' ;;\nesac\n";
  fs::permissions(dialog, fs::perms::owner_all);
  p.start({"BKL_SHEET=float", "BKL_DIALOG_CMD=" + dialog.string()});
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_ids(d = p.dump()).size() == 3; }, 60s)) << d.dump();
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), "bkl-sticky-book01")).has_value(); }, 10s));
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  EXPECT_FALSE(p.dump().value("edge_open", true));

  // The menu on a right click of a sticker's title row; the rows from its end: Exit, Migrate,
  // Import, Export.
  auto choose_from_end = [&](int ups) { choose_from_menu_end(p, *w, ups); };

  choose_from_end(4);
  ASSERT_TRUE(eventually([&] { return fs::exists(zip) && fs::file_size(zip) > 0; }, 20s)) << read(p.err);
  seen_then_gone(p, [](const std::string& t) { return t == "Exported 3 notes"; }, base / "export.png");
  if (HasFatalFailure()) return;

  choose_from_end(3);
  seen_then_gone(
      p,
      [](const std::string& t) {
        return t.starts_with("Imported 2 notes") &&
               t.find("1 file could not be imported; the first, broken.md, is not UTF-8 text") !=
                   std::string::npos;
      },
      base / "import.png");
  EXPECT_TRUE(note(p.dump(), "trip01").has_value());
  EXPECT_TRUE(other.keys().empty());
  p.quit();
}

// Export and import from the right-click menu on a desktop without a portal, zenity or kdialog: the
// export still writes the archive, into the documents folder the desktop names, and the toast says
// where; the import says that no chooser could be opened and what to install.
TEST_F(Toasts, ExportAndImportWithoutAChooserSayWhatHappened) {
  if (std::system("command -v zenity >/dev/null 2>&1 || command -v kdialog >/dev/null 2>&1") == 0) {
    GTEST_SKIP() << "this desktop has a file chooser";
  }
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "groceries.md") << "---\nid: groc01\npinned: false\n---\nGroceries\nmilk, eggs\n";
  std::ofstream(p.vault / "plumber.md") << "---\nid: plum01\npinned: false\n---\nCall the plumber\nbefore noon\n";
  // A German desktop: its documents folder is "Dokumente", and an earlier archive already lies there.
  const fs::path config = base / ".config";
  fs::create_directories(config);
  std::ofstream(config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                           << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  const fs::path docs = base / "Dokumente";
  fs::create_directories(docs);
  std::ofstream(docs / "Brisklet-20250101-090000.zip") << "an older archive";
  p.start({"BKL_SHEET=float", "XDG_CONFIG_HOME=" + config.string()});
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), "bkl-sticky-plum01")).has_value(); }, 60s))
      << d.dump();
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");

  auto choose_from_end = [&](int ups) { choose_from_menu_end(p, *w, ups); };

  choose_from_end(4);
  // The new archive beside the old one, which is left as it was.
  std::vector<fs::path> zips;
  ASSERT_TRUE(eventually(
      [&] {
        zips.clear();
        for (const auto& e : fs::directory_iterator(docs)) {
          std::string n = e.path().filename().string();
          if (n.starts_with("Brisklet-2") && n.ends_with(".zip") && n != "Brisklet-20250101-090000.zip") {
            zips.push_back(e.path());
          }
        }
        return zips.size() == 1 && fs::file_size(zips[0]) > 0;
      },
      20s))
      << read(p.err);
  EXPECT_EQ(read(docs / "Brisklet-20250101-090000.zip"), "an older archive");
  // An archive: the zip's local header starts it.
  EXPECT_TRUE(read(zips[0]).starts_with("PK\x03\x04"));
  const std::string want = "Exported 2 notes to " + zips[0].string();
  seen_then_gone(p, [&](const std::string& t) { return t.starts_with(want); }, base / "export-no-chooser.png");
  if (HasFatalFailure()) return;
  // The long sentence is whole on the board: it wraps inside the board's margin rather than running
  // on under its right edge.
  auto board = load(base / "export-no-chooser.png");
  ASSERT_TRUE(board);
  EXPECT_EQ(ink_at_right_edge(*board), 0) << "the toast runs on under the board's edge";

  choose_from_end(3);
  seen_then_gone(
      p,
      [](const std::string& t) {
        return t.starts_with("No file chooser could be opened") && t.find("Install zenity") != std::string::npos;
      },
      base / "import-no-chooser.png");
  EXPECT_FALSE(p.said("Data transfer failed")) << read(p.err);
  EXPECT_TRUE(other.keys().empty());
  p.quit();
}

// "Change…" of the notes folder on a desktop without a portal, zenity or kdialog.
TEST_F(Toasts, ChangeWithoutAFolderChooserIsToldOnTheBoard) {
  if (std::system("command -v zenity >/dev/null 2>&1 || command -v kdialog >/dev/null 2>&1") == 0) {
    GTEST_SKIP() << "this desktop has a folder chooser";
  }
  Brisklet p(base);
  start_with_the_welcome_sticker(p);
  ASSERT_EQ(p.ask("cmd PickVault"), "ok");
  seen_then_gone(
      p, [](const std::string& t) { return t.starts_with("No folder chooser could be opened"); },
      base / "no-chooser.png");
  p.quit();
}

// The status menu's notifications row, clicked on a desktop with no notification settings to
// open, says so on the board, and what the program does instead.
TEST_F(Toasts, NotificationSettingsWhereThereAreNoneIsToldOnTheBoard) {
  if (const auto prog = notification_settings_program(); !prog.empty()) GTEST_SKIP() << "this desktop has " << prog;
  Brisklet p(base);
  start_with_the_welcome_sticker(p);
  ASSERT_EQ(p.ask("ext OpenNotificationSettings"), "ok");
  seen_then_gone(
      p,
      [](const std::string& t) {
        return t == "This desktop has no notification settings to open; due reminders show on the board instead.";
      },
      base / "no-settings.png");
  EXPECT_FALSE(p.said("open notification settings failed")) << read(p.err);
  p.quit();
}

// A start with both a text the last run kept and a note it cannot read (saved in Latin-1 by another
// program): the board says both, the one not in place of the other.
TEST_F(Toasts, AKeptTextAndANoteLeftOutAreBothSaidAtAStart) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "groceries.md") << "---\nid: groc01\npinned: false\n---\nGroceries\nmilk, eggs\n";
  std::ofstream(p.vault / "menu.md") << "---\nid: menu01\npinned: false\n---\nCaf\xe9 menu\ncr\xeapes\n";
  const fs::path kept = p.dir / "config" / "kept", file = kept / "Plan-1765960000.md";
  fs::create_directories(kept);
  std::ofstream(file) << "---\nid: plan01\npinned: false\n---\nPlan\nthe words the last run kept\n";
  std::ofstream(kept / ".untold") << file.string() << "\n";
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  std::string toast;
  auto says_both = [&] {
    toast = shown_toast(d = p.dump());
    return toast.find("is kept in " + file.string()) != std::string::npos &&
           toast.find("Left out of the board") != std::string::npos;
  };
  EXPECT_TRUE(eventually(says_both, 30s)) << toast << "\n" << read(p.err);
  EXPECT_TRUE(shot(p, "bkl-edgeboard", base / "kept-and-left-out.png"));
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  p.quit();
}

}  // namespace
