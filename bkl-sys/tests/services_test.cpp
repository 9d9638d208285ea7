// The services record: each composed program gets its own notification centre, pasteboard, image
// cache and application, wired together and shared with no other instance.
#include <gtest/gtest.h>

#include <string>

#include "bkl_sys/services.hpp"

using namespace bkl_sys;

TEST(Services, FreshInstancesShareNothing) {
  Services a;
  Services b;
  int a_seen = 0, b_seen = 0, process_seen = 0;
  const std::string name(APP_WILL_TERMINATE);
  uint64_t pa = Services::process().notifications.add_observer(name, nullptr, [&](const Notification&) { ++process_seen; });
  a.notifications.add_observer(name, nullptr, [&](const Notification&) { ++a_seen; });
  b.notifications.add_observer(name, nullptr, [&](const Notification&) { ++b_seen; });

  // The application posts to the centre of its own record.
  a.app.post_will_terminate();
  EXPECT_EQ(a_seen, 1);
  EXPECT_EQ(b_seen, 0);
  EXPECT_EQ(process_seen, 0);
  Services::process().notifications.remove_observer(pa);

  ASSERT_TRUE(a.pasteboard.set_string("only in a", PASTEBOARD_TYPE_STRING));
  EXPECT_EQ(b.pasteboard.string_for_type(PASTEBOARD_TYPE_STRING), std::nullopt);
  EXPECT_NE(Pasteboard::general().string_for_type(PASTEBOARD_TYPE_STRING), std::optional<std::string>("only in a"));

  EXPECT_NE(&a.images, &b.images);
  EXPECT_NE(&a.app, &Application::shared());
}

// The accessors the platform names all answer members of the one process record.
TEST(Services, ProcessAccessorsAnswerTheProcessRecord) {
  Services& p = Services::process();
  EXPECT_EQ(&NotificationCenter::default_center(), &p.notifications);
  EXPECT_EQ(&Pasteboard::general(), &p.pasteboard);
  EXPECT_EQ(&ImageCache::shared(), &p.images);
  EXPECT_EQ(&Application::shared(), &p.app);
  EXPECT_EQ(&Application::shared().notifications(), &p.notifications);
}
