/*
 * Parses the one accepted script by consuming its parts from the front of a string_view in order:
 * the fixed prefix, the body literal, the title separator, the title literal, and then nothing
 * more.
 */
#include "bkl_sys/system/notification_script.hpp"

namespace bkl_sys::system {

namespace {

// Consumes `prefix` from the front of `s`.
bool eat(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// Consumes one string literal from the front of `s`.
std::optional<std::string> literal(std::string_view& s) {
  if (!eat(s, "\"")) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      // A backslash must be followed by another backslash or a quote, so the literal "a\"b" yields
      // a"b, while \n or a backslash at the very end fails.
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return std::nullopt;
      c = s[++i];
    }
    out += c;
  }
  return std::nullopt;  // unterminated
}

}  // namespace

std::optional<NotificationText> parse_notification_script(std::string_view script) {
  NotificationText t;
  if (!eat(script, "display notification ")) return std::nullopt;
  auto body = literal(script);
  if (!body || !eat(script, " with title ")) return std::nullopt;
  auto title = literal(script);
  if (!title || !script.empty()) return std::nullopt;
  t.body = std::move(*body);
  t.title = std::move(*title);
  return t;
}

}  // namespace bkl_sys::system
