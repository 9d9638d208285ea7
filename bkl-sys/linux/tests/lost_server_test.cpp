// The X server going away while two threads read the pointer: the program's handler for a lost
// connection lets the main thread write the notes while any other thread that met the loss waits.
// So no thread may, while it waits there, hold what the main thread needs to meet the loss in
// turn. This runs on an X server of its own, stopped and then killed under the readers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bkl_sys_linux/x11_platform.hpp"
#include "bkl_test/xvfb.hpp"

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

std::mutex MET_MUTEX;
std::vector<std::thread::id> MET;

// Xlib ends the process once its handler returns: each thread that meets the loss is noted and
// then waits for good, as the program's other threads wait for the main thread.
int note_loss_and_wait(Display*) {
  {
    std::lock_guard lock(MET_MUTEX);
    MET.push_back(std::this_thread::get_id());
  }
  for (;;) ::pause();
}

// Waits for `pred` to hold; false when it still does not after `limit` (a guard against a hang).
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool met_loss(std::thread::id id) {
  std::lock_guard lock(MET_MUTEX);
  return std::find(MET.begin(), MET.end(), id) != MET.end();
}

// One thread keeps reading the pointer (as the pointer watch's does), and is inside a read when
// the server stops answering; a second thread (the main thread's sampler) then reads it too. When
// the server dies, the second thread meets the loss on a connection of its own, not behind the
// first, which met it first and waits.
TEST(LostServer, AThreadWaitingInsideAPointerReadLeavesTheOthersTheirOwn) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  pid_t xvfb = -1;
  const std::string display = bkl_test::start_xvfb(xvfb, "640x480x24");
  ASSERT_FALSE(display.empty()) << "Xvfb did not say its display";
  XSetIOErrorHandler(note_loss_and_wait);
  // Left open at the end: its connections are gone, and closing them would meet the loss again.
  auto opened = bkl_sys::linux_x11::X11Platform::open({.display_name = display});
  ASSERT_TRUE(opened) << opened.error().text;
  auto* sys = opened->release();

  // Each reader has read the pointer before: its connection is open, as the program's are.
  std::atomic<long> entered{0}, left{0};
  std::thread busy([&] {
    for (;;) {
      ++entered;
      (void)sys->mouse_location();
      ++left;
    }
  });
  const std::thread::id busy_id = busy.get_id();
  busy.detach();
  std::atomic<bool> go{false}, second_ready{false}, second_read_done{false};
  std::thread second([&] {
    (void)sys->mouse_location();
    second_ready = true;
    while (!go.load()) std::this_thread::sleep_for(1ms);
    (void)sys->mouse_location();
    second_read_done = true;
  });
  const std::thread::id second_id = second.get_id();
  second.detach();
  ASSERT_TRUE(eventually([&] { return left.load() > 10 && second_ready.load(); }, 20s));
  ASSERT_EQ(::kill(xvfb, SIGSTOP), 0);
  // The busy reader is inside a read that cannot end while the server is stopped.
  ASSERT_TRUE(eventually([&] { return entered.load() > left.load(); }, 20s));
  go = true;
  ::kill(xvfb, SIGKILL);
  ::waitpid(xvfb, nullptr, 0);
  EXPECT_TRUE(eventually([&] { return met_loss(busy_id); }, 20s));
  EXPECT_TRUE(eventually([&] { return met_loss(second_id); }, 20s))
      << "the second reader never reached its own connection: it waits behind the first";
  EXPECT_FALSE(second_read_done.load());
}

}  // namespace
