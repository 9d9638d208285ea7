// The shell's side of the editors: heights, bodies, flips, focus and paste failures from the
// event channel, and the asset hooks with their refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "bkl_app/chrome/board_shell.hpp"
#include "bkl_app/editor/editor_intake.hpp"
#include "bkl_app/vault/vault_switch.hpp"
#include "bkl_core/vault.hpp"
#include "bkl_core/watch.hpp"
#include "bkl_test/temp_dir.hpp"
#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_sys/services.hpp"
#include "bkl_ui/sticker_chrome/sticker_body.hpp"
#include "bkl_ui/state/state_board.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

namespace fs = std::filesystem;
namespace ntv = bkl_platform_mac::ntv;
using ntv::NtvEvent;
using testing::AppTest;

bkl_sys::Services& services() {
  static bkl_sys::Services s;
  return s;
}

// An application with an editor host record but no editors: the tests send the events.
class IntakeTest : public AppTest {
 protected:
  std::unique_ptr<app::App> a;

  void start() {
    a = make();
    ntv::NtvKit kit;
    kit.app = &services().app;
    kit.env = ntv::attr::fixed_env();
    a->ntv = bkl_ui::sticker_ntv::make_bridge(ntv::NtvHost::create(kit), &services().app, kit.env.fonts);
  }
  void send(NtvEvent e) {
    std::lock_guard lock(a->ntv->tx.mu);
    a->ntv->tx.value.send(std::move(e));
  }
  // An editor of the note in a window of its own, in editing mode, sending to the application.
  ntv::EditorHandle editing(const std::string& id) {
    const auto theme = bkl_ui::sticker_ntv::ntv_theme(std::nullopt);
    bkl_sys::WindowPtr w = services().app.window_by_title("bkl-sticky-" + id);
    if (!w) {
      w = bkl_sys::make_window("bkl-sticky-" + id, bkl_sys::Rect{0, 0, 300, 200});
      services().app.add_window(w);
      std::lock_guard lock(a->ntv->glue_mu);
      a->ntv->windows[id].window = w;
    }
    const std::string body = a->vault.board->with([&](app::BoardState& b) { return b.get(id)->body; });
    ntv::EventSender tx;
    {
      std::lock_guard lock(a->ntv->tx.mu);
      tx = a->ntv->tx.value;
    }
    auto h = a->ntv->host.value.attach(w, id, body, theme, tx, nullptr, "Type a note");
    EXPECT_TRUE(h) << h.error();
    EXPECT_TRUE(h->enter_edit(theme));
    return *h;
  }
  void close_editor(const std::string& id) {
    a->ntv->host.value.close_teardown(id);
    if (auto w = services().app.window_by_title("bkl-sticky-" + id)) services().app.remove_window(*w);
    bkl_ui::sticker_ntv::window_forget(*a->ntv, id);
  }
  app::StickerFrame& open(const std::string& id, float h) {
    a->stickers.frames.push_back(app::StickerFrame{id, {}, {}, {0, 0}, {380, h}});
    return a->stickers.frames.back();
  }
};

TEST(EditorHeights, WantedHeightTable) {
  using editor_intake::height_cap;
  using editor_intake::wanted_height;
  EXPECT_EQ(wanted_height(40, height_cap(900), std::nullopt, 0), 160);
  EXPECT_FLOAT_EQ(wanted_height(600, height_cap(900), std::nullopt, 0), 630);
  EXPECT_EQ(height_cap(200), 160);
  EXPECT_EQ(wanted_height(600, height_cap(200), std::nullopt, 0), 160);
  EXPECT_EQ(wanted_height(100, height_cap(900), 400.0f, 0), 400);
  EXPECT_EQ(wanted_height(200, height_cap(900), 100.0f, 0), 266);
  // The error banner adds its height; the cap still holds.
  EXPECT_EQ(wanted_height(200, height_cap(900), std::nullopt, 30), 296);
  EXPECT_FLOAT_EQ(wanted_height(600, height_cap(900), std::nullopt, 30), 630);
  // A fraction of a point is rounded up: the window has whole pixels, and half a point short
  // the text would scroll.
  EXPECT_EQ(wanted_height(94.52f, height_cap(900), std::nullopt, 0), 161);
  EXPECT_EQ(wanted_height(94.52f, height_cap(900), std::nullopt, 30), 191);
}

