// Building the application object: welcome note, layout reopening, ghost stickers, cascade.
#include <gtest/gtest.h>
#include <fmt/core.h>
#include <sys/stat.h>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/app.hpp"
#include "bkl_app/vault/left_out.hpp"
#include "bkl_test/unprivileged.hpp"
#include "bkl_core/layout.hpp"
#include "bkl_core/whatsnew.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using app::StickerFrame;
using testing::AppTest;

size_t md_files(const std::filesystem::path& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".md";
  return n;
}

void save_layout(const std::filesystem::path& vault, std::vector<bkl_core::layout::StickyLayout> items) {
  ASSERT_TRUE(bkl_core::layout::LayoutStore::create(vault).save(items));
}

TEST_F(AppTest, EmptyVaultGetsOneWelcomeNoteFloatedOnceAndOnlyOnce) {
  auto a = make();
  ASSERT_EQ(md_files(vault), 1u);
  ASSERT_EQ(a->stickers.frames.size(), 1u);
  const StickerFrame& f = a->stickers.frames[0];
  EXPECT_EQ(f.pos, (bkl_gui::Pos2{60, 60}));
  EXPECT_EQ(f.size, (bkl_gui::Vec2{380, 320}));
  EXPECT_TRUE(a->stickers.fresh->get().contains(f.id));
  const auto* note = a->vault.board->value.get(f.id);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->title, "Welcome to Brisklet");
  // The file holds what the user reads and nothing they did not type: no direction marks
  // (U+2068, U+2069) around the hotkey or the folder.
  std::string file;
  for (const auto& e : std::filesystem::directory_iterator(vault)) {
    if (e.path().extension() == ".md") file = bkl_test::read_file(e.path());
  }
  EXPECT_NE(file.find("Documents/Brisklet"), std::string::npos) << file;
  EXPECT_EQ(file.find("\u2068"), std::string::npos) << file;
  EXPECT_EQ(file.find("\u2069"), std::string::npos) << file;
  ASSERT_TRUE(app::save_layout_now(a->stickers, a->vault, a->ports));
  a.reset();

  auto again = make();
  EXPECT_EQ(md_files(vault), 1u);
  EXPECT_EQ(again->stickers.frames.size(), 1u);
}

TEST_F(AppTest, NoWelcomeNoteIntoAnUnreachableOrUnreadableVault) {
  // Unreachable: start-up could not make the folder.
  auto lost = make("vault unreachable: x (gone)");
  EXPECT_EQ(md_files(vault), 0u);
  EXPECT_TRUE(lost->stickers.frames.empty());
  EXPECT_EQ(lost->handles.vault_lost->get(), std::optional<std::string>("vault unreachable: x (gone)"));
  lost.reset();

  // Unreadable: the board failed to load, so it is not known to be empty.
  std::filesystem::remove_all(vault);
  std::ofstream(vault) << "a file where the vault should be";
  world.lines.clear();
  auto unread = make();
  EXPECT_TRUE(world.said("bkl-app: board.reload failed (visible fallback to empty board): "));
  EXPECT_FALSE(world.said("welcome sticker creation failed"));
  EXPECT_TRUE(unread->stickers.frames.empty());
  // The empty board is not the vault: the banner says it cannot be read.
  EXPECT_EQ(unread->handles.vault_lost->get(), std::optional<std::string>("Not a directory (os error 20)"));
}

