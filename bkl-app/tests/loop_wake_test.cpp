// The main loop sleeps until there is work: every producer on another thread hands its news over
// through the main thread's inbox, which wakes the loop, and the root frame asks to run again at
// the earliest step due by time, not at a fixed tick.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include "bkl_app/frame.hpp"
#include "bkl_app/frame_due.hpp"
#include "bkl_app/stickers/layout_writer.hpp"
#include "bkl_app/tray/tray_setup.hpp"
#include "bkl_core/main_inbox.hpp"
#include "bkl_core/watch.hpp"
#include "bkl_sys_linux/url_listener.hpp"
#include "bkl_test/loop_wakes.hpp"
#include "bkl_ui/state/ext.hpp"
#include "bkl_ui/state/state_cmd.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;

class LoopWake : public AppTest {
 protected:
  // wakes() snapshots a count of loop wakes, and woken_after(seen) checks for a wake after that
  // snapshot.
  bkl_test::LoopWakes waker;
};

TEST_F(LoopWake, AFinishedNoteWriteWakesTheLoopAndTheNextFrameTakesIt) {
  write("a.md", note_md("aaa", "A"));
  auto a = make_threaded();
  // The first frame and wait_idle land any startup writes, so that later wakes belong to the edit
  // alone.
  frame::frame_steps(*a);
  a->vault.writes->wait_idle();
  frame::frame_steps(*a);
  a->vault.board->with([](auto& b) { (void)b.set_body("aaa", "typed while the loop sleeps"); });
  // The snapshot is taken after the edit and before the frame that hands its write over.
  const int seen = waker.wakes();
  // The frame hands the write over; the loop then sleeps until the writer says it landed.
  frame::frame_steps(*a);
  ASSERT_TRUE(waker.woken_after(seen));
  a->vault.writes->wait_idle();
  frame::frame_steps(*a);
  // An empty pending set shows that the second frame took the writer's outcome; the file check
  // shows that the text reached disk.
  EXPECT_TRUE(a->vault.pipeline->with([](app::Pipeline& p) { return p.pending.empty(); }));
  EXPECT_NE(bkl_test::read_file(vault / "a.md").find("typed while the loop sleeps"), std::string::npos);
}

TEST_F(LoopWake, EveryOtherProducerWakesTheLoopWhenItHandsSomethingOver) {
  // Each hands the main thread something from a thread of its own (a command from any window).
  layout_writer::LayoutWriter layouts;
  // The watcher comes back as a pair. Its first part yields changes, and its second is the handle
  // stopped at the end.
  auto watched = bkl_core::watch::spawn_watcher(vault);
  ASSERT_TRUE(watched) << watched.error().text;
  auto urls = bkl_sys::linux_url::Listener::open(dir.path / "ipc" / "url.sock");
  ASSERT_TRUE(urls) << urls.error().text;
  (*urls)->wake_on_connect([] { bkl_core::main_inbox::hand_over(); });
  auto cmds = bkl_ui::state::make_cmd_queue();
  auto ext = bkl_ui::ext::make_ext_queue();
  // These are the real ports, so spawn starts a real worker whose end must wake the loop.
  const Ports real = linux_ports();
  const struct {
    const char* producer;
    std::function<void()> hand_over;
  } cases[] = {
      {"a layout save landed",
       [&] { layouts.submit({.version = layout_writer::VersionMark{vault, "1.2.3"}}); }},
      {"another program changed a note",
       [&] { std::ofstream(vault / "b.md") << note_md("bbb", "From another program"); }},
      {"a link sent by another program", [&] { ASSERT_TRUE(bkl_sys::linux_url::send(dir.path / "ipc" / "url.sock", "bkl://note/bbb")); }},
      {"a command pushed", [&] { cmds->push(bkl_ui::state::UiCmd::NewNote{}); }},
      {"a hotkey pressed, on the hotkeys' thread",
       [&] { std::thread([&] { ext->push(bkl_ui::ext::ExtEvent::NewNote{}); }).join(); }},
      {"a worker ended", [&] { ASSERT_TRUE(real.spawn("bkl-test-worker", [] {})); }},
  };
  // Each producer is checked on its own: snapshot, hand over, expect a wake, then take what was
  // handed over so that nothing carries into the next case.
  for (const auto& c : cases) {
    const int seen = waker.wakes();
    c.hand_over();
    EXPECT_TRUE(waker.woken_after(seen)) << c.producer;
    // The loop's pass takes what was handed over.
    (*urls)->pump([](std::string) {});
    layouts.wait_idle();
    (void)layouts.take_outcomes();
    (void)watched->first.try_recv_changes();
    (void)ext->drain();
  }
  // The watcher thread is stopped before the test's directories go away.
  watched->second.stop();
}

