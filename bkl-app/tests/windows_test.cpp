// Which stickers stay on top and how they are registered; the test hook's requests.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/testhook/test_control.hpp"
#include "bkl_app/stickers/windows.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using testing::AppTest;

// Runs sticker_topmost over all eight flag combinations: paused always gives false, otherwise
// pinned or fresh gives true, so (false, false, true) is on top and (true, true, true) is not.
TEST(OnTop, PausedNeverOtherwisePinnedFreshOrEphemeral) {
  for (bool paused : {false, true}) {
    for (bool pinned : {false, true}) {
      for (bool fresh : {false, true}) {
        EXPECT_EQ(windows::sticker_topmost(paused, pinned, fresh), !paused && (pinned || fresh))
            << paused << pinned << fresh;
      }
    }
  }
}

TEST_F(AppTest, StickersAreRegisteredInOrderWithTheirLevelAndVisibility) {
  write("a.md", note_md("aaa", "A"));
  // Only b.md sets pinned: true in its front matter; a.md comes from note_md and is expected at
  // Normal level below.
  write("b.md", "---\nid: bbb\npinned: true\n---\nB\n");
  auto a = make();
  app::float_note(*a, "aaa", true);
  app::float_note(*a, "bbb", true);
  bkl_ui::state::EphemeralNote e;
  e.note.id = "eph";
  // The ephemeral note is put in the ephemerals map before it is floated, with false as the third
  // argument, unlike the two file notes.
  a->stickers.ephemerals->with([&](auto& m) { m.emplace("eph", e); });
  app::float_note(*a, "eph", false);

  auto opts = windows::sticker_options(*a);
  // Options come back in the order the notes were floated, with titles formed as bkl-sticky- plus
  // the id.
  ASSERT_EQ(opts.size(), 3u);
  EXPECT_EQ(opts[0].title, "bkl-sticky-aaa");
  EXPECT_EQ(opts[0].window_level, bkl_gui::WindowLevel::Normal);
  EXPECT_EQ(opts[1].window_level, bkl_gui::WindowLevel::AlwaysOnTop);  // pinned
  EXPECT_EQ(opts[2].window_level, bkl_gui::WindowLevel::AlwaysOnTop);  // ephemeral
  EXPECT_EQ(opts[0].position, std::optional<bkl_gui::Pos2>(bkl_gui::Pos2{60, 60}));

  // Pausing pins drops the pinned and the ephemeral sticker to Normal too, as the first test
  // requires.
  a->stickers.pause_pins->store(true);
  for (const auto& o : windows::sticker_options(*a)) EXPECT_EQ(o.window_level, bkl_gui::WindowLevel::Normal);

  // Hiding is checked through visible alone, which is set to false on every option.
  a->stickers.stickers_hidden = true;
  for (const auto& o : windows::sticker_options(*a)) EXPECT_EQ(o.visible, std::optional<bool>(false));
}

// A screenshot is answered on the hook's thread while no frame runs: taking and writing it never
// holds the program's frames back, and nothing of it waits for a frame.
TEST(TestHook, AScreenshotNeedsNoFrame) {
  int fds[2];
  // fds[0] is the client side; fds[1] goes to serve_client on its own thread.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto inbox = std::make_shared<test_control::Inbox>();
  std::thread hook([&] { test_control::serve_client(fds[1], inbox); });
  const std::string png = (std::filesystem::temp_directory_path() / "bkl-hook-shot.png").string();
  // Two requests in one write: a shot with title "-" and a path, then a bare shot that must get
  // the usage error.
  const std::string req = "shot - " + png + "\nshot\n";
  ASSERT_EQ(::write(fds[0], req.data(), req.size()), ssize_t(req.size()));
  std::string replies;
  pollfd pfd{fds[0], POLLIN, 0};
  // Reads until two reply lines have arrived, the peer closes, or poll finds nothing for 30 s.
  while (std::count(replies.begin(), replies.end(), '\n') < 2 && ::poll(&pfd, 1, 30'000) == 1) {
    char buf[256];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    replies.append(buf, size_t(n));
  }
  // With a display the screen is written; without one the reply says so.
  EXPECT_TRUE(replies.starts_with("ok " + png + "\n") || replies.starts_with("err no display\n")) << replies;
  EXPECT_TRUE(replies.ends_with("\nerr usage: shot <title> <png>\n")) << replies;
  {
    std::lock_guard lock(inbox->mu);
    // Neither request was queued for the frame loop, so the inbox stays empty.
    EXPECT_TRUE(inbox->requests.empty());
  }
  ::close(fds[0]);
  hook.join();
  ::close(fds[1]);
  std::filesystem::remove(png);
}

TEST_F(AppTest, TestHookRequests) {
  write("a.md", note_md("aaa", "A"));
  auto a = make();
  EXPECT_EQ(test_control::handle_line("ext HideStickers", *a, nullptr), "ok");
  // The rest of the line is the board name, space included.
  EXPECT_EQ(test_control::handle_line("ext SetCurrentBoard Two words", *a, nullptr), "ok");
  auto events = a->ext->drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].is<bkl_ui::ext::ExtEvent::HideStickers>());
  EXPECT_EQ(events[1].get_if<bkl_ui::ext::ExtEvent::SetCurrentBoard>()->name, "Two words");

  EXPECT_EQ(test_control::handle_line("cmd SetPos aaa 10 20", *a, nullptr), "ok");
  // The vault path likewise keeps its space.
  EXPECT_EQ(test_control::handle_line("cmd SwitchVault /tmp/my notes", *a, nullptr), "ok");
  auto cmds = bkl_ui::state::drain_cmds(*a->cmds);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], (bkl_ui::state::UiCmd{bkl_ui::state::UiCmd::SetPos{"aaa", 10, 20}}));
  EXPECT_EQ(cmds[1], (bkl_ui::state::UiCmd{bkl_ui::state::UiCmd::SwitchVault{"/tmp/my notes"}}));

  EXPECT_EQ(test_control::handle_line("ext Explode", *a, nullptr), "err unknown event Explode");
  // A known command with too few arguments gets the same reply as an unknown name.
  EXPECT_EQ(test_control::handle_line("cmd SetPos aaa", *a, nullptr), "err unknown command SetPos");
  EXPECT_EQ(test_control::handle_line("cmd SwitchVault", *a, nullptr), "err unknown command SwitchVault");
  EXPECT_EQ(test_control::handle_line("rm -rf", *a, nullptr), "err unknown request rm");

  std::string dump = test_control::handle_line("dump", *a, nullptr);
  ASSERT_TRUE(dump.starts_with("ok "));
  // The reply is "ok " followed by JSON; substr(3) drops that prefix.
  auto j = nlohmann::json::parse(dump.substr(3));
  EXPECT_EQ(j["notes"].size(), 1u);
  EXPECT_EQ(j["notes"][0]["title"], "A");
  EXPECT_EQ(j["update_state"], "idle");
  EXPECT_TRUE(j["toast"].is_null());
}

}  // namespace
}  // namespace bkl_app