// One folder the user cannot read (a root-owned lost+found, a locked list) leaves the rest of
// the vault on the board, with its stickers; the folder is named once in a toast and in the log
// with its path, however often the vault reloads. Run without privileges, so the fault holds
// when the tests run as root.
TEST_F(AppTest, UnreadableFolderIsNamedOnceAndTheRestOfTheVaultLoads) {
  write("a.md", note_md("aaa", "A"));
  write("Work/w.md", note_md("www", "W"));
  write("lost+found/l.md", note_md("lll", "L"));
  save_layout(vault, {{"aaa", 60, 60, 380, 320, {}, {}, 0, {}}});
  std::filesystem::create_directories(dir.path / "config");
  for (const auto& p : {dir.path, vault, vault / "Work", vault / ".brisklet"}) ::chmod(p.c_str(), 0755);
  ::chmod((dir.path / "config").c_str(), 0777);
  for (const auto& p : std::filesystem::recursive_directory_iterator(vault)) {
    if (p.is_regular_file()) ::chmod(p.path().c_str(), 0644);
  }
  ::chmod((vault / ".brisklet").c_str(), 0777);
  ::chmod((vault / "lost+found").c_str(), 0);
  auto got = bkl_test::run_unprivileged([&] {
    auto a = make();
    std::string out = fmt::format("notes {} frames {} lost {}\n", a->vault.board->with([](app::BoardState& b) {
      return b.notes_by_id.size();
    }), a->stickers.frames.size(), a->handles.vault_lost->get().value_or("no"));
    auto toast = a->handles.toast->get();
    out += "toast " + (toast ? toast->first : std::string("none")) + "\n";
    a->handles.toast->set(std::nullopt);
    (void)a->vault.board->with([](app::BoardState& b) { return b.reload(); });
    left_out::report_scan_problems((*a).vault, (*a).handles, (*a).ports, (*a).i18n());
    out += fmt::format("again {} lines {}\n", a->handles.toast->get() ? "toast" : "quiet",
                       world.count_said("left out of the board (cannot read): \"" + (vault / "lost+found").string() +
                                        "\": Permission denied"));
    return out;
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got,
            "notes 2 frames 1 lost no\n"
            "toast Left out of the board, cannot read: \u2068lost+found (Permission denied (os error 13))\u2069\n"
            "again quiet lines 1\n");
}

TEST_F(AppTest, StoredStickersReopenInOrderAndGhostsAreClosedAtOnce) {
  write("a.md", note_md("aaa", "A"));
  write("b.md", note_md("bbb", "B"));
  write("c.md", note_md("ccc", "C"));
  save_layout(vault, {{"ccc", 300, 200, 250, 260, {}, {}, 0, {}},
                      {"gone", 60, 60, 380, 320, {}, {}, 1, {}},
                      {"aaa", 86, 86, 380, 320, {}, std::string("mint"), 2, 180.0f}});
  auto a = make();
  ASSERT_EQ(frame_ids(*a), (std::vector<std::string>{"ccc", "aaa"}));
  EXPECT_EQ(a->stickers.frames[0].pos, (bkl_gui::Pos2{300, 200}));
  EXPECT_EQ(a->stickers.frames[0].size, (bkl_gui::Vec2{250, 260}));
  EXPECT_EQ(a->stickers.frames[1].color, std::optional<std::string>("mint"));
  EXPECT_EQ(a->stickers.frames[1].manual_h, std::optional<float>(180.0f));
  EXPECT_TRUE(a->stickers.layout_dirty);
  EXPECT_EQ(md_files(vault), 3u);  // not empty: no welcome note
}

TEST_F(AppTest, WelcomeStickerTakesTheFirstFreeSlot) {
  // A layout from an earlier vault content: its notes are gone, so the welcome note appears;
  // the ghosts are closed first, so the welcome takes the first slot.
  save_layout(vault, {{"old", 60, 60, 380, 320, {}, {}, 0, {}}});
  auto a = make();
  ASSERT_EQ(a->stickers.frames.size(), 1u);
  EXPECT_EQ(a->stickers.frames[0].pos, (bkl_gui::Pos2{60, 60}));
}

TEST(Cascade, SlotsSkipTakenPositionsAndFallBackWhenFull) {
  std::vector<StickerFrame> frames;
  EXPECT_EQ(app::next_cascade_pos(frames), (bkl_gui::Pos2{60, 60}));
  for (int i = 0; i < 8; ++i) {
    StickerFrame f;
    f.pos = app::next_cascade_pos(frames);
    frames.push_back(f);
  }
  EXPECT_EQ(frames[7].pos, (bkl_gui::Pos2{242, 242}));
  EXPECT_EQ(app::next_cascade_pos(frames), (bkl_gui::Pos2{60, 80}));
  // A sticker moved off its slot frees it.
  frames[2].pos = {500, 500};
  EXPECT_EQ(app::next_cascade_pos(frames), (bkl_gui::Pos2{112, 112}));
  frames.clear();
  for (int i = 0; i < 64; ++i) {
    StickerFrame f;
    f.pos = app::next_cascade_pos(frames);
    frames.push_back(f);
  }
  EXPECT_EQ(frames[63].pos, (bkl_gui::Pos2{242, 382}));
  EXPECT_EQ(app::next_cascade_pos(frames), (bkl_gui::Pos2{60, 60}));
}

TEST_F(AppTest, WhatsNewAfterAnUpgradeIsFloatedButNeverWritten) {
  write("a.md", note_md("aaa", "A"));
  ASSERT_TRUE(bkl_core::whatsnew::write_last_version(vault, "0.2.9"));
  auto a = make();
  ASSERT_EQ(a->stickers.frames.size(), 1u);
  const auto& id = a->stickers.frames[0].id;
  EXPECT_TRUE(a->stickers.ephemerals->get().contains(id));
  ASSERT_TRUE(app::save_layout_now(a->stickers, a->vault, a->ports));
  auto stored = bkl_core::layout::LayoutStore::create(vault).load();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->empty());
  EXPECT_EQ(md_files(vault), 1u);
  a.reset();
  EXPECT_TRUE(make()->stickers.frames.empty());
}

TEST_F(AppTest, LayoutSaveSkipsEphemeralStickersAndKeepsTheirIndexGap) {
  write("a.md", note_md("aaa", "A"));
  write("b.md", note_md("bbb", "B"));
  auto a = make();
  app::float_note(*a, "aaa", true);
  bkl_ui::state::EphemeralNote e;
  e.note.id = "eph";
  a->stickers.ephemerals->with([&](auto& m) { m.emplace("eph", e); });
  app::float_note(*a, "eph", false);
  app::float_note(*a, "bbb", true);
  ASSERT_TRUE(app::save_layout_now(a->stickers, a->vault, a->ports));
  auto stored = bkl_core::layout::LayoutStore::create(vault).load();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[0].z, 0u);
  EXPECT_EQ((*stored)[1].id, "bbb");
  EXPECT_EQ((*stored)[1].z, 2u);
}

TEST_F(AppTest, FloatingAnOpenNoteOnlyRaisesIt) {
  write("a.md", note_md("aaa", "A"));
  auto a = make();
  app::float_note(*a, "aaa", true);
  a->stickers.frames[0].pos = {400, 300};
  a->stickers.layout_dirty = false;
  app::float_note(*a, "aaa", true);
  ASSERT_EQ(a->stickers.frames.size(), 1u);
  EXPECT_EQ(a->stickers.frames[0].pos, (bkl_gui::Pos2{400, 300}));
  EXPECT_FALSE(a->stickers.layout_dirty);
  EXPECT_EQ(a->stickers.front_queue.size(), 2u);
}

TEST_F(AppTest, UnknownThemeFallsBackWithOneLine) {
  write(".brisklet/settings.json", R"({"theme": "neon"})");
  write("a.md", note_md("aaa", "A"));
  auto a = make();
  EXPECT_EQ(world.count_said("bkl-app: unknown theme id \"neon\" in settings (applied \"paper\")"), 1u);
}

}  // namespace
}  // namespace bkl_app