// A sticker stops growing at the bottom of the usable area it lies in.
TEST(EditorHeights, TheCapEndsAtTheUsableAreasBottom) {
  using editor_intake::height_cap_at;
  const bkl_gui::Rect area = bkl_gui::Rect::from_min_max({0, 0}, {1280, 770});
  struct Case {
    float cap;
    std::optional<bkl_gui::Rect> area;
    float top;
    float want;
  };
  const Case cases[] = {
      {756, area, 92, 678},           // the screen's bottom is nearer than the cap
      {560, area, 92, 560},           // the cap is nearer
      {756, std::nullopt, 92, 756},   // no screens known: the cap alone
      {756, area, 700, 160},          // near the bottom: still the smallest sticker
      {756, area, 92.6f, 677},        // whole points, never past the edge
  };
  for (const auto& c : cases) EXPECT_EQ(height_cap_at(c.cap, c.area, c.top), c.want) << c.top;
}

TEST_F(IntakeTest, HeightEventsResizeTheFrameOnlyForRealChanges) {
  start();
  open("n1", 266);
  a->stickers.layout_dirty = false;
  // A text a little shorter still rounds up to the same whole height.
  send(NtvEvent{NtvEvent::HeightChanged{"n1", 199.6f}});
  send(NtvEvent{NtvEvent::HeightChanged{"ghost", 300}});
  editor_intake::poll_ntv_events(*a, 900);
  EXPECT_EQ(a->stickers.frames.back().size.y, 266);
  EXPECT_FALSE(a->stickers.layout_dirty);
  send(NtvEvent{NtvEvent::HeightChanged{"n1", 900}});
  editor_intake::poll_ntv_events(*a, 900);
  EXPECT_FLOAT_EQ(a->stickers.frames.back().size.y, 630);
  EXPECT_EQ(a->stickers.frames.back().size.x, 380);
  EXPECT_TRUE(a->stickers.layout_dirty);
}

TEST_F(IntakeTest, ADamagedNotesStickerMakesRoomForItsBanner) {
  // Its editor area is the window less the title row, the due bar and the 30-point banner: the
  // text's height must fit in that, or a short note scrolls.
  start();
  for (const std::string id : {"sound", "damaged"}) {
    a->vault.board->with([&](auto& b) {
      bkl_core::model::Note n;
      n.id = id;
      b.notes_by_id[id] = n;
    });
    open(id, 200);
  }
  a->vault.board->with([](auto& b) { b.parse_failed.insert("damaged"); });
  send(NtvEvent{NtvEvent::HeightChanged{"sound", 150}});
  send(NtvEvent{NtvEvent::HeightChanged{"damaged", 150}});
  editor_intake::poll_ntv_events(*a, 900);
  auto height = [&](std::string_view id) {
    for (const auto& f : a->stickers.frames) {
      if (f.id == id) return f.size.y;
    }
    return 0.0f;
  };
  EXPECT_EQ(height("sound"), 216);
  EXPECT_EQ(height("damaged"), 246);
  EXPECT_GE(bkl_ui::sticker_chrome::editor_height(height("damaged"), bkl_ui::sticker_chrome::BANNER_H), 150);
}

TEST_F(IntakeTest, TheLastBodyOfAFrameWinsAndAFlipIsNoBodyChange) {
  write("a.md", note_md("aaa", "A"));
  start();
  for (const char* body : {"one", "two", "- [ ] three"}) send(NtvEvent{NtvEvent::BodyChanged{"aaa", body}});
  EXPECT_TRUE(editor_intake::poll_ntv_events(*a, 900));
  // The editor's text, ending with the line feed the note's file ended with.
  EXPECT_EQ(a->vault.board->with([](app::BoardState& b) { return b.get("aaa")->body; }), "- [ ] three\n");
  a->vault.board->with([](app::BoardState& b) { b.take_dirty(); });

  send(NtvEvent{NtvEvent::CheckFlipped{"aaa", 0}});
  EXPECT_FALSE(editor_intake::poll_ntv_events(*a, 900));
  auto [body, dirty] = a->vault.board->with([](app::BoardState& b) { return std::pair{b.get("aaa")->body, b.take_dirty()}; });
  EXPECT_EQ(body, "- [x] three\n");
  EXPECT_EQ(dirty, std::vector<std::string>{"aaa"});
}

