// The session's self-test diagnostics and the key probe's script.
#include <cstdio>

#include <fmt/core.h>

#include "bkl_platform_mac/ntv/session/editor.hpp"

namespace bkl_platform_mac::ntv::session {

void EditorSession::log_selection(std::string_view tag) const {
  const bkl_sys::Range r = text_view->selected_range();
  fmt::print(stderr, "[ntv] sel {} {} loc={} len={}\n", tag, id, r.location, r.length);
}

}  // namespace bkl_platform_mac::ntv::session
