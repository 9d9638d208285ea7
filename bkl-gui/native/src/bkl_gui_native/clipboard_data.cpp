/*
 * Converts clipboard data between forms. It maps a MIME type to the X selection target names to
 * ask for, in order of preference, and picks the first one the owner offers. It parses a
 * text/uri-list down to local absolute paths and writes them back as percent-encoded file URLs. It
 * collects data that arrives in chunks, up to a cap. local_uri_list runs local_file_paths and then
 * file_url_of, so only entries naming files on this machine survive, re-encoded in one form.
 */
#include "clipboard_data.hpp"

#include <algorithm>

namespace bkl_gui::native {

namespace {

// Gives -1 for any character that is not a hex digit, which is how decode detects a broken escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only s is folded to lower case, so the prefix must be given in lower case.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Percent-decoding that refuses a broken escape instead of guessing.
std::optional<std::string> decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Two characters must follow the '%': "a%4" ends too early and the whole string is refused.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_value(s[i + 1]);
    const int lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For example "%41" gives 4*16+1 = 65, 'A'. A decoded "%2F" becomes a '/' that is part of the
    // path.
    out.push_back(char(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// The path of one file URL when it names a file on this machine.
std::optional<std::string> local_path(std::string_view url) {
  if (!starts_with_nocase(url, "file:")) return std::nullopt;
  std::string_view rest = url.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // The exact length 9 accepts "LocalHost" but refuses "localhost.lan".
    const bool here = host.empty() || (host.size() == 9 && starts_with_nocase(host, "localhost"));
    if (!here) return std::nullopt;
    rest.remove_prefix(slash);
  }
  // A query or fragment has no place in a file name.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto path = decode(rest);
  // After decoding, the path must still be absolute and must hold no NUL byte, which "%00" would
  // produce.
  if (!path || !path->starts_with('/') || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

std::vector<std::string_view> targets_for(std::string_view mime) {
  // choose_target returns the first name in these lists that the owner offers, so the list order
  // sets the preference, not the owner's order.
  if (mime == MIME_URI_LIST) return {MIME_URI_LIST, "x-special/gnome-copied-files"};
  if (mime == "image/jpeg") return {"image/jpeg", "image/jpg", "image/pjpeg"};
  if (mime == MIME_TEXT) return {"UTF8_STRING", MIME_TEXT, "STRING", "TEXT", "text/plain", "COMPOUND_TEXT"};
  // A MIME type not listed matches only a target of its own exact name.
  return {mime};
}

std::optional<std::string> choose_target(std::string_view mime, const std::vector<std::string>& offered) {
  for (std::string_view t : targets_for(mime)) {
    if (std::find(offered.begin(), offered.end(), t) != offered.end()) return std::string(t);
  }
  return std::nullopt;
}

std::vector<std::string> local_file_paths(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < list.size()) {
    size_t nl = list.find('\n', start);
    // A last line with no trailing newline runs to the end of the list.
    if (nl == std::string_view::npos) nl = list.size();
    std::string_view line = list.substr(start, nl - start);
    start = nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // Lines starting with '#' are uri-list comments.
    if (line.empty() || line.starts_with('#')) continue;
    if (auto p = local_path(line)) out.push_back(std::move(*p));
  }
  return out;
}

std::string file_url_of(std::string_view path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> local_uri_list(std::string_view list) {
  std::string out;
  for (const std::string& p : local_file_paths(list)) out += file_url_of(p) + "\r\n";
  // Gives nullopt, not an empty list, when no entry named a local file.
  if (out.empty()) return std::nullopt;
  return out;
}

// Returns true only while more chunks are wanted. An empty chunk marks the end of the transfer.
bool IncrAssembly::add(std::string_view chunk) {
  if (done || over) return false;
  if (chunk.empty()) {
    done = true;
    return false;
  }
  // Holds at most cap+1 bytes, so over shows that the cap was passed. With cap 10 and 8 bytes
  // held, room is 3: a 2-byte chunk is appended whole (10 bytes), while a 3-byte chunk fills to 11
  // and sets over.
  const size_t room = cap + 1 - bytes.size();
  if (chunk.size() < room) {
    bytes.append(chunk);
    return true;
  }
  bytes.append(chunk.substr(0, room));
  over = true;
  return false;
}

}  // namespace bkl_gui::native
