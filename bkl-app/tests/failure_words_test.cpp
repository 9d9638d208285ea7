#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>

#include "bkl_app/app.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/frame.hpp"
#include "bkl_app/vault/left_out.hpp"
#include "bkl_app/vault/vault_switch.hpp"
#include "bkl_core/single.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/transfer/transfer_view.hpp"
#include "fake_world.hpp"
#include "latin_words.hpp"

namespace bkl_app {
namespace {

using testing::AppTest;
using testing::latin_words;
namespace fs = std::filesystem;
namespace tv = bkl_ui::transfer_view;

class FailureWords : public AppTest {
 protected:
  void TearDown() override { bkl_ui::theme::set_current("paper"); }
  std::string toast(app::App& a) {
    auto t = a.handles.toast->get();
    // As the board draws it: without the isolation marks around each argument.
    return t ? bkl_ui::i18n::strip_bidi_isolate(t->first) : "";
  }
};

// Every failure the program tells on the board, drawn in Simplified and in Traditional Chinese, is
// in Chinese: the only Latin words left are the paths it names and the program's name. The
// common errors of the system (no such file, not a folder, already exists) are said in the
// user's language too, and each toast names what failed and why.
TEST_F(FailureWords, EveryReasonToldInChineseIsInChinese) {
  write("a.md", note_md("note01", "Shopping"));
  auto a = make();
  auto lock = bkl_core::single::VaultLock::acquire(vault);
  ASSERT_TRUE(lock && lock->held());
  a->vault.vault_lock = std::move(*lock);

  const fs::path missing = dir.path / "missing";
  const fs::path unlockable = dir.path / "unlockable";
  fs::create_directories(unlockable);
  std::ofstream(unlockable / ".brisklet") << "a file where the lock's folder goes";
  fs::create_directories(vault / "Work");
  std::ofstream(vault / "Plans") << "a file where the new list's folder goes";
  const fs::path gone = dir.path / "gone";
  // A folder of notes saved by another program, one of them in Latin-1; a folder whose image the
  // vault cannot take, as a file stands where its image folder goes; a migration file too large.
  const fs::path latin1 = dir.path / "latin1";
  fs::create_directories(latin1);
  std::ofstream(latin1 / "trip.md") << "---\nid: trip01\n---\nTrip\npack the tent\n";
  std::ofstream(latin1 / "broken.md") << "---\nid: menu01\n---\nCaf\xe9 menu\ncr\xeapes\n";
  const fs::path pictures = dir.path / "pictures";
  fs::create_directories(pictures / "assets");
  std::ofstream(pictures / "assets" / "pic.png") << "\x89PNG\r\n";
  std::ofstream(pictures / "gift.md") << "---\nid: gift01\n---\nGift ideas\n![](assets/pic.png)\n";
  std::ofstream(vault / "assets") << "a file where the image folder goes";
  const fs::path big = dir.path / "big.txt";
  std::ofstream(big) << std::string(tv::MIGRATE_MAX_BYTES + 1, 'x');
  const fs::path latin1_text = dir.path / "list.txt";
  std::ofstream(latin1_text) << "Caf\xe9\n";

  // A note another program put in the notes folder, which the board cannot take.
  auto put_unreadable = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(vault / name) << bytes;
    ASSERT_TRUE(a->vault.board->with([](app::BoardState& b) { return b.reload(); }));
    left_out::report_scan_problems(a->vault, a->handles, a->ports, a->i18n());
    // Gone again, so that the next language is told afresh.
    fs::remove(vault / name);
    a->vault.scan_reported.clear();
  };
  auto transfer = [&](tv::Kind kind, const fs::path& chosen) {
    auto queue = bkl_ui::ext::make_ext_queue();
    std::atomic<bool> busy{true};
    tv::Worker w;
    w.show_dialog = [&](const auto&) -> bkl_ui::dialog::DialogResult { return std::optional<std::string>(chosen.string()); };
    w.report_error = [](const std::string&) {};
    tv::run(kind, vault, *queue, busy, w);
    for (const auto& e : queue->drain()) dispatch::apply_ext(*a, e);
  };

