#pragma once
// The one script form the notification tool accepts here:
//     display notification "<body>" with title "<title>"
// with both texts as string literals in which only \\ and \" are escapes. The Linux helper reads
// it back into the two texts, so nothing is ever run by a script interpreter or a shell.
#include <optional>
#include <string>
#include <string_view>

namespace bkl_sys::system {

struct NotificationText {
  std::string title{};
  std::string body{};
  bool operator==(const NotificationText&) const = default;
};

// None for any other text, including a literal with another backslash escape.
std::optional<NotificationText> parse_notification_script(std::string_view script);

}  // namespace bkl_sys::system