// Text typed into a sticker whose note is not on the board (its folder unreadable, its file
// deleted from outside) is kept outside the vault and named, never dropped in silence; the
// toast comes once per note, the log line with the path every time.
TEST_F(IntakeTest, BodyForANoteNotOnTheBoardIsKeptAndSaid) {
  write("a.md", note_md("aaa", "A"));
  start();
  a->handles.toast->set(std::nullopt);
  send(NtvEvent{NtvEvent::BodyChanged{"gone01", "typed while the file was gone"}});
  editor_intake::poll_ntv_events(*a, 900);
  // One file for the note, named by what the user knows it as: its title.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir.path / "config" / "kept")) {
    if (!e.path().filename().string().starts_with(".")) files.push_back(e.path());
  }
  ASSERT_EQ(files.size(), 1u);
  const fs::path kept = files[0];
  EXPECT_TRUE(kept.filename().string().starts_with("typedwhilethefilewasgone-")) << kept;
  EXPECT_EQ(bkl_test::read_file(kept), "typed while the file was gone");
  auto toast = a->handles.toast->get();
  ASSERT_TRUE(toast);
  EXPECT_NE(toast->first.find(kept.string()), std::string::npos) << toast->first;
  EXPECT_TRUE(world.said("note \"typed while the file was gone\" is not on the board; its text was kept in"));

  // Typed on: the same file holds the newer text.
  a->handles.toast->set(std::nullopt);
  send(NtvEvent{NtvEvent::BodyChanged{"gone01", "and more"}});
  editor_intake::poll_ntv_events(*a, 900);
  EXPECT_EQ(bkl_test::read_file(kept), "and more");
  EXPECT_FALSE(a->handles.toast->get());
  EXPECT_EQ(world.count_said("is not on the board; its text was kept in \"" + kept.string()), 2u);
  // Notes on the board take their text as before.
  send(NtvEvent{NtvEvent::BodyChanged{"aaa", "edited"}});
  editor_intake::poll_ntv_events(*a, 900);
  EXPECT_EQ(a->vault.board->with([](app::BoardState& b) { return b.get("aaa")->body; }), "edited\n");
  size_t kept_files = 0;
  for (const auto& e : fs::directory_iterator(dir.path / "config" / "kept")) {
    kept_files += !e.path().filename().string().starts_with(".");
  }
  EXPECT_EQ(kept_files, 1u);
}

TEST_F(IntakeTest, FocusAndPasteFailures) {
  start();
  send(NtvEvent{NtvEvent::FocusChanged{"n1", true}});
  editor_intake::poll_ntv_events(*a, 900);
  EXPECT_EQ(a->stickers.handles.edit_owner->id, "n1");
  send(NtvEvent{NtvEvent::FocusChanged{"n1", false}});
  send(NtvEvent{NtvEvent::PasteFailed{"n1", "oversize"}});
  editor_intake::poll_ntv_events(*a, 900);
  EXPECT_EQ(a->stickers.handles.edit_owner->id, std::nullopt);
  auto toast = a->handles.toast->get();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->first, "Image exceeds 50 MB \u2014 paste cancelled");
  EXPECT_TRUE(world.said("[bkl-app] paste error toast shown kind=oversize"));
}

TEST_F(IntakeTest, TheAssetWriterStoresBesideTheNoteAndRefusesWhatItCannotName) {
  write("Work/w.md", note_md("www", "W"));
  start();
  auto writer = editor_intake::make_asset_writer(a->board_cell, world.local.as_clock());
  auto ref = writer("www", "PNGDATA", "png");
  ASSERT_TRUE(ref) << ref.error().text;
  ASSERT_TRUE(ref->starts_with("assets/"));
  EXPECT_EQ(bkl_test::read_file(vault / "Work" / *ref), "PNGDATA");
  EXPECT_EQ(writer("www", "x", "P N G").error().text, "image extension not allowed: P N G");
  EXPECT_EQ(writer("zz", "x", "png").error().text, "note path not on the board: zz");
}

TEST_F(IntakeTest, TheAssetCopierTakesExactlyOnePlainNameAfterAssets) {
  write("a.md", note_md("aaa", "A"));
  write("Work/w.md", note_md("www", "W"));
  write("assets/pic.png", "IMG");
  write("secret.png", "SECRET");
  start();
  auto copier = editor_intake::make_asset_copier(a->board_cell);
  EXPECT_EQ(copier("aaa", "www", "assets/pic.png"), "assets/pic.png");
  EXPECT_EQ(bkl_test::read_file(vault / "Work/assets/pic.png"), "IMG");
  for (const char* bad : {"/etc/passwd", "http://example.com/a.png", "assets/../secret.png", "assets/x/pic.png",
                          "assets/", "pic.png"}) {
    EXPECT_EQ(copier("aaa", "www", bad), std::nullopt) << bad;
  }
  EXPECT_FALSE(fs::exists(vault / "Work/assets/secret.png"));
  EXPECT_EQ(copier("aaa", "nobody", "assets/pic.png"), std::nullopt);
}