  // A note whose save fails: its list's folder is replaced by a file once the board has read it.
  auto save_fails = [&] {
    fs::remove_all(vault / "Home");
    write("Home/errands.md", note_md("errands01", "Errands"));
    ASSERT_TRUE(a->vault.board->with([](app::BoardState& b) { return b.reload(); }));
    fs::remove_all(vault / "Home");
    std::ofstream(vault / "Home") << "a file where the list's folder goes";
    // Past the retry's wait and the line's of the save that failed in the other language.
    world.advance(std::chrono::seconds(30));
    a->vault.board->with([](app::BoardState& b) { b.set_color("errands01", "mint"); });
    frame::frame_steps(*a);
  };

  struct Case {
    std::string what;
    std::function<void()> act;
    std::string hans, hant;  // the words that say what failed and why
    std::vector<std::string> not_ours;
  };
  const std::vector<Case> cases{
      {"a notes folder that is not there", [&] { vault_switch::switch_vault_and_persist(*a, missing); },
       "无法打开该文件夹（文件或文件夹不存在", "無法開啟該資料夾（檔案或資料夾不存在", {missing.string()}},
      {"a notes folder inside the current one",
       [&] { vault_switch::switch_vault_and_persist(*a, vault / "Work"); }, "位于当前笔记文件夹之内",
       "位於目前筆記資料夾之內", {(vault / "Work").string()}},
      {"a notes folder around the current one", [&] { vault_switch::switch_vault_and_persist(*a, dir.path); },
       "包含当前笔记文件夹", "包含目前筆記資料夾", {dir.path.string()}},
      // The file's name is a path: it stays as it is.
      {"a notes folder whose own folder is a file", [&] { vault_switch::switch_vault_and_persist(*a, unlockable); },
       "的文件占据了 Brisklet 自己文件夹的位置", "的檔案佔據了 Brisklet 自己資料夾的位置",
       {unlockable.string(), ".brisklet"}},
      {"a new list that cannot be made", [&] { dispatch::apply_cmd(*a, bkl_ui::state::UiCmd::CreateBoard{"Plans"}); },
       "无法创建列表（文件已存在", "無法建立列表（檔案已存在", {}},
      {"an export to a folder that is not there", [&] { transfer(tv::Kind::Export, gone / "notes.zip"); },
       "文件或文件夹不存在", "檔案或資料夾不存在", {(gone / "notes.zip").string()}},
      {"an import from a folder that is not there", [&] { transfer(tv::Kind::Import, gone); }, "导入",
       "匯入", {gone.string()}},
      {"a migration file that is not there", [&] { transfer(tv::Kind::Migrate, gone / "notes.txt"); }, "读取",
       "讀取", {(gone / "notes.txt").string()}},
      // What the program itself refuses says why in the catalogue's words.
      {"an export into the notes folder", [&] { transfer(tv::Kind::Export, vault / "notes.zip"); },
       "压缩包不能写在笔记文件夹之内", "壓縮檔不能寫在筆記資料夾之內", {(vault / "notes.zip").string()}},
      {"an import of the notes folder itself", [&] { transfer(tv::Kind::Import, vault); }, "与笔记文件夹重叠",
       "與筆記資料夾重疊", {vault.string()}},
      {"a migration file too large", [&] { transfer(tv::Kind::Migrate, big); }, "文件大于", "檔案大於",
       {big.string()}},
      {"a migration file not in UTF-8", [&] { transfer(tv::Kind::Migrate, latin1_text); }, "不是有效的文本文件",
       "不是有效的文字檔", {latin1_text.string()}},
      // An import that leaves a file out names it and says why.
      {"an imported note not in UTF-8", [&] { transfer(tv::Kind::Import, latin1); }, "broken.md：不是有效的文本文件",
       "broken.md：不是有效的文字檔", {"broken.md"}},
      {"an imported image the notes folder cannot take", [&] { transfer(tv::Kind::Import, pictures); },
       "无法写入笔记文件夹", "無法寫入筆記資料夾", {"assets/pic.png"}},
      {"a note in the notes folder not in UTF-8", [&] { put_unreadable("menu.md", "Caf\xe9 menu\n"); },
       "menu.md（不是有效的文本文件）", "menu.md（不是有效的文字檔）", {"menu.md"}},
      {"a note whose name is not UTF-8", [&] { put_unreadable("caf\xe9.md", "Caf\xc3\xa9 menu\n"); }, "文件名编码无效",
       "檔名編碼無效", {"caf\uFFFD.md"}},
      {"a note that cannot be saved", save_fails, "保存失败： 不是文件夹（系统错误 20）", "儲存失敗： 不是資料夾（系統錯誤 20）", {}},
  };
  for (const char* lang : {"zh-Hans", "zh-Hant"}) {
    a->lang->set(lang);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(lang) + ": " + c.what);
      a->handles.toast->set(std::nullopt);
      c.act();
      const std::string shown = toast(*a);
      ASSERT_FALSE(shown.empty());
      EXPECT_NE(shown.find(std::string_view(lang) == "zh-Hans" ? c.hans : c.hant), std::string::npos) << shown;
      EXPECT_EQ(latin_words(shown, c.not_ours), "") << shown;
    }
  }
}

