// The frame's steps with fake ports: writes, write errors and their back-off, background work on
// workers, reminders, timers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_test/temp_dir.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/frame.hpp"
#include "bkl_core/single.hpp"
#include "bkl_core/vault.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;

void run_workers(testing::World& w) {
  auto jobs = std::move(w.spawned);
  w.spawned.clear();
  for (auto& [name, body] : jobs) body();
}

TEST(Timers, NoneIsDueAndAStampHoldsForThePeriod) {
  std::optional<Instant> last;
  Instant t0{std::chrono::hours(1)};
  EXPECT_TRUE(frame::timer_due(last, t0, 30s));
  EXPECT_FALSE(frame::timer_due(last, t0 + 29s, 30s));
  EXPECT_TRUE(frame::timer_due(last, t0 + 30s, 30s));
  EXPECT_EQ(last, t0 + 30s);
}

TEST_F(AppTest, AChangedNoteIsWrittenInTheSameFrameAndQueuesOneCommitPerMinute) {
  write("a.md", note_md("aaa", "A"));
  auto a = make();
  a->check_updates = false;  // only the history's worker is watched here
  frame::frame_steps(*a);
  run_workers(world);

  a->vault.board->with([](auto& b) { b.set_color("aaa", "mint"); });
  frame::frame_steps(*a);
  EXPECT_NE(bkl_test::read_file(vault / "a.md").find("color: mint"), std::string::npos) << bkl_test::read_file(vault / "a.md");
  EXPECT_EQ(world.spawned_names(), std::vector<std::string>{"bkl-git-commit"});
  EXPECT_TRUE(a->background.git_busy->load());

  // While it runs, and within 60 s of its start, no second commit starts.
  a->vault.board->with([](auto& b) { b.set_pinned("aaa", false); });
  world.advance(10s);
  frame::frame_steps(*a);
  EXPECT_EQ(world.spawned.size(), 1u);
  run_workers(world);
  EXPECT_FALSE(a->background.git_busy->load());
  EXPECT_TRUE(std::filesystem::exists(vault / ".git"));
  world.advance(30s);
  frame::frame_steps(*a);
  EXPECT_TRUE(world.spawned.empty());
  world.advance(21s);
  frame::frame_steps(*a);
  EXPECT_EQ(world.spawned_names(), std::vector<std::string>{"bkl-git-commit"});

  // With history off nothing is queued.
  run_workers(world);
  a->git_history = false;
  a->vault.board->with([](auto& b) { b.set_pinned("aaa", true); });
  world.advance(120s);
  frame::frame_steps(*a);
  EXPECT_TRUE(world.spawned.empty());
  EXPECT_FALSE(a->vault.git_pending);
}

TEST_F(AppTest, TheDailySnapshotRunsOnAWorkerOneAtATime) {
  write("a.md", note_md("aaa", "A"));
  auto a = make();
  a->git_history = false;
  a->check_updates = false;  // only the snapshot's worker is watched here
  frame::frame_steps(*a);
  ASSERT_EQ(world.spawned_names(), std::vector<std::string>{"bkl-snapshot"});
  EXPECT_FALSE(std::filesystem::exists(vault / ".brisklet" / "snapshots"));  // not on this thread
  // An hour later the first is still running: no second one.
  world.advance(3601s);
  frame::frame_steps(*a);
  EXPECT_EQ(world.spawned.size(), 1u);
  run_workers(world);
  EXPECT_FALSE(a->background.snapshot_busy->load());
  EXPECT_TRUE(world.said("bkl-app: daily snapshot written \""));
  world.advance(3601s);
  frame::frame_steps(*a);
  EXPECT_EQ(world.spawned_names(), std::vector<std::string>{"bkl-snapshot"});
}

TEST_F(AppTest, ASnapshotThatCannotStartClearsItsBusyFlag) {
  auto a = make();
  world.spawn_fails = true;
  frame::frame_steps(*a);
  EXPECT_FALSE(a->background.snapshot_busy->load());
}

