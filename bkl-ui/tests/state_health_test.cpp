/*
 * Tests VaultHealth and the what's-new note builder. VaultHealth polls a BoardState's vault folder
 * and reports Unchanged, Lost or Recovered. A fixture writes two notes into a temporary vault,
 * loads them, and then moves the folder away and back to act like a disk that goes missing. The
 * tests check four things: notes in memory survive while the vault is lost, lost holds the newest
 * failure reason, a reload that would empty the board is refused, and mark_lost and note_reload_ok
 * set and clear lost. The note tests compare the built title and body for each locale.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "bkl_core/clock.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_test/temp_vault.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/state/state_health.hpp"

namespace fs = std::filesystem;
using bkl_ui::state::BoardState;
using bkl_ui::state::VaultHealth;
using bkl_ui::state::VaultPoll;
using bkl_test::note_file;
using bkl_test::TempVault;

namespace {

// Every test starts with two notes loaded, so the later checks that notes_by_id has size 2 show
// that nothing was reloaded or dropped.
struct HealthFixture {
  TempVault tmp;
  fs::path root = tmp.path / "vault";
  BoardState board;

  HealthFixture() {
    fs::create_directories(root);
    (void)bkl_core::fsutil::write_plain(root / "a.md", note_file("a", "A"));
    (void)bkl_core::fsutil::write_plain(root / "b.md", note_file("b", "B"));
    // The board is created after both files exist, so the first reload reads them; the EXPECT
    // fails the test if this first load already errors.
    board = BoardState::create(root);
    EXPECT_TRUE(board.reload().has_value());
  }
  // Renaming keeps the files, so remount brings back exactly the same notes, while root does not
  // exist in between.
  void unmount() { fs::rename(root, tmp.path / "away"); }
  void remount() { fs::rename(tmp.path / "away", root); }
};

}  // namespace

TEST(VaultHealth, HealthyPollCostsNoReload) {
  HealthFixture f;
  VaultHealth h;
  (void)bkl_core::fsutil::write_plain(f.root / "c.md", note_file("c", "C"));
  EXPECT_EQ(h.poll(f.board), VaultPoll::Unchanged);
  EXPECT_EQ(f.board.notes_by_id.size(), 2u);
  EXPECT_FALSE(h.lost.has_value());
}

// The vault disappears: the first poll finds it lost, the next ones keep it lost with the
// newest reason, and the notes in memory survive until it is back.
TEST(VaultHealth, UnreachableVaultIsDetectedAndRecovers) {
  HealthFixture f;
  VaultHealth h;
  f.board.set_body("a", "held in memory");
  f.unmount();
  EXPECT_EQ(h.poll(f.board), VaultPoll::Lost);
  ASSERT_TRUE(h.lost.has_value());
  // The reason carries the OS error for the missing folder, and the streamed text prints it if the
  // match fails.
  EXPECT_NE(h.lost->find("No such file or directory"), std::string::npos) << *h.lost;
  EXPECT_EQ(f.board.notes_by_id.size(), 2u);

  // While lost with notes in memory, a scan that fails means no reload is even tried.
  const std::string reason = *h.lost;
  EXPECT_EQ(h.poll(f.board), VaultPoll::Unchanged);
  EXPECT_EQ(h.lost, reason);
  EXPECT_EQ(f.board.notes_by_id.size(), 2u);

  f.remount();
  // The reload keeps the in-memory body of a and leaves a in dirty, so the unsaved edit is not
  // replaced by the copy on disk.
  EXPECT_EQ(h.poll(f.board), VaultPoll::Recovered);
  EXPECT_FALSE(h.lost.has_value());
  EXPECT_EQ(f.board.get("a")->body, "held in memory");
  EXPECT_TRUE(f.board.dirty.contains("a"));
}

// A folder that is back but empty (a mount point before the disk returns) would wipe the
// board: the reload is refused and the vault stays lost.
TEST(VaultHealth, ReloadThatWouldEmptyTheBoardIsRefused) {
  HealthFixture f;
  VaultHealth h;
  f.unmount();
  EXPECT_EQ(h.poll(f.board), VaultPoll::Lost);
  // The folder exists again but holds no notes, while the board still holds 2.
  fs::create_directories(f.root);
  // Lost plus a non-empty board plus an empty scan makes wipe_would_occur true, and poll keeps
  // both the board and lost.
  EXPECT_TRUE(h.wipe_would_occur(f.board));
  EXPECT_EQ(h.poll(f.board), VaultPoll::Unchanged);
  EXPECT_TRUE(h.lost.has_value());
  EXPECT_EQ(f.board.notes_by_id.size(), 2u);

  // Healthy, the same check never scans and never refuses.
  VaultHealth healthy;
  EXPECT_FALSE(healthy.wipe_would_occur(f.board));
}

TEST(VaultHealth, TwoFailedReloadsKeepTheNewestReason) {
  TempVault v;
  // This folder never existed, so the very first poll fails and reports Lost even though no notes
  // are loaded.
  auto board = BoardState::create(v.path / "missing");
  VaultHealth h;
  EXPECT_EQ(h.poll(board), VaultPoll::Lost);
  // The reason is overwritten by hand; the second failing poll must replace it with the fresh OS
  // message.
  h.lost = "older reason";
  EXPECT_EQ(h.poll(board), VaultPoll::Unchanged);
  ASSERT_TRUE(h.lost.has_value());
  EXPECT_NE(h.lost->find("No such file or directory"), std::string::npos) << *h.lost;
}

TEST(VaultHealth, LostVaultWithAnEmptyBoardReloadsEvenWhenEmpty) {
  TempVault v;
  // The folder exists but holds no notes, and the board is empty too, so a reload loses nothing:
  // no wipe is flagged and poll recovers.
  auto board = BoardState::create(v.path);
  VaultHealth h;
  h.mark_lost("first reload failed");
  EXPECT_FALSE(h.wipe_would_occur(board));
  EXPECT_EQ(h.poll(board), VaultPoll::Recovered);
  EXPECT_FALSE(h.lost.has_value());
}

// note_reload_ok returns true only when it clears a lost state, so a call with nothing lost, or a
// repeat call, returns false; mark_lost keeps the last reason.
TEST(VaultHealth, MarkLostAndReloadOk) {
  VaultHealth h;
  EXPECT_FALSE(h.note_reload_ok());
  h.mark_lost("one");
  h.mark_lost("two");
  EXPECT_EQ(h.lost, "two");
  EXPECT_TRUE(h.note_reload_ok());
  EXPECT_FALSE(h.lost.has_value());
  EXPECT_FALSE(h.note_reload_ok());
}

TEST(EphemeralNote, WhatsNewNote) {
  // fresh marks the note as newly shown, and the id is whatsnew- followed by at least one more
  // character.
  const auto en = bkl_ui::state::whatsnew_ephemeral_note("0.3.0", bkl_ui::i18n::I18n{"en"});
  EXPECT_TRUE(en.fresh);
  EXPECT_EQ(en.note.id.rfind("whatsnew-", 0), 0u);
  EXPECT_GT(en.note.id.size(), std::string("whatsnew-").size());
  // The version sits between U+2068 and U+2069 directional isolates, so it keeps its own direction
  // inside translated text.
  EXPECT_EQ(en.note.title, "What's new · v\u20680.3.0\u2069");
  EXPECT_EQ(en.note.body,
            "New in this version (tick to try):\n"
            "- [ ] Strikethrough is back: select text, tap the S button\n"
            "- [ ] Paste images & screenshots (Ctrl+V) right into stickers\n"
            "- [ ] Quick Add now works with Chinese input methods\n"
            "- [ ] Checklists: Return continues the list, ticking renders cleaner\n"
            "- [ ] Only one copy runs at a time — safer for your notes");

  const auto other = bkl_ui::state::whatsnew_ephemeral_note("0.4.0", bkl_ui::i18n::I18n{"en"});
  // A version with no listed items gets only the heading line, and its id differs from the other
  // version's.
  EXPECT_EQ(other.note.body, "New in this version (tick to try):");
  EXPECT_NE(other.note.id, en.note.id);

  const auto hant = bkl_ui::state::whatsnew_ephemeral_note("0.3.0", bkl_ui::i18n::I18n{"zh-Hant"});
  // The title is compared with the translator's own output for the same arguments, not with a
  // literal.
  EXPECT_EQ(hant.note.title, bkl_ui::i18n::I18n{"zh-Hant"}.tr("whatsnew-title", bkl_ui::i18n::whatsnew_args("0.3.0")));
  // Five newlines mean the heading plus five items, the same count as the English list.
  EXPECT_EQ(std::count(hant.note.body.begin(), hant.note.body.end(), '\n'), 5);
  EXPECT_NE(hant.note.body.find("\n- [ ] 複製圖片或螢幕截圖，Ctrl+V 直接貼進貼紙\n"), std::string::npos) << hant.note.body;
  const auto hans = bkl_ui::state::whatsnew_ephemeral_note("0.3.0", bkl_ui::i18n::I18n{"zh-Hans"});
  EXPECT_EQ(hans.note.body,
            "本版本新增（勾选试试）：\n"
            "- [ ] 删除线已修复：选中文字，点工具栏 S 试试\n"
            "- [ ] 复制图片或截图，Ctrl+V 直接贴进贴纸\n"
            "- [ ] 速记窗支持中文输入法直接输入\n"
            "- [ ] 清单体验修复：回车自动续行，勾选渲染更顺\n"
            "- [ ] 同时只允许运行一个副本，笔记数据更安全");
}