// The system's common errors in the user's language wherever a failure is shown with them: the
// words before the error (a path) stay, the rest is the catalogue's; an error outside that list
// keeps the system's words; English reads as the system says it.
TEST(OsWords, CommonErrorsAreSaidInTheUsersLanguage) {
  const bkl_ui::i18n::I18n en{"en"}, hans{"zh-Hans"}, hant{"zh-Hant"};
  for (int code : {ENOENT, EACCES, EPERM, EROFS, ENOSPC, ENOTDIR, EISDIR, EEXIST, ENAMETOOLONG, EIO, ENETUNREACH,
                   ECONNREFUSED}) {
    const std::string system = bkl_core::Error::io(code).text;
    SCOPED_TRACE(system);
    EXPECT_EQ(bkl_ui::i18n::os_words(en, system), system);
    for (const auto* zh : {&hans, &hant}) {
      const std::string said = bkl_ui::i18n::os_words(*zh, "/home/lin/calendars: " + system);
      EXPECT_TRUE(said.starts_with("/home/lin/calendars: ")) << said;
      EXPECT_EQ(latin_words(said, {"/home/lin/calendars"}), "") << said;
      EXPECT_NE(said.find(std::to_string(code)), std::string::npos) << said;
    }
  }
  // Others keep the system's words, as does a text that is not the system's.
  const std::string busy = bkl_core::Error::io(EBUSY).text;
  EXPECT_EQ(bkl_ui::i18n::os_words(hans, busy), busy);
  EXPECT_EQ(bkl_ui::i18n::os_words(hans, "client setup failed"), "client setup failed");
  EXPECT_EQ(bkl_ui::i18n::os_words(hans, "Frobnicated (os error 2)"), "Frobnicated (os error 2)");
  EXPECT_EQ(bkl_ui::i18n::os_words(hans, bkl_core::Error::io(EPERM).text), "不允许此操作（系统错误 1）");
  EXPECT_EQ(bkl_ui::i18n::os_words(hant, bkl_core::Error::io(ENOENT).text), "檔案或資料夾不存在（系統錯誤 2）");
}

// The banner of a note whose header does not read is Chinese in Chinese too.
TEST(OsWords, TheHeaderBannerIsChineseInChinese) {
  for (const char* lang : {"zh-Hans", "zh-Hant"}) {
    const bkl_ui::i18n::I18n zh{lang};
    EXPECT_EQ(latin_words(bkl_ui::i18n::strip_bidi_isolate(zh.tr("err-banner")), {}), "") << lang;
  }
}

}  // namespace
}  // namespace bkl_app