TEST_F(AppTest, AOneNoteWriteErrorToastsWithoutLosingTheVaultAndBacksOff) {
  write("Work/a.md", note_md("aaa", "A"));
  auto a = make();
  frame::frame_steps(*a);
  // The list's folder is replaced by a file: this note cannot be written, the vault is fine.
  std::filesystem::remove_all(vault / "Work");
  std::ofstream(vault / "Work") << "x";
  world.lines.clear();
  a->vault.board->with([](auto& b) { b.set_color("aaa", "mint"); });
  frame::frame_steps(*a);
  EXPECT_EQ(world.count_said("bkl-app: persist failed (kept dirty for retry): aaa "), 1u);
  auto toast = a->handles.toast->get();
  ASSERT_TRUE(toast);
  EXPECT_TRUE(toast->first.starts_with("Save failed: ")) << toast->first;
  EXPECT_FALSE(a->vault.vault_health.lost);
  EXPECT_FALSE(a->handles.vault_lost->get());

  // Retried after 250 ms, 500 ms, 1 s ... not in every frame; the line at most once per 10 s.
  auto pending = [&] { return a->vault.pipeline->with([](auto& p) { return p.pending.size(); }); };
  std::vector<int> tried_at;
  for (int ms = 0; ms <= 4000; ms += 50) {
    size_t waits_before = a->vault.write_retry.waits.at("aaa").delay.count();
    frame::frame_steps(*a);
    if (size_t(a->vault.write_retry.waits.at("aaa").delay.count()) != waits_before) tried_at.push_back(ms);
    world.advance(50ms);
  }
  EXPECT_EQ(tried_at, (std::vector<int>{250, 750, 1750, 3750}));
  EXPECT_EQ(pending(), 1u);
  EXPECT_EQ(world.count_said("persist failed"), 1u);

  // Once the folder is back, the next try writes it.
  std::filesystem::remove(vault / "Work");
  std::filesystem::create_directories(vault / "Work");
  world.advance(10s);
  frame::frame_steps(*a);
  EXPECT_EQ(pending(), 0u);
  EXPECT_NE(bkl_test::read_file(vault / "Work" / "a.md").find("color: mint"), std::string::npos);
}

// The failed attempt itself stirs the watcher: the reload that follows must not put the file's
// older text back in place of the change, or the retry would write the old text over it.
TEST_F(AppTest, AChangeWhoseWriteFailedSurvivesAReloadAndIsWrittenByTheRetry) {
  write("a.md", note_md("aaa", "A"));
  auto a = make();
  frame::frame_steps(*a);
  // Folders at every name the write's temporary file could take next: the write fails, the
  // note's file stays. The names count up from the one asked for here.
  const std::string first = bkl_core::vault::atomic_tmp_path(vault / "a.md").filename().string();
  const std::string prefix = first.substr(0, first.rfind('-') + 1);
  const unsigned serial = unsigned(std::stoul(first.substr(prefix.size())));
  std::vector<std::filesystem::path> taken;
  for (unsigned n = serial + 1; n <= serial + 1000; ++n) {
    taken.push_back(vault / (prefix + std::to_string(n) + ".md.tmp"));
    std::filesystem::create_directories(taken.back());
  }
  a->vault.board->with([](auto& b) { b.set_color("aaa", "mint"); });
  frame::frame_steps(*a);
  ASSERT_EQ(world.count_said("persist failed (kept dirty for retry): aaa "), 1u);
  ASSERT_TRUE(a->vault.board->with([](auto& b) { return b.reload(); }));
  EXPECT_EQ(a->vault.board->with([](auto& b) { return b.get("aaa")->color; }), "mint");

  for (const auto& t : taken) std::filesystem::remove(t);
  world.advance(10s);
  frame::frame_steps(*a);
  EXPECT_NE(bkl_test::read_file(vault / "a.md").find("color: mint"), std::string::npos) << bkl_test::read_file(vault / "a.md");

  // Once written, the file is the truth again: another program's edit shows at the next reload.
  write("a.md", note_md("aaa", "A", "color: rose\n"));
  ASSERT_TRUE(a->vault.board->with([](auto& b) { return b.reload(); }));
  EXPECT_EQ(a->vault.board->with([](auto& b) { return b.get("aaa")->color; }), "rose");
}