TEST_F(IntakeTest, TheAssetLoaderReadsOnlyRegularFilesBesideTheNote) {
  write("a.md", note_md("aaa", "A"));
  write("assets/pic.png", "IMG");
  write("secret.txt", "SECRET");
  fs::create_symlink(vault / "secret.txt", vault / "assets/link.png");
  ASSERT_EQ(::mkfifo((vault / "assets/fifo.png").c_str(), 0600), 0);
  {
    // Sparse: one byte past the limit costs no disk.
    std::ofstream big(vault / "assets/big.png");
    big.seekp(std::streamoff(editor_intake::ASSET_MAX_BYTES));
    big.put('x');
  }
  start();
  auto loader = editor_intake::make_asset_loader(a->board_cell);
  EXPECT_EQ(loader("aaa", "assets/pic.png"), "IMG");
  for (const char* bad : {"../secret.txt", "/etc/passwd", "assets/../secret.txt", "assets/link.png", "assets/fifo.png",
                          "assets/big.png", "secret.txt"}) {
    EXPECT_EQ(loader("aaa", bad), std::nullopt) << bad;
  }
  EXPECT_EQ(loader("nobody", "assets/pic.png"), std::nullopt);
}

// The asset hooks are made once, before any switch. After one, a pasted image lands beside the
// new vault's note of the same id, and the new vault's images are read and copied.
TEST_F(IntakeTest, TheAssetHooksFollowASwitchToAnotherVault) {
  write("a.md", note_md("same01", "A"));
  start();
  auto writer = editor_intake::make_asset_writer(a->board_cell, world.local.as_clock());
  auto loader = editor_intake::make_asset_loader(a->board_cell);
  auto copier = editor_intake::make_asset_copier(a->board_cell);
  fs::path other = dir.path / "other";
  fs::create_directories(other / "assets");
  fs::create_directories(other / "Work");
  std::ofstream(other / "a.md") << note_md("same01", "B");
  std::ofstream(other / "Work" / "w.md") << note_md("www", "W");
  std::ofstream(other / "assets" / "pic.png") << "B-IMG";
  vault_switch::switch_vault_and_persist(*a, other);
  ASSERT_EQ(a->vault.root, other);

  auto ref = writer("same01", "PASTED", "png");
  ASSERT_TRUE(ref) << ref.error().text;
  EXPECT_EQ(bkl_test::read_file(other / *ref), "PASTED");
  EXPECT_FALSE(fs::exists(vault / "assets"));
  EXPECT_EQ(loader("same01", "assets/pic.png"), "B-IMG");
  EXPECT_EQ(copier("same01", "www", "assets/pic.png"), "assets/pic.png");
  EXPECT_EQ(bkl_test::read_file(other / "Work/assets/pic.png"), "B-IMG");
}

TEST_F(IntakeTest, TheTerminateConsumerWritesTheEditorsTextAtOnce) {
  write("a.md", note_md("aaa", "A"));
  start();
  auto consumer = editor_intake::make_terminate_consumer(a->board_cell, a->ports);
  consumer("aaa", "last words");
  EXPECT_NE(bkl_test::read_file(vault / "a.md").find("last words"), std::string::npos);
}

TEST_F(IntakeTest, DepartedStickersLoseTheirWindows) {
  start();
  open("stay", 300);
  {
    std::lock_guard lock(a->ntv->glue_mu);
    for (const char* id : {"stay", "gone"}) {
      auto w = bkl_sys::make_window(std::string("bkl-sticky-") + id, bkl_sys::Rect{0, 0, 10, 10});
      services().app.add_window(w);
      a->ntv->windows[id].window = w;
    }
  }
  editor_intake::close_departed(*a);
  EXPECT_TRUE(a->ntv->windows.contains("stay"));
  EXPECT_FALSE(a->ntv->windows.contains("gone"));
  EXPECT_FALSE(services().app.window_by_title("bkl-sticky-gone"));
  bkl_ui::sticker_ntv::window_forget(*a->ntv, "stay");
}

