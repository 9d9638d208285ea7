// The reminder notification's text and the history commit thread's body.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "bkl_app/frame.hpp"
#include "bkl_app/vault/history_commit.hpp"
#include "bkl_app/reminders/notify_text.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

namespace fs = std::filesystem;
using bkl_core::datetime::LocalDateTime;
using testing::AppTest;

// In these cases the ↻ mark follows only the lowercase "daily" and "weekly". "monthly", a
// capitalised "Daily" and no repeat all give just the clock sign and the time.
TEST(DueNotifyBody, TimeAtItsOwnOffsetAndTheRepeatMarkInEachLanguage) {
  // 2026-03-14 10:00 UTC is 18:00 at +08:00.
  LocalDateTime due{1'773'482'400, 0, 8 * 3600};
  struct Case {
    const char* lang;
    std::optional<std::string> repeat;
    std::string want;
  };
  // Each case pairs a locale tag and a repeat value with the exact body expected. The time always
  // shows at the due value's own +08:00 offset.
  for (const auto& c : std::vector<Case>{
           {"en", "daily", "\u23F0 03-14 18:00 \u21BB Daily"},
           {"en", "weekly", "\u23F0 03-14 18:00 \u21BB Weekly"},
           {"en", "monthly", "\u23F0 03-14 18:00"},
           {"en", "Daily", "\u23F0 03-14 18:00"},
           {"en", std::nullopt, "\u23F0 03-14 18:00"},
           {"zh-Hans", "daily", "\u23F0 03-14 18:00 \u21BB 每天"},
           {"zh-Hans", "weekly", "\u23F0 03-14 18:00 \u21BB 每周"},
           {"zh-Hant", "weekly", "\u23F0 03-14 18:00 \u21BB 每週"},
       }) {
    auto i18n = bkl_ui::i18n::I18n::for_locale(c.lang);
    // A failing row prints its locale and its repeat, with "-" for none, so it can be told apart
    // from the others.
    EXPECT_EQ(notify_text::due_notify_body(due, c.repeat, i18n), c.want) << c.lang << " " << c.repeat.value_or("-");
  }
}

// The fake world's clock is an hour past this due time, so one frame step fires exactly one
// notification. Its title comes from the body line and its text from the due time and repeat.
TEST_F(AppTest, AFiredReminderIsAnnouncedWithItsTitleAndDueText) {
  write("a.md", "---\nid: aaa\ndue: 2026-12-13T09:00:00Z\nrepeat: weekly\n---\nStand-up\n");
  auto a = make();
  frame::frame_steps(*a);
  ASSERT_EQ(world.notified.size(), 1u);
  EXPECT_EQ(world.notified[0], (std::pair<std::string, std::string>{"Stand-up", "\u23F0 12-13 09:00 \u21BB Weekly"}));
}

// The busy flag starts true so each test proves run_commit resets it. The report callback records
// every line with its level, so tests can check both silence and the level of what was said.
class History : public ::testing::Test {
 protected:
  bkl_test::TempDir dir;
  std::vector<std::pair<std::string, std::string>> lines;
  SharedFlag busy = make_flag(true);
  history_commit::Report report = [this](std::string_view l, std::string_view lvl) { lines.emplace_back(l, lvl); };
  LocalDateTime at{1'797'156'000, 0, 0};
};

TEST_F(History, TheFirstCommitMakesTheRepositoryWithTheHiddenFolderIgnored) {
  fs::create_directories(dir.path / ".brisklet");
  std::ofstream(dir.path / "a.md") << "hello\n";
  history_commit::run_commit(dir.path, at, busy, report);
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(busy->load());
  EXPECT_TRUE(fs::is_directory(dir.path / ".git"));
  std::ifstream in(dir.path / ".gitignore");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find(".brisklet/"), std::string::npos);
}

// A plain file named .git makes the commit fail. The single error line carries the fixed prefix,
// and busy is still cleared.
TEST_F(History, AFailingCommitLogsAndClearsTheBusyFlag) {
  // A file where the vault's repository folder should be.
  std::ofstream(dir.path / ".git") << "not a repository";
  history_commit::run_commit(dir.path, at, busy, report);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].first.starts_with("bkl-app: git auto-commit failed (silent degrade, editing unaffected): "))
      << lines[0].first;
  EXPECT_EQ(lines[0].second, "error");
  EXPECT_FALSE(busy->load());
}

TEST_F(History, OnlyAnIndexLockOlderThanTenMinutesIsRemoved) {
  std::ofstream(dir.path / "a.md") << "x\n";
  history_commit::run_commit(dir.path, at, busy, report);
  auto lock = dir.path / ".git" / "index.lock";
  auto now = std::chrono::system_clock::now();
  // age rewrites the lock file and sets its access and modification times to now minus s. The
  // staleness check then reads exactly that age.
  auto age = [&](std::chrono::seconds s) {
    std::ofstream(lock) << "";
    auto t = std::chrono::system_clock::to_time_t(now - s);
    struct utimbuf times {t, t};
    ASSERT_EQ(::utime(lock.c_str(), &times), 0);
  };
  // 590 s is under the ten-minute limit of 600 s, so the lock is kept. 610 s is over it, so the
  // lock is removed and true is returned.
  age(std::chrono::seconds(590));
  EXPECT_FALSE(history_commit::remove_stale_index_lock(dir.path, now));
  EXPECT_TRUE(fs::exists(lock));
  age(std::chrono::seconds(610));
  EXPECT_TRUE(history_commit::remove_stale_index_lock(dir.path, now));
  EXPECT_FALSE(fs::exists(lock));

  // A stale lock no longer blocks the next commit.
  age(std::chrono::hours(1));
  std::ofstream(dir.path / "a.md") << "y\n";
  // Busy is set to true again so the second commit has to clear it once more.
  busy->store(true);
  history_commit::run_commit(dir.path, at, busy, report);
  // With the hour-old lock in place, the run says exactly one warn-level line and leaves no lock
  // behind.
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].second, "warn");
  EXPECT_FALSE(fs::exists(lock));
}

// What the history and the snapshots leave out is named once per path for the run, with the
// full path, whichever of them met it first.
TEST_F(History, LeftOutFilesAreNamedOncePerPath) {
  // told is shared between both calls. "secret.md" sits in both lists but gets only one line, so
  // four entries give three lines.
  history_commit::Told told = make_shared_cell<std::set<std::string>>();
  history_commit::name_left_out({"secret.md", "lost+found/"}, dir.path, told, report, "history commit went on");
  history_commit::name_left_out({"secret.md", "new.md"}, dir.path, told, report, "daily snapshot went on");
  ASSERT_EQ(lines.size(), 3u);
  // Each line holds the caller's phrase, the full path under the vault and "(cannot read it)", at
  // level error.
  EXPECT_EQ(lines[0].first,
            "bkl-app: history commit went on without \"" + (dir.path / "secret.md").string() + "\" (cannot read it)");
  EXPECT_EQ(lines[0].second, "error");
  EXPECT_NE(lines[1].first.find("lost+found/"), std::string::npos);
  EXPECT_NE(lines[2].first.find("daily snapshot went on without \"" + (dir.path / "new.md").string()), std::string::npos);
}

}  // namespace
}  // namespace bkl_app
