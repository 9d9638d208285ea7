#pragma once
// What the X clipboard reader decides without a display: which of an owner's targets answers a
// wanted type, which entries of a file list are local files, and how an incremental transfer is
// put together under a size cap. Pure functions, tested without a server.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkl_gui::native {

inline constexpr std::string_view MIME_URI_LIST = "text/uri-list";
inline constexpr std::string_view MIME_TEXT = "text/plain;charset=utf-8";

// The targets that carry a wanted type, best first: the type itself, then the names other
// programs use for it (a file manager's copied-files list for a uri-list, image/jpg for JPEG,
// the X names of text for text).
std::vector<std::string_view> targets_for(std::string_view mime);

// The first of the wanted type's targets that the owner offers.
std::optional<std::string> choose_target(std::string_view mime, const std::vector<std::string>& offered);

// The local files of a uri-list (or of a file manager's copied-files list, whose first line says
// copy or cut): only file URLs on this machine (no host, or localhost), decoded, absolute, with
// no NUL; every other entry is skipped as data. Lines may end in CRLF or LF.
std::vector<std::string> local_file_paths(std::string_view list);

// A file URL for a local path, every byte but unreserved ones and '/' percent-encoded, so that
// decoding it gives the path back byte for byte.
std::string file_url_of(std::string_view path);

// The uri-list of the local files in a list, one URL a line (CRLF), or nothing when it names none.
std::optional<std::string> local_uri_list(std::string_view list);

// An incremental transfer: chunks until an empty one. Past the cap it keeps cap + 1 bytes and
// stops taking more, so the caller's own size check still sees the data as too large while no
// more than that is ever held.
struct IncrAssembly {
  size_t cap{0};
  std::string bytes{};
  bool done{false};  // the empty chunk came
  bool over{false};  // more than cap bytes were offered

  // Takes one chunk; answers whether the transfer wants more.
  bool add(std::string_view chunk);
};

}  // namespace bkl_gui::native