// A reload after the notes' files were rewritten outside while their stickers are in editing
// mode: an idle editor shows the new text at once; an editor with typing not yet sent keeps it
// (its next flush wins), and the outside version is kept in the conflicts folder.
TEST_F(IntakeTest, AReloadReachesIdleEditorsAndKeepsTheOutsideTextWhenTypingWins) {
  write("a.md", note_md("aaa", "A"));
  write("b.md", note_md("bbb", "B"));
  start();
  std::map<std::string, ntv::EditorHandle> eds;
  for (const std::string id : {"aaa", "bbb"}) eds.emplace(id, editing(id));
  eds["bbb"].with_session([](ntv::session::EditorSession& s) {
    s.text_view->set_selected_range(bkl_sys::Range{0, 0});
    s.text_view->insert_text(std::u16string_view(u"mine "));
  });
  const auto md = [&](const std::string& id) {
    return eds.at(id).with_session([](ntv::session::EditorSession& s) { return s.read_md().str(); });
  };
  const std::string typed = md("bbb");

  write("a.md", "---\nid: aaa\npinned: false\n---\n# A\nfrom outside a\n");
  write("b.md", "---\nid: bbb\npinned: false\n---\n# B\nfrom outside b\n");
  ASSERT_TRUE(a->vault.board->with([](app::BoardState& b) { return b.reload(); }));
  editor_intake::refresh_after_reload(*a);

  EXPECT_EQ(md("aaa"), "from outside a");
  EXPECT_EQ(md("bbb"), typed);
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(vault / ".brisklet" / "conflicts")) kept.push_back(bkl_test::read_file(e.path()));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].find("from outside b"), std::string::npos);
  // Another reload of the same files keeps nothing twice and changes nothing.
  ASSERT_TRUE(a->vault.board->with([](app::BoardState& b) { return b.reload(); }));
  editor_intake::refresh_after_reload(*a);
  EXPECT_EQ(std::distance(fs::directory_iterator(vault / ".brisklet" / "conflicts"), fs::directory_iterator()), 1);
  EXPECT_EQ(md("bbb"), typed);
  // The editor's own text, written and read back while more typing is pending, is no outside
  // change: nothing more is kept.
  const std::string sent = eds.at("bbb").with_session([](ntv::session::EditorSession& s) {
    s.pump();
    s.flush();
    s.text_view->insert_text(std::u16string_view(u"more "));
    return s.core.flushed_md;
  });
  write("b.md", "---\nid: bbb\npinned: false\n---\n# B\n" + sent + "\n");
  ASSERT_TRUE(a->vault.board->with([](app::BoardState& b) { return b.reload(); }));
  editor_intake::refresh_after_reload(*a);
  EXPECT_EQ(std::distance(fs::directory_iterator(vault / ".brisklet" / "conflicts"), fs::directory_iterator()), 1);
  EXPECT_NE(md("bbb").find("mine more "), std::string::npos) << md("bbb") << " sent " << sent;
  for (const std::string id : {"aaa", "bbb"}) {
    a->ntv->host.value.close_teardown(id);
    if (auto w = services().app.window_by_title("bkl-sticky-" + id)) services().app.remove_window(*w);
    bkl_ui::sticker_ntv::window_forget(*a->ntv, id);
  }
}