// The frame's next run: the earliest step due by time, soon while something is on its way,
// and never later than the safety net.
TEST_F(LoopWake, TheRootFrameRunsAgainAtItsEarliestDueStep) {
  auto a = make();
  a->check_updates = true;
  frame::frame_steps(*a);
  // The fake time is frozen here, and every due time below is measured from it.
  const Instant now = world.t;
  // Every timed step is put a full period away from now and all owed work is cleared. A case then
  // changes one thing, and with nothing set the answer is idle_cap.
  auto quiet = [&](app::App& x) {
    x.vault.remind_at = x.vault.health_at = x.vault.snapshot_at = now;
    x.timers.update_examined_at = now;
    x.vault.git_pending = false;
    x.timers.tray_owed = false;
    x.vault.pipeline->with([](app::Pipeline& p) { p.pending.clear(); });
  };
  using ms = std::chrono::milliseconds;
  const struct {
    const char* step;
    std::function<void(app::App&)> set;
    ms due;
  } cases[] = {
      {"nothing due", [](app::App&) {}, bkl_core::main_inbox::idle_cap()},
      {"a reminder poll", [&](app::App& x) { x.vault.remind_at = now - frame::REMIND_PERIOD + 3s; }, 3000ms},
      {"the vault health poll", [&](app::App& x) { x.vault.health_at = now - frame::HEALTH_PERIOD + 1200ms; }, 1200ms},
      {"the update schedule", [&](app::App& x) { x.timers.update_examined_at = now - frame::UPDATE_EXAMINE_PERIOD + 4s; }, 4000ms},
      {"the update schedule, checks off",
       [&](app::App& x) {
         x.check_updates = false;
         // With update checks off, the schedule due in 1 s is ignored and the loop waits the idle
         // cap.
         x.timers.update_examined_at = now - frame::UPDATE_EXAMINE_PERIOD + 1s;
       },
       bkl_core::main_inbox::idle_cap()},
      {"a history commit",
       [&](app::App& x) {
         x.vault.git_pending = true;
         x.vault.last_commit = world.local.as_clock()();
         // The commit is made 58 s old with a change pending, and the case expects 2000 ms.
         x.vault.last_commit->unix_secs -= 58;
       },
       2000ms},
      {"a lock held elsewhere, tried again",
       [&](app::App& x) {
         x.vault.lock_elsewhere = true;
         x.vault.lock_retry_at = now - frame::LOCK_RETRY_PERIOD + 700ms;
       },
       700ms},
      {"the status menu's owed refresh",
       [&](app::App& x) {
         x.timers.tray_owed = true;
         // The refresh is owed and was asked 1500 ms ago; the case expects 500 ms.
         x.timers.tray_at = now - 1500ms;
       },
       500ms},
      {"a poll never run", [](app::App& x) { x.vault.health_at.reset(); }, 0ms},
      {"a note to hand to the writer", [&](app::App& x) { x.vault.pipeline->with([&](app::Pipeline& p) { p.mark("n", now); }); }, frame::BUSY_FRAME},
      {"a new sticker asking for the keyboard", [](app::App& x) { x.stickers.type_into = "n"; }, frame::BUSY_FRAME},
      {"settings asking for the keyboard", [&](app::App& x) { x.windows.settings_focus_since = now - 1s; }, frame::BUSY_FRAME},
      {"settings done asking", [&](app::App& x) { x.windows.settings_focus_since = now - 2s; }, bkl_core::main_inbox::idle_cap()},
      {"a reminder poll before a busy frame",
       [&](app::App& x) {
         x.stickers.type_into = "n";
         // The reminder due in 100 ms is earlier than a busy frame, and the earliest due step
         // wins.
         x.vault.remind_at = now - frame::REMIND_PERIOD + 100ms;
       },
       100ms},
  };
  for (const auto& c : cases) {
    // A fresh app per case keeps one case's settings out of the next.
    auto x = make();
    x->check_updates = true;
    quiet(*x);
    c.set(*x);
    // The due instant minus now, cut to milliseconds, is compared with the case's wait.
    EXPECT_EQ(std::chrono::duration_cast<ms>(frame::next_frame_due(*x, now) - now), c.due) << c.step;
  }
}

}  // namespace
}  // namespace bkl_app
