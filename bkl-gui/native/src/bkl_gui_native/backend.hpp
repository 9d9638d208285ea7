#pragma once
// The native loop's state, shared by its three parts: event routing (SDL events to the window
// they belong to), window lifecycle (create, change and close native windows to match the
// toolkit's registrations) and painting (one window's frame to its pixels).
// Main thread only.
#include <SDL.h>
#include <imgui.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bkl_gui/context.hpp"
#include "glyph_cache.hpp"
#include "native_app.hpp"
#include "soft_renderer.hpp"
#include "bkl_core_x11/window_place.hpp"
#include "x11_clipboard.hpp"
#include "x11_pointer_grab.hpp"
#include "x11_press_watch.hpp"


namespace bkl_gui::native {

struct NativeWindow {
  ViewportId id{};
  SDL_Window* win{nullptr};
  Uint32 sdl_id{0};
  std::vector<InputEvent> pending{};
  CursorIcon cursor{CursorIcon::Default};
  bool composing{false};
  bool transparent{false};  // created with a 32-bit visual under a compositor
  std::optional<Instant> last_position_command{};
  std::optional<Instant> last_paint{};
  // What the window's image shows: an unchanged frame is not drawn or put on screen again.
  std::optional<uint64_t> shown_digest{};
  uint64_t shown_textures{0};  // PaintState::texture_generation when it was last shown
  bool exposed{false};         // the server may have lost its pixels: show the next frame whatever it holds
  unsigned long xid{0};        // the X window, when it is one
  uint32_t press_child{0};     // the press child its presses are held on (see x11_pointer_grab.hpp)
  // Where a primary press takes the keyboard, as last told to the pointer grabs.
  std::optional<std::vector<KeyZone>> key_zones{};
  // The last primary release or key delivered to the window, with its server time (0: not known):
  // once the frame that takes it and the one after have run, the window keeps the keyboard only if
  // something in it takes keys (see painting.cpp). And whether something did after the window's
  // last frame.
  struct KeyCheck {
    uint32_t time{0};
    bool press{false};
    bool ran{false};           // the frame that took it has run
    bool taker_before{false};  // something took keys before that frame
    // The window lost the keyboard since: what took its keys ended with that loss, not with the
    // event, and a keyboard back on the window by the check is the window manager's doing.
    bool left{false};
    // The count of the last event the keys were held for that the loop had routed by the event
    // (see Backend::routed_count): the word for it answers that one and those before.
    uint64_t count{0};
  };
  std::optional<KeyCheck> key_check{};
  bool had_taker{false};
  // The server's last word on the keyboard for the window was that it left (see focus_changed):
  // someone else took it, by the user's click elsewhere or the window manager's choice, and the
  // window has nothing to give back as it closes.
  bool key_left{false};
  bool ending_keys{false};  // Escape and Enter grabbed in it (see grab_ending_keys)
  bkl_core_x11::WindowPlace place{};         // where it lies, as its X events tell
};

// The hidden root window and the native windows by toolkit id and by SDL id.
struct WindowSet {
  SDL_Window* root{nullptr};
  void* display{nullptr};
  std::optional<unsigned long> argb_visual{};
  bool warned_no_compositor{false};
  std::map<ViewportId, std::unique_ptr<NativeWindow>> windows{};
  std::unordered_map<Uint32, NativeWindow*> by_sdl_id{};