// The user's last letter was sent and is with the writer when another program appends a line;
// the watcher reads the file before the write lands and hands the change over after it. The
// letter stays in the sticker and in the file (it was shown the appended version, without the
// letter, which then reached the file only in the conflicts archive); the appended version is the
// one in the archive, and the next letter is saved without keeping anything more.
TEST_F(IntakeTest, AnOutsideVersionReadBeforeTheTypedTextLandedLeavesItInTheSticker) {
  write("log.md", note_md("n01", "Log"));
  start();
  auto ed = editing("n01");
  const auto type = [&](std::u16string_view letters) {
    ed.with_session([&](ntv::session::EditorSession& s) {
      s.text_view->set_selected_range(bkl_sys::Range{s.text_view->storage().string().size(), 0});
      s.text_view->insert_text(letters);
      s.pump();
      // Marked changed here too, as the text view's change notice would (in a run of many tests
      // the notice does not always reach this session), then sent as at the end of the pause.
      s.core.mark_dirty(s.now());
      s.flush();
    });
    editor_intake::poll_ntv_events(*a, editor_intake::DEFAULT_SCREEN_H);
  };
  const auto shown = [&] { return ed.with_session([](ntv::session::EditorSession& s) { return s.read_md().str(); }); };
  const auto archived = [&] {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(vault / ".brisklet" / "conflicts", ec)) out.push_back(bkl_test::read_file(e.path()));
    return out;
  };
  type(u" i");
  ASSERT_EQ(shown(), "body i");
  ASSERT_EQ(a->vault.board->with([](app::BoardState& b) { return b.get("n01")->body; }), "body i\n");
  // Handed to the writer; another program appends its line and the watcher reads the file.
  auto w = a->vault.board->with([](app::BoardState& b) {
    (void)b.take_dirty();
    return b.take_note_write("n01");
  });
  ASSERT_TRUE(w);
  const std::string outside = bkl_test::read_file(vault / "log.md") + "appended 1\n";
  write("log.md", outside);
  const auto seen = bkl_core::vault::read_note_at(vault, "log.md");
  // The write lands, then the change reaches the board and the editors.
  const auto run = bkl_ui::state::run_note_write(*w);
  ASSERT_TRUE(run.status);
  a->vault.board->with([&](app::BoardState& b) {
    ASSERT_TRUE(b.note_write_landed(*w, run));
    b.mark_written("n01");
    ASSERT_TRUE(b.apply_path_changes({bkl_core::watch::PathChange{"log.md", seen}}));
  });
  editor_intake::refresh_after_reload(*a);
  EXPECT_EQ(shown(), "body i");
  EXPECT_NE(bkl_test::read_file(vault / "log.md").find("body i"), std::string::npos);
  EXPECT_EQ(archived(), std::vector<std::string>{outside});

  type(u"j");
  ASSERT_TRUE(a->vault.board->with([](app::BoardState& b) { return b.save_dirty(); }));
  EXPECT_EQ(shown(), "body ij");
  EXPECT_NE(bkl_test::read_file(vault / "log.md").find("body ij"), std::string::npos);
  EXPECT_EQ(archived(), std::vector<std::string>{outside});
  close_editor("n01");
}

// An editor that fails (here an undo whose record throws) sends the text it holds before it
// freezes, so nothing typed since the last pause is lost, and the user is told once: a second
// failure of the same note's editor, also with text kept, raises no second toast.
TEST_F(IntakeTest, AFailedEditorKeepsItsTextAndTheUserIsToldOnce) {
  write("a.md", note_md("aaa", "Groceries"));
  start();
  a->handles.toast->set(std::nullopt);
  const auto type_and_fail = [](const ntv::EditorHandle& e, std::u16string_view typed) {
    e.with_session([&](ntv::session::EditorSession& s) {
      s.text_view->set_selected_range(bkl_sys::Range{0, 0});
      s.text_view->insert_text(typed);
      auto* um = s.text_view->undo_manager();
      um->register_action([](bkl_sys::UndoManager&) { throw bkl_sys::KitException("NSRangeException", "boom"); });
      um->end_event();
      s.undo_dispatch_arm(false, "ntv-key-monitor");
    });
    ASSERT_TRUE(e.state().poisoned());
  };
  const auto body = [&] { return a->vault.board->with([](app::BoardState& b) { return b.get("aaa")->body; }); };

  type_and_fail(editing("aaa"), u"eggs ");
  editor_intake::poll_ntv_events(*a, 900);
  EXPECT_EQ(body(), "eggs body\n");
  auto toast = a->handles.toast->get();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->first, "Editor of \"\u2068Groceries\u2069\" failed and reopened; your text is kept");
  EXPECT_TRUE(world.said("editor of aaa failed; its text was kept"));
  // The board opens for the toast and is held only while it shows.
  EXPECT_FALSE(a->edge.held);
  EXPECT_TRUE(board_shell::hold_for_toast(*a, world.t));

  a->handles.toast->set(std::nullopt);
  close_editor("aaa");
  type_and_fail(editing("aaa"), u"milk ");
  editor_intake::poll_ntv_events(*a, 900);
  EXPECT_EQ(body(), "milk eggs body\n");
  EXPECT_FALSE(a->handles.toast->get());
  EXPECT_EQ(world.count_said("editor of aaa failed"), 2u);
  ASSERT_TRUE(a->vault.board->with([](app::BoardState& b) { return b.write_note_now("aaa"); }));
  EXPECT_NE(bkl_test::read_file(vault / "a.md").find("milk eggs body"), std::string::npos);
  close_editor("aaa");
}

}  // namespace
}  // namespace bkl_app