TEST_F(AppTest, AMissingVaultRootMarksTheVaultLost) {
  write("a.md", note_md("aaa", "A"));
  auto a = make();
  frame::frame_steps(*a);
  std::filesystem::remove_all(vault);
  a->vault.board->with([](auto& b) { b.set_pinned("aaa", true); });
  frame::frame_steps(*a);
  EXPECT_TRUE(a->vault.vault_health.lost);
  EXPECT_TRUE(a->handles.vault_lost->get());
}

// While the vault is gone the layout cannot be saved, and the frame tries again four times a
// second: the failure is said once, and again at most every 10 s.
TEST_F(AppTest, ALayoutThatCannotBeSavedIsSaidOnceEveryTenSeconds) {
  write("a.md", note_md("aaa", "A"));
  auto a = make();
  frame::frame_steps(*a);
  std::filesystem::remove_all(vault);
  std::ofstream(vault) << "not a folder";
  world.lines.clear();
  a->stickers.layout_dirty = true;
  for (int ms = 0; ms < 30'000; ms += 250) {
    frame::frame_steps(*a);
    world.advance(250ms);
  }
  EXPECT_TRUE(a->stickers.layout_dirty);
  EXPECT_EQ(world.count_said("bkl-app: layout persist failed: "), 3u);
}