  NativeWindow* find(ViewportId vp) const;
  NativeWindow* by_sdl(Uint32 sdl_id) const;
  NativeWindow* by_press_child(uint32_t child) const;
};

// What painting keeps between frames: the renderer, the glyphs, the one ImGui context every
// window's shapes are tessellated in, and the pointer's look.
struct PaintState {
  SoftRenderer renderer{};
  std::vector<uint32_t> scratch{};  // for a window whose pixel format is not 32-bit ARGB
  std::unique_ptr<GlyphCache> glyphs{};
  std::unique_ptr<ImFontAtlas> shape_atlas{};
  ImGuiContext* imgui{nullptr};
  std::map<SDL_SystemCursor, SDL_Cursor*> cursors{};
  SDL_SystemCursor current_cursor{SDL_SYSTEM_CURSOR_ARROW};
  bool captured{false};
  // Counts glyph page fills and drops: a window shown before the last one is shown again.
  uint64_t texture_generation{0};
};

struct Backend {
  GuiContext& ctx;
  const RunOptions& opts;
  PaintFn root_frame{};
  WindowSet ws{};
  PaintState ps{};
  std::vector<InputEvent> root_pending{};
  bool quit{false};
  // Other programs' clipboard data comes over a connection of its own, opened at first use.
  // Its peers: the owner SDL's window became at our last copy (reading from it would wait on
  // ourselves), and an owner that stopped answering.
  X11ClipboardPtr clipboard{};
  bool clipboard_tried{false};
  ClipboardPeers clipboard_peers{};
  // Presses in our windows and the pointer they hold, over a connection of their own (see
  // x11_pointer_grab.hpp); without it SDL's own button events are all there is.
  PointerGrabsPtr grabs{};
  // Every program's presses (see x11_press_watch.hpp): a click of ours read after the user's click
  // in another program takes no keyboard.
  PressWatchPtr presses{};
  // Keys held for a click or key after which the keyboard was given back: they go on once it has
  // arrived (RunOptions::keyboard_settled), or at the deadline, and then only once it has left the
  // window that gave it back (see let_keys_go).
  struct KeysWait {
    uint32_t time{0};
    std::chrono::steady_clock::time_point until{};
    uint64_t count{0};
    uint32_t left{0};  // the window that gave the keyboard back
  };
  std::optional<KeysWait> keys_wait{};
  // What they read and the loop has not routed yet, and the server's time of the input SDL is
  // routing: the two come over different connections, and are routed in the server's order.
  std::vector<HeldPointerEvent> held{};
  std::optional<uint32_t> sdl_input_time{};
  // The count of the last event the keys were held for that the loop has routed (see hold_keys).
  uint64_t routed_count{0};
  // And where on the screen that input's pointer was (none for a key).
  std::optional<Pos2> sdl_input_screen{};
  // The typing numbered so far, across all windows.
  std::uint64_t typing_arrivals{0};

  Backend(GuiContext& c, const RunOptions& o) : ctx(c), opts(o) {}
  void surface_error(const std::string& what) const;
};

// [SECTION] Event routing (event_routing.cpp)
// Refreshes the toolkit's record of a window's geometry, focus and scale.
void update_info(Backend& b, NativeWindow& w);
// Routes one SDL event: input to its window's queue (making it due), window events to its info.
void handle_event(Backend& b, const SDL_Event& e, Uint32 wake_event);
// Takes what the pointer grabs read since the last call, to be routed with SDL's events.
void take_held_pointer(Backend& b);
// Routes the held pointer's presses, moves and releases not routed yet.
void handle_held_pointer(Backend& b);

// [SECTION] Window lifecycle (window_lifecycle.cpp)
bkl_core::Status open_backend(Backend& b);
void close_backend(Backend& b);
void create_window(Backend& b, ViewportId id, const ViewportOptions& o);
void destroy_window(Backend& b, ViewportId id);
void apply_changes(Backend& b, const WindowChanges& ch);
// Window commands and copied text a frame produced.
void apply_output(Backend& b, const FrameOutput& out);

// [SECTION] Painting (painting.cpp)
void paint_window(Backend& b, NativeWindow& w);
// How long keys held for a give-back wait for the window manager to have moved the keyboard.
inline constexpr auto KEYS_WAIT_FOR_SETTLING = std::chrono::milliseconds(300);
// Lets the keys held for a give-back go once the keyboard has arrived (see Backend::keys_wait).
void let_settled_keys_go(Backend& b);
void update_cursor_and_capture(Backend& b);
// Between passes: drops the glyph pages when there are too many (windows repaint).
void trim_glyphs(Backend& b);

}  // namespace bkl_gui::native
