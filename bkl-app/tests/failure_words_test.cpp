#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>

#include "bkl_app/app.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/vault/vault_switch.hpp"
#include "bkl_core/single.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/transfer/transfer_view.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using testing::AppTest;
namespace fs = std::filesystem;
namespace tv = bkl_ui::transfer_view;

// The Latin words of a text once the parts that are not the program's own words are taken out:
// the paths it names, the system's words for an error, and the program's name.
std::string latin_words(std::string text, const std::vector<std::string>& not_ours) {
  std::vector<std::string> cut = not_ours;
  cut.push_back("Brisklet");
  // The longest first, so a path is not cut in half by a shorter one inside it.
  std::sort(cut.begin(), cut.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& c : cut) {
    for (size_t at; !c.empty() && (at = text.find(c)) != std::string::npos;) text.replace(at, c.size(), " ");
  }
  std::string words;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool latin = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (latin) words += c;
    else if (!words.empty() && words.back() != ' ') words += ' ';
  }
  return words;
}

class FailureWords : public AppTest {
 protected:
  void TearDown() override { bkl_ui::theme::set_current("paper"); }
  std::string toast(app::App& a) {
    auto t = a.handles.toast->get();
    // As the board draws it: without the isolation marks around each argument.
    return t ? bkl_ui::i18n::strip_bidi_isolate(t->first) : "";
  }
};

// Every failure the program tells on the board, drawn in Simplified Chinese, is in Chinese: the
// only Latin words left are the paths it names and the system's own words for an error (in
// parentheses), and each names what failed.
TEST_F(FailureWords, EveryReasonToldInSimplifiedChineseIsInChinese) {
  write("a.md", note_md("note01", "Shopping"));
  auto a = make();
  auto lock = bkl_core::single::VaultLock::acquire(vault);
  ASSERT_TRUE(lock && lock->held());
  a->vault.vault_lock = std::move(*lock);
  a->lang->set("zh-Hans");

  const fs::path missing = dir.path / "missing";
  const fs::path unlockable = dir.path / "unlockable";
  fs::create_directories(unlockable);
  std::ofstream(unlockable / ".brisklet") << "a file where the lock's folder goes";
  fs::create_directories(vault / "Work");
  std::ofstream(vault / "Plans") << "a file where the new list's folder goes";
  const fs::path gone = dir.path / "gone";

  auto transfer = [&](tv::Kind kind, const fs::path& chosen) {
    auto queue = bkl_ui::ext::make_ext_queue();
    std::atomic<bool> busy{true};
    tv::Worker w;
    w.show_dialog = [&](const auto&) -> bkl_ui::dialog::DialogResult { return std::optional<std::string>(chosen.string()); };
    w.report_error = [](const std::string&) {};
    tv::run(kind, vault, *queue, busy, w);
    for (const auto& e : queue->drain()) dispatch::apply_ext(*a, e);
  };

  struct Case {
    std::string what;
    std::function<void()> act;
    std::string names;  // the words that say what failed
    std::vector<std::string> not_ours;
  };
  const std::string no_such = "No such file or directory (os error 2)";
  const std::vector<Case> cases{
      {"a notes folder that is not there", [&] { vault_switch::switch_vault_and_persist(*a, missing); },
       "无法打开该文件夹", {missing.string(), no_such}},
      {"a notes folder inside the current one",
       [&] { vault_switch::switch_vault_and_persist(*a, vault / "Work"); }, "位于当前笔记文件夹之内",
       {(vault / "Work").string()}},
      {"a notes folder around the current one", [&] { vault_switch::switch_vault_and_persist(*a, dir.path); },
       "包含当前笔记文件夹", {dir.path.string()}},
      {"a notes folder that cannot be locked", [&] { vault_switch::switch_vault_and_persist(*a, unlockable); },
       "锁定笔记文件夹失败", {unlockable.string(), "Not a directory (os error 20)", "File exists (os error 17)"}},
      {"a new list that cannot be made", [&] { dispatch::apply_cmd(*a, bkl_ui::state::UiCmd::CreateBoard{"Plans"}); },
       "无法创建列表", {"File exists (os error 17)"}},
      {"an export to a folder that is not there", [&] { transfer(tv::Kind::Export, gone / "notes.zip"); }, "导出到",
       {(gone / "notes.zip").string(), "No such file or directory"}},
      {"an import from a folder that is not there", [&] { transfer(tv::Kind::Import, gone); }, "导入",
       {gone.string(), "No such file or directory"}},
      {"a migration file that is not there", [&] { transfer(tv::Kind::Migrate, gone / "notes.txt"); }, "读取",
       {(gone / "notes.txt").string(), "No such file or directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    a->handles.toast->set(std::nullopt);
    c.act();
    const std::string shown = toast(*a);
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.find(c.names), std::string::npos) << shown;
    EXPECT_EQ(latin_words(shown, c.not_ours), "") << shown;
  }
}

}  // namespace
}  // namespace bkl_app
