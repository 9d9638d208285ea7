#include "bkl_platform_mac/root_guard.hpp"

#include <fmt/core.h>

#include "bkl_core/diag_log.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_platform_mac::root_guard {

std::atomic<bool> INSTALLED{false};

bool reset_root_window(Sys& sys) {
  if (!sys.is_main_thread()) return false;
  bool any = false;
  for (WinId w : sys.app_windows()) {
    if (sys.title(w) != "bkl") continue;
    // Out first, then away: a window manager still holding the window would keep part of it on
    // the screen; one that has let it go moves it as asked.
    sys.order_out(w);
    sys.set_frame_origin(w, {-32000, -32000});
    any = true;
  }
  return any;
}

void install(Sys& sys, std::atomic<bool>& installed) {
  if (installed.exchange(true)) return;
  sys.on_screen_parameters_changed([&sys] {
    if (!sys.is_main_thread()) return;
    if (reset_root_window(sys)) {
      constexpr std::string_view LINE = "[root-guard] screen params changed, root window reset offscreen+orderOut";
      bkl_core::trace::err("{}\n", LINE);
      bkl_core::diag_log::diag_write("warn", LINE);
    }
  });
}

}  // namespace bkl_platform_mac::root_guard
