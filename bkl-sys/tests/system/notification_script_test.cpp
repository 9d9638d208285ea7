/*
 * Checks that parse_notification_script accepts only a display notification with a quoted body and
 * a quoted title, undoing just the backslash and quote escapes (a line feed may stand in the text
 * as it is), and refuses every other script, including one with a trailing command, an unknown
 * escape or a missing or unclosed literal.
 */
#include "bkl_sys/system/notification_script.hpp"

#include <gtest/gtest.h>

namespace {

using bkl_sys::system::NotificationText;
using bkl_sys::system::parse_notification_script;

TEST(NotificationScript, ReadsBothLiteralsAndRejectsEveryOtherForm) {
  struct Case {
    std::string script;
    // Empty where the parser must refuse the script.
    std::optional<NotificationText> text;
  };
  const Case cases[] = {
      {R"(display notification "b" with title "t")", NotificationText{"t", "b"}},
      {R"(display notification "C:\\new \"x\" <i>" with title "")", NotificationText{"", "C:\\new \"x\" <i>"}},
      {"display notification \"a\nb\" with title \"\\\\\"", NotificationText{"\\", "a\nb"}},
      {R"(display notification "" with title "t" & (do shell script "id"))", std::nullopt},
      {R"(do shell script "id")", std::nullopt},
      {R"(display notification "a\nb" with title "t")", std::nullopt},  // not an escape of ours
      {R"(display notification "a" with title "t)", std::nullopt},
      {R"(display notification "a\" with title "t")", std::nullopt},
      {R"(display notification "a")", std::nullopt},
      {"", std::nullopt},
  };
  // Each script is streamed into the failure message, so a mismatch names its input.
  for (const auto& c : cases) EXPECT_EQ(parse_notification_script(c.script), c.text) << c.script;
}

}  // namespace
