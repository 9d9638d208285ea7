#include <gtest/gtest.h>

#include "bkl_sys/text/attributed_string.hpp"
#include "bkl_sys/text/notification_center.hpp"
#include "bkl_sys/text/undo_manager.hpp"

using namespace bkl_sys;

namespace {

// A value whose changes register their own inverse, as a text view does.
struct Doc {
  UndoManager um;
  std::string text;
  void set(std::string v) {
    std::string old = text;
    text = std::move(v);
    um.register_action([this, old](UndoManager&) { set(old); });
  }
};

}  // namespace

TEST(UndoManager, NestedGroupsUndoAsOneAndRedoRestores) {
  Doc d;
  d.um.begin_group();
  d.set("a");
  d.um.begin_group();
  d.set("ab");
  d.um.end_group();
  d.set("abc");
  d.um.end_group();
  EXPECT_EQ(d.um.undo_depth(), 1u);
  d.um.undo();
  EXPECT_EQ(d.text, "");
  EXPECT_TRUE(d.um.can_redo());
  d.um.redo();
  EXPECT_EQ(d.text, "abc");
  EXPECT_TRUE(d.um.can_undo());
  EXPECT_FALSE(d.um.can_redo());
}

TEST(UndoManager, GroupsByEventAndNewChangesClearRedo) {
  Doc d;
  d.set("a");
  d.set("ab");
  d.um.end_event();
  d.set("abc");
  d.um.end_event();
  d.um.undo();
  EXPECT_EQ(d.text, "ab");
  d.um.undo();
  EXPECT_EQ(d.text, "");
  d.set("x");  // a fresh change: the redo history is gone
  d.um.end_event();
  EXPECT_FALSE(d.um.can_redo());
  // Undo closes an implicit group still open for the current event.
  d.set("xy");
  d.um.undo();
  EXPECT_EQ(d.text, "x");
}

TEST(UndoManager, DisabledRegistrationRecordsNothing) {
  Doc d;
  d.um.disable_registration();
  d.um.disable_registration();
  d.set("a");
  d.um.enable_registration();
  d.set("b");
  d.um.enable_registration();
  d.um.end_event();
  EXPECT_FALSE(d.um.can_undo());
  d.set("c");
  d.um.end_event();
  d.um.undo();
  EXPECT_EQ(d.text, "b");
}

TEST(UndoManager, FailingActionDropsItsGroupAndKeepsStacksConsistent) {
  Doc d;
  d.set("a");
  d.um.end_event();
  d.um.register_action([](UndoManager&) { throw KitException("NSRangeException", "boom"); });
  d.set("ab");
  d.um.end_event();
  ASSERT_EQ(d.um.undo_depth(), 2u);
  EXPECT_THROW(d.um.undo(), KitException);
  // The failed group is gone (its "ab" -> "a" half ran, the rest did not), nothing half-built
  // reached the redo stack, and the flags are reset.
  EXPECT_EQ(d.um.undo_depth(), 1u);
  EXPECT_FALSE(d.um.can_redo());
  EXPECT_FALSE(d.um.is_undoing());
  EXPECT_EQ(d.um.grouping_level(), 0);
  d.um.undo();
  EXPECT_EQ(d.text, "");
  EXPECT_TRUE(d.um.can_redo());
}

TEST(UndoManager, MisuseThrowsAndRemoveAllResets) {
  UndoManager um;
  EXPECT_THROW(um.end_group(), KitException);
  um.set_groups_by_event(false);
  EXPECT_THROW(um.register_action([](UndoManager&) {}), KitException);
  um.begin_group();
  um.register_action([](UndoManager&) {});
  EXPECT_THROW(um.undo(), KitException);  // an explicit group is still open
  um.end_group();
  um.disable_registration();
  um.remove_all_actions();
  EXPECT_FALSE(um.can_undo());
  EXPECT_TRUE(um.registration_enabled());
}

TEST(NotificationCenter, ObserversByNameAndObjectAndQueuedPosting) {
  NotificationCenter nc;
  int a = 0;
  int b = 0;
  std::vector<std::string> order;
  int sender = 0;
  nc.add_observer("N", nullptr, [&](const Notification&) { ++a; order.push_back("first"); });
  nc.add_observer("N", &sender, [&](const Notification&) { ++b; order.push_back("second"); });
  uint64_t all = nc.add_observer("", nullptr, [&](const Notification&) { order.push_back("any"); });
  nc.post({"N", &sender, {}});
  nc.post({"N", nullptr, {}});
  nc.post({"Other", nullptr, {}});
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "any", "first", "any", "any"}));
  nc.remove_observer(all);
  nc.post_queued({"N", nullptr, {}});
  EXPECT_EQ(a, 2);  // not before the loop drains it
  EXPECT_EQ(nc.drain_queued(), 1u);
  EXPECT_EQ(a, 3);
}
