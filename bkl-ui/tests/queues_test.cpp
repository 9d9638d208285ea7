#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bkl_test/loop_wakes.hpp"
#include "bkl_ui/state/ext.hpp"
#include "bkl_ui/state/state_cmd.hpp"

using bkl_ui::ext::ExtEvent;
using bkl_ui::ext::ExtQueue;
using bkl_ui::state::UiCmd;

TEST(CmdQueue, VariantsKeepTheirDeclaredOrder) {
  EXPECT_EQ(std::variant_size_v<UiCmd::Variant>, 39u);
  EXPECT_EQ(UiCmd(UiCmd::QuickAdd{"x"}).index(), 0u);
  EXPECT_EQ(UiCmd(UiCmd::SetPos{"a", 1, 2}).index(), 13u);
  EXPECT_EQ(UiCmd(UiCmd::OpenDmg{"/tmp/x.dmg"}).index(), 38u);
  EXPECT_EQ(std::variant_size_v<ExtEvent::Variant>, 22u);
  EXPECT_EQ(ExtEvent(ExtEvent::NewNote{}).index(), 0u);
  EXPECT_EQ(ExtEvent(ExtEvent::UpdateInstalled{}).index(), 19u);
  EXPECT_EQ(ExtEvent(ExtEvent::VaultPickFailed{}).index(), 21u);
}

// Two windows push in the same frame; the frame takes everything in push order, with the
// payloads intact, and the queue stays usable after an empty drain.
TEST(CmdQueue, DrainReturnsPushOrderAndEmptiesTheQueue) {
  auto q = bkl_ui::state::make_cmd_queue();
  auto board_window = q;
  auto sticker = q;
  board_window->push(UiCmd::CreateBoard{"Work"});
  sticker->push(UiCmd::SetPos{"n1", 10.5f, -3.0f});
  board_window->push(UiCmd::RenameBoard{"Work", "Job"});
  sticker->push(UiCmd::SetDue{"n1", std::nullopt});
  sticker->push(UiCmd::CloseSticker{"n1"});

  auto got = bkl_ui::state::drain_cmds(*q);
  std::vector<UiCmd> want{UiCmd::CreateBoard{"Work"}, UiCmd::SetPos{"n1", 10.5f, -3.0f},
                          UiCmd::RenameBoard{"Work", "Job"}, UiCmd::SetDue{"n1", std::nullopt},
                          UiCmd::CloseSticker{"n1"}};
  EXPECT_EQ(got, want);
  ASSERT_NE(got[2].get_if<UiCmd::RenameBoard>(), nullptr);
  EXPECT_EQ(got[2].get_if<UiCmd::RenameBoard>()->new_name, "Job");

  EXPECT_TRUE(bkl_ui::state::drain_cmds(*q).empty());
  EXPECT_TRUE(bkl_ui::state::drain_cmds(*q).empty());
  q->push(UiCmd::NewNote{});
  auto again = bkl_ui::state::drain_cmds(*q);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(again[0].is<UiCmd::NewNote>());
}

// Nothing is lost while no loop is open to wake: the events wait, in push order.
TEST(ExtQueue, EventsWaitInPushOrderUntilTheFrameTakesThem) {
  ExtQueue q;
  q.push(ExtEvent::ShowToday{});
  q.push(ExtEvent::ImportDone{3, 2, 1});
  auto got = q.drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].is<ExtEvent::ShowToday>());
  EXPECT_EQ(*got[1].get_if<ExtEvent::ImportDone>(), (ExtEvent::ImportDone{3, 2, 1}));
  EXPECT_TRUE(q.drain().empty());
}

// Producers on other threads wake the loop with each push; every event arrives and each
// producer's events keep their order.
TEST(ExtQueue, PushFromOtherThreadsWakesTheLoop) {
  auto q = bkl_ui::ext::make_ext_queue();
  bkl_test::LoopWakes loop;

  constexpr int PER_THREAD = 200;
  std::vector<std::thread> producers;
  for (int t = 0; t < 3; ++t) {
    producers.emplace_back([q, t] {
      for (int i = 0; i < PER_THREAD; ++i) q->push(ExtEvent::ImportDone{uint64_t(t), uint64_t(i), 0});
    });
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(loop.wakes(), 3 * PER_THREAD);

  auto got = q->drain();
  ASSERT_EQ(got.size(), size_t(3 * PER_THREAD));
  std::vector<uint64_t> next(3, 0);
  for (const auto& e : got) {
    const auto* d = e.get_if<ExtEvent::ImportDone>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->images, next[d->notes]++);
  }
}