// The vault folder is replaced at its path (a restore, a sync tool): the lock is taken in the
// folder now there. When another holder has it first, this instance says so, shows the vault as
// lost and writes nothing there: the change stays in memory, pending.
TEST_F(AppTest, TheLockFollowsTheFolderAtTheVaultsPath) {
  namespace fs = std::filesystem;
  write("a.md", note_md("aaa", "A"));
  auto a = make();
  frame::frame_steps(*a);
  auto taken = bkl_core::single::VaultLock::acquire(vault);
  ASSERT_TRUE(taken && taken->held());
  a->vault.vault_lock = std::move(*taken);
  auto put_copy_in_place = [&](const std::string& name) {
    fs::copy(vault, vault.string() + "-" + name, fs::copy_options::recursive);
    fs::rename(vault, vault.string() + "-" + name + "-away");
    fs::rename(vault.string() + "-" + name, vault);
  };

  put_copy_in_place("restored");
  frame::step_vault_lock(a->vault, a->handles, a->ports, a->i18n());
  EXPECT_EQ(a->vault.vault_lock->guards(vault), std::optional<bool>(true));
  EXPECT_FALSE(bkl_core::single::VaultLock::acquire(vault)->held());
  EXPECT_EQ(world.count_said("this instance now holds the new one"), 1u);

  put_copy_in_place("taken");
  auto other = bkl_core::single::VaultLock::acquire(vault);
  ASSERT_TRUE(other && other->held());
  world.lines.clear();
  frame::step_vault_lock(a->vault, a->handles, a->ports, a->i18n());
  EXPECT_EQ(world.count_said("bkl-app: another instance now holds vault "), 1u);
  EXPECT_TRUE(a->handles.vault_lost->get());
  const std::string before = bkl_test::read_file(vault / "a.md");
  a->vault.board->with([](auto& b) { b.set_color("aaa", "mint"); });
  for (int k = 0; k < 4; ++k) {
    frame::frame_steps(*a);
    frame::settle_note_writes(a->vault);
    world.advance(31s);
  }
  frame::pipeline_flush(a->vault);
  EXPECT_EQ(bkl_test::read_file(vault / "a.md"), before);
  EXPECT_EQ(a->vault.pipeline->with([](auto& p) { return p.pending.size(); }), 1u);
  EXPECT_TRUE(a->handles.vault_lost->get());
  EXPECT_EQ(world.count_said("bkl-app: another instance now holds vault "), 1u);

  // Nor do the commands that delete or move files, or save the settings, write there; each says
  // why in the user's language (no save failed: nothing was tried), and what to do.
  using bkl_ui::state::UiCmd;
  const UiCmd refused[] = {UiCmd{UiCmd::DeleteNote{"aaa"}}, UiCmd{UiCmd::CreateBoard{"Work"}},
                           UiCmd{UiCmd::RenameBoard{"Work", "Home"}}, UiCmd{UiCmd::DeleteBoard{"Work"}},
                           UiCmd{UiCmd::SetTheme{"ink"}}};
  const bool had_settings = fs::exists(vault / ".brisklet" / "settings.json");
  const std::pair<const char*, const char*> told[] = {
      {"en", "Not done: another Brisklet holds this notes folder. Quit it, or choose another notes folder in Settings."},
      {"zh-Hans", "未完成：另一个 Brisklet 正在占用此笔记文件夹。请退出它，或在设置中选择其他笔记文件夹。"}};
  for (const auto& [lang, line] : told) {
    a->lang->set(lang);
    for (const auto& cmd : refused) {
      a->handles.toast->set(std::nullopt);
      dispatch::apply_cmd(*a, cmd);
      auto toast = a->handles.toast->get();
      ASSERT_TRUE(toast) << lang << " " << cmd.value.index();
      EXPECT_EQ(toast->first, line) << lang << " " << cmd.value.index();
    }
  }
  a->lang->set("en");
  // A capture and a new note are taken like typing is: on the board, waiting with the rest.
  for (const auto& cmd : {UiCmd{UiCmd::QuickAdd{"Buy milk"}}, UiCmd{UiCmd::NewNote{}}}) {
    a->handles.toast->set(std::nullopt);
    dispatch::apply_cmd(*a, cmd);
    EXPECT_FALSE(a->handles.toast->get()) << a->handles.toast->get()->first;
  }
  EXPECT_EQ(a->vault.board->with([](auto& b) { return b.notes_by_id.size(); }), 3u);
  for (int k = 0; k < 2; ++k) {
    frame::frame_steps(*a);
    frame::settle_note_writes(a->vault);
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(vault)) names.push_back(e.path().filename().string());
  std::erase_if(names, [](const std::string& n) { return n.starts_with('.'); });
  EXPECT_EQ(names, std::vector<std::string>{"a.md"});
  EXPECT_EQ(fs::exists(vault / ".brisklet" / "settings.json"), had_settings);
  EXPECT_EQ(bkl_test::read_file(vault / "a.md"), before);

  // The other holder lets go: within a few seconds this instance holds the vault again and writes
  // the change that waited.
  *other = bkl_core::single::VaultLock();
  for (int k = 0; k < 8 && a->vault.lock_elsewhere; ++k) {
    world.advance(1s);
    frame::frame_steps(*a);
  }
  EXPECT_FALSE(a->vault.lock_elsewhere);
  EXPECT_EQ(world.count_said("this one holds it again"), 1u);
  for (int k = 0; k < 4; ++k) {
    frame::frame_steps(*a);
    frame::settle_note_writes(a->vault);
    world.advance(1s);
  }
  EXPECT_NE(bkl_test::read_file(vault / "a.md").find("mint"), std::string::npos);
  std::string all;
  for (const auto& e : fs::directory_iterator(vault)) {
    if (e.is_regular_file()) all += bkl_test::read_file(e.path());
  }
  EXPECT_NE(all.find("Buy milk"), std::string::npos) << "the capture was not written once the lock was free";
  EXPECT_FALSE(a->handles.vault_lost->get());
  EXPECT_FALSE(bkl_core::single::VaultLock::acquire(vault)->held());
}

