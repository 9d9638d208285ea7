#pragma once
// Presses in our windows are taken by a passive button grab on an X connection of our own. The
// server then holds the pointer for that connection from the press until the last button comes
// up, and reports every move and the release counted from the pressed window, wherever the
// pointer goes: SDL passes on a pointer outside a window only while that window has the keyboard,
// and gives up every grab of its own connection, the press's included, when the keyboard comes or
// goes, so a drag from a window without the keyboard lost its pointer and its release there.
// SDL still sees the pointer while no button is held (hover, the wheel).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bkl_gui::native {

struct HeldPointerEvent {
  // Or a key that may end what takes the letters, grabbed while something does (see
  // grab_ending_keys): it comes over the same connection, in the server's order with the pointer.
  enum class Kind { Press, Motion, Release, KeyPress, KeyRelease };
  Kind kind{Kind::Motion};
  uint32_t window{0};  // the pressed window's press child (see grab_presses), or the key's window's
  int x{0}, y{0};      // the pointer, counted from the child's top-left corner (the window's own)
  unsigned button{0};  // pressed or released: 1 left, 2 middle, 3 right, 4-7 the wheel
  unsigned state{0};   // the X modifier and button mask just before the event
  uint32_t time{0};    // the server's time of the event
  uint32_t keysym{0};  // a key's X keysym: Escape, Return or KP_Enter
  // A primary press in a place that takes the keyboard (see set_key_zones): the loop gives the
  // pressed window the keyboard, at the press's time.
  bool took_key{false};
  int root_x{0}, root_y{0};  // the pointer on the screen
  // Its count among the events the keys were held for (see hold_keys), 0 when they were not.
  uint64_t held_count{0};
};

// Where in a window a primary press takes the keyboard, in the window's own pixels.
struct KeyZone {
  int x0{0}, y0{0}, x1{0}, y1{0};
  bool operator==(const KeyZone&) const = default;
};

// Consecutive moves are folded into the last one: the pointer's place is what a frame needs.
void fold_moves(std::vector<HeldPointerEvent>& events);

// The buttons still down once this event has happened, one bit each from button 1 up.
unsigned buttons_after(const HeldPointerEvent& e);

struct PointerGrabs;
struct PointerGrabsClose {
  void operator()(PointerGrabs* g) const;
};
using PointerGrabsPtr = std::unique_ptr<PointerGrabs, PointerGrabsClose>;

// Connects to the display (as named for XOpenDisplay) and starts the thread that reads it; `wake`
// runs on that thread after events came. Null without a server.
PointerGrabsPtr open_pointer_grabs(const char* display_name, std::function<void()> wake);

// Takes the presses of buttons 1 to 3, with any modifiers, in the window (main thread; waits for
// the server's answers). The grab lies on the window's press child, an input-only child window of
// ours that covers it: window managers grab the buttons they click-to-focus with on the client
// window itself, and a second grab there would be refused; theirs are replayed down to the press
// child. Pointer events the press child does not hold go on up to the window as before. Returns
// the press child, whose id the held events carry, or nothing when the server refused.
std::optional<uint32_t> grab_presses(PointerGrabs& g, uint32_t window);

// The places where a primary press in the window takes the keyboard; none given (nullopt), every
// such press does. The reader marks the press with what it was last told, as the press is read;
// the keys that follow the press are held meanwhile (see hold_keys), so the keys typed after a
// click reach the window clicked, and a press that takes nothing leaves them where they were going.
void set_key_zones(PointerGrabs& g, uint32_t child, std::optional<std::vector<KeyZone>> zones);
// A window going away: the reader no longer marks presses in it.
void forget_presses(PointerGrabs& g, uint32_t child);
// Whether a press at (x, y) takes the keyboard by these zones.
bool takes_key(const std::optional<std::vector<KeyZone>>& zones, int x, int y);

// Holding the keys. After a click or a key that may leave a window of ours with nothing that
// takes letters (Escape, Enter), the keys typed next are held at the server until the loop knows
// where they go: it gives the keyboard back or keeps it, then lets them go, and the server hands
// them on, in order, to wherever the keyboard is then. A primary press in one of our windows holds
// them as it is read. Were they not held, the letters typed within a frame or two would reach a
// window that has nowhere to put them. Held for at most KEYS_HELD_AT_MOST past the latest event of
// the click, should the loop never say: a loop slowed by a busy machine (or a sanitizer build)
// may take a second to handle the press, and keys let go before it has would go where the
// keyboard was, not where the click sends it.
// After a press the keys are held by a grab of the pointer that freezes the keyboard (no program
// sees a pointer grab, whereas a keyboard grab tells the program with the keyboard that it lost it
// and got it back); a press elsewhere while they are held goes on to where it fell at once, and
// the keys with it. After a key they are held by a keyboard grab, which only our window, the one
// with the keyboard, sees.
inline constexpr int KEYS_HELD_AT_MOST_MS = 3000;
// Holds the keys from the event of server time `time` in `window` on. The event's count among
// those the keys were held for, which the loop's word for it gives (see let_keys_go); 0 when they
// are not held.
uint64_t hold_keys(PointerGrabs& g, uint32_t window, uint32_t time);
// The loop has decided for the click or key of server time `time` (0: whatever is held), the last
// event held for it had handled by then being the one of count `count` (see hold_keys; 0: none
// known): the keys held for it or an earlier one go on to where it sent the keyboard. Held on for
// a later click or key too, they go on only when that is in `kept_in`, the window the decided one
// left the keyboard in with something there that takes keys (0: none), and the keys typed from
// then on are held again for the later one's word; otherwise they all wait for that word (see
// key_hold.hpp). `left`: the window that gave the keyboard back for it (0: none); the keys wait
// while the keyboard is still there or on no window (NotYet), and are asked for again. Yes when
// keys went on: the server has sent them to where the keyboard is by the time it returns.
enum class KeysWent { No, Yes, NotYet };
KeysWent let_keys_go(PointerGrabs& g, uint32_t time, uint64_t count, uint32_t kept_in = 0, uint32_t left = 0);
// Whether keys are held (main thread).
bool keys_held(PointerGrabs& g);

// Escape, Enter and the keypad's Enter in the window (`on`) or no longer (main thread), for the
// window of press child `child`. Such a key may end what takes the letters (the text edited, a
// field), and the keys typed right after it must wait until the loop knows whether it did: seen
// first by the loop, they would already be on their way to the window, which may then have nowhere
// to put them. Grabbed, the key freezes the keyboard at the server as it is pressed; the reader
// holds the keys after it (see hold_keys) and hands the key itself on to the loop as one of its
// events. Grabbed only while something in the window takes the letters and no input method is
// composing there, whose own keys these may be.
void grab_ending_keys(PointerGrabs& g, uint32_t child, bool on);

// The events read since the last call, in the server's order, moves folded.
std::vector<HeldPointerEvent> take_held_events(PointerGrabs& g);

}  // namespace bkl_gui::native
