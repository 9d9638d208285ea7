// The receiver of URL events: one queue for the process, every text appended as received.
#include <gtest/gtest.h>

#include "bkl_platform_mac/appleevent.hpp"
#include "bkl_sys/system/url_events.hpp"

namespace bkl_platform_mac::appleevent {
namespace {

std::vector<std::string> take(UrlQueue& q) {
  std::lock_guard lock(q.mu);
  std::vector<std::string> out(q.urls.begin(), q.urls.end());
  q.urls.clear();
  return out;
}

TEST(UrlHandler, OneQueueForTheProcessFilledInOrderAndBounded) {
  bkl_sys::UrlEvents events;
  auto q = install_geturl_handler(events, true);
  ASSERT_TRUE(q);
  take(*q);
  // A second install hands back the same queue and takes no handler.
  bkl_sys::UrlEvents other;
  EXPECT_EQ(install_geturl_handler(other, true), q);
  EXPECT_EQ(queue(), q);
  EXPECT_TRUE(other.set_handler([](std::optional<std::string>) {}));

  events.deliver(std::string("bkl://note/a1"));
  events.deliver(std::nullopt);  // not a text: nothing
  events.deliver(std::string("https://example.com/x"));  // queued whatever its scheme
  handle_event(std::string("bkl://note/b2"));
  EXPECT_EQ(take(*q), (std::vector<std::string>{"bkl://note/a1", "https://example.com/x", "bkl://note/b2"}));

  for (size_t i = 0; i < QUEUE_LIMIT + 10; ++i) handle_event("bkl://note/" + std::to_string(i));
  auto all = take(*q);
  ASSERT_EQ(all.size(), QUEUE_LIMIT);
  EXPECT_EQ(all.front(), "bkl://note/0");
  EXPECT_EQ(all.back(), "bkl://note/" + std::to_string(QUEUE_LIMIT - 1));
}

}  // namespace
}  // namespace bkl_platform_mac::appleevent
