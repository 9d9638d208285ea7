#pragma once
// The toolkit's window input turned into the text system's events: keys with the platform's
// virtual key codes and modifier flags, committed text, input-method compositions, clicks with
// their count, drags, wheel scrolls; the keyboard focus confirmed before it is reported; the
// candidate window placed at the caret; the system clipboard behind the pasteboard.
#include <functional>
#include <optional>
#include <vector>

#include "bkl_gui/context.hpp"
#include "bkl_gui/input.hpp"
#include "bkl_sys/pasteboard.hpp"
#include "bkl_sys/text/text_view.hpp"
#include "bkl_sys/view/event.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_platform_mac::ntv::kit {

// The virtual key code of the key at a toolkit key's position; keycode::UNKNOWN for none.
uint16_t key_code_for(bkl_gui::Key key);
uint64_t modifier_flags_for(const bkl_gui::Modifiers& m);

// Focus reports of X11 and of input methods come in loss-then-gain pairs: a loss counts only when
// the next pass still has no focus.
struct FocusGate {
  enum class Change : uint8_t { None, BecameKey, ResignedKey };

  // Feeds one pass's focus reports, in order, and says what to tell the window.
  Change pass(const std::vector<bool>& reports);
  // A loss waits for the next pass: the caller makes sure there is one.
  bool awaiting_confirmation() const { return loss_seen_; }
  bool key() const { return key_; }

 private:
  bool key_{false};
  bool focused_{false};
  bool loss_seen_{false};
};

// Keeps the click count across frames (presses close in time and place count up to three).
struct ClickCounter {
  double last_time{-1e9};
  bkl_gui::Pos2 last_pos{};
  int count{0};
  int press(double time, bkl_gui::Pos2 pos);
};

struct EventBridge {
  ClickCounter clicks{};
  FocusGate focus{};
  bool left_down{false};

  // The events of one frame of the window, in order (focus reports are left to `focus`).
  std::vector<bkl_sys::Event> translate(const std::vector<bkl_gui::InputEvent>& events, bkl_sys::Window& w, double time);
  // Translates, applies the focus decision and sends every event through the application.
  // Returns true when the window needs another pass soon (a focus loss awaits confirmation).
  bool deliver(const bkl_gui::FrameInput& input, bkl_sys::Application& app, bkl_sys::Window& w);
};

// Where the input method should show its candidates: the caret of the text view, in the
// window's top-left coordinates.
bkl_gui::Rect candidate_rect(bkl_sys::TextView& tv);

// The pasteboard's plain text goes to and comes from the system clipboard through the toolkit.
// Writes made on other threads reach the main thread through `post_to_main` when given.
void connect_clipboard(bkl_sys::Pasteboard& pb, bkl_gui::GuiContext& ctx,
                       std::function<void(std::function<void()>)> post_to_main = {});

}  // namespace bkl_platform_mac::ntv::kit
