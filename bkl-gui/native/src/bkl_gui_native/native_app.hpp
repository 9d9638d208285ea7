#pragma once
// The native run loop: SDL2 windows drawn on the CPU from one Dear ImGui context (beside the
// hidden root window "bkl"), input routed by window, repaints on demand.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/result.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_gui_native/font_faces.hpp"

namespace bkl_gui::native {

struct PassStats {
  int painted{0};        // windows painted in this pass
  double paint_ms{0};    // time spent painting them, putting them on screen included
  bool glyphs_waiting{false};  // some glyph waited for a later frame (rasterising budget)
};

struct RunOptions {
  // Asked before every pass; the loop ends when it returns false.
  std::function<bool()> keep_running{};
  std::function<void(const PassStats&)> after_pass{};
  // Called with the reason when a window's image cannot be used.
  std::function<void(const std::string&)> on_surface_error{};
  // Called with a window's X11 id just before the window is closed for good.
  std::function<void(unsigned long)> on_window_closing{};
  // Called with a window's X11 id and the server time of the press or key after which the window
  // holds the keyboard with nothing in it that takes keys: the keyboard goes back where it came
  // from. The time is 0 when the event carried none. Returns once the server has the keyboard
  // where it goes: the keys typed since, held until then, go on there. False where the window
  // keeps it all the same (one that takes its keys as a whole, a menu's arrows say, or one with no
  // other window to give it to).
  std::function<bool(unsigned long, unsigned long)> on_keyboard_unused{};
  // Whether the keyboard last given back has reached the window it went to, as far as the window
  // manager has said: one that grants a request our window made at the click after the give-back
  // would otherwise take the keyboard back under the keys held for it.
  std::function<bool()> keyboard_settled{};
  bool quit_on_close_request{true};
  // The faces to load; the caller picks them for the interface language (the Chinese face
  // differs between Simplified and Traditional).
  FontFiles font_files{};
};

// Runs on the calling (main) thread until keep_running() is false or request_quit() is called.
// The root frame runs in every pass and registers the windows (GuiContext::show_viewport).
[[nodiscard]] bkl_core::Status run(GuiContext& ctx, const PaintFn& root_frame, const RunOptions& opts = {});

// Ends run() after its current pass; safe from any thread.
void request_quit();

// The X11 ids of the loop's native windows: the hidden root window first, then the others in the
// order they were made. Empty outside run() or off X11. Main thread. The system interface's Linux
// back end takes this as its window list.
std::vector<unsigned long> x11_window_ids();
// The X connection is gone: requests to repaint no longer wake the loop (waking it would call
// X), so the program can write its notes before it ends.
void display_lost();

// The system clipboard's text (empty when it holds none); main thread, while run() is active.
std::string clipboard_text();

// Another program's clipboard data of a MIME type (image/png, text/uri-list, ...), waited for
// at most a few seconds; nothing when we own the clipboard or the owner has none. Data past
// `max_bytes` comes back as max_bytes + 1 bytes. Main thread, while run() is active.
std::optional<std::string> clipboard_data(std::string_view mime, size_t max_bytes);

// Whether another program owns the clipboard and offers a MIME type (no data is read).
bool clipboard_offers(std::string_view mime);

}  // namespace bkl_gui::native