TEST(WriteErrors, Classification) {
  testing::TempDir dir;
  struct Case {
    int code;
    bool root_there;
    WriteFailure want;
  };
  const Case cases[] = {
      {EIO, true, WriteFailure::VaultLost},        {ENOTCONN, true, WriteFailure::VaultLost},
      {ENODEV, true, WriteFailure::VaultLost},     {ENOSPC, true, WriteFailure::NoteFailed},
      {ENAMETOOLONG, true, WriteFailure::NoteFailed}, {ENOTDIR, true, WriteFailure::NoteFailed},
      {ENOENT, false, WriteFailure::VaultLost},
  };
  for (const auto& c : cases) {
    auto root = c.root_there ? dir.path : dir.path / "missing";
    EXPECT_EQ(classify_write_error(bkl_core::Error::io(c.code), root), c.want) << c.code;
  }
}

TEST_F(AppTest, RemindersFireThroughTheNotifierAndARepeatMovesOn) {
  // Due one hour before the fake now, repeating daily.
  write("a.md", "---\nid: aaa\ndue: 2026-12-13T09:00:00Z\nrepeat: daily\n---\nStand-up\n");
  write("b.md", "---\nid: bbb\ndue: 2026-12-13T09:30:00Z\n---\nCall Lin\n");
  auto a = make();
  frame::frame_steps(*a);
  ASSERT_EQ(world.notified.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(vault / ".brisklet" / "reminders.json"));
  // The repeating one moved to tomorrow and was written in the same frame.
  EXPECT_NE(bkl_test::read_file(vault / "a.md").find("due: 2026-12-14T09:00:00"), std::string::npos) << bkl_test::read_file(vault / "a.md");
  // Not announced twice.
  world.advance(31s);
  frame::frame_steps(*a);
  EXPECT_EQ(world.notified.size(), 2u);
}

// A note without a title is listed on the board by the first words of its text; its reminder's
// notification names it the same way, not "Untitled".
TEST_F(AppTest, AReminderOfAnUntitledNoteNamesItAsTheBoardDoes) {
  write("c.md", "---\nid: ccc\ndue: 2026-12-13T09:45:00Z\n---\n\n- project idea\n");
  auto a = make();
  frame::frame_steps(*a);
  ASSERT_EQ(world.notified.size(), 1u);
  EXPECT_EQ(world.notified[0].first, "project idea");
}

// The reminder-toast test hook keeps a reminder toast, due in an hour, on every open sticker: a
// live toast stays as it is and one that has run out is put in anew.
TEST_F(AppTest, TheDueToastHookKeepsAToastOnEveryOpenSticker) {
  write("a.md", note_md("aaa", "A"));
  write("b.md", note_md("bbb", "B"));
  auto a = make();
  app::place_new_frame(*a, "aaa");
  app::place_new_frame(*a, "bbb");
  auto toasts = [&] { return a->stickers.handles.due_toasts->get(); };
  frame::frame_steps(*a);
  EXPECT_TRUE(toasts().empty()) << "off without the hook";

  a->due_toast_probe = true;
  frame::frame_steps(*a);
  ASSERT_EQ(toasts().size(), 2u);
  const auto first = toasts().at("aaa");
  EXPECT_EQ(first.shown_at, world.t);
  EXPECT_FALSE(first.prev);
  ASSERT_TRUE(first.due);
  EXPECT_EQ(first.due->unix_secs, 1'797'156'000 + 3600);
  world.advance(4s);
  frame::step_due_toast_probe(a->stickers, a->ports);
  EXPECT_EQ(toasts().at("aaa"), first);
  world.advance(1s);
  frame::step_due_toast_probe(a->stickers, a->ports);
  EXPECT_EQ(toasts().at("aaa").shown_at, world.t);
  EXPECT_EQ(toasts().at("bbb").shown_at, world.t);
}

}  // namespace
}  // namespace bkl_app
