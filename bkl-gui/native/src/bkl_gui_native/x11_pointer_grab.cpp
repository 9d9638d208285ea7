#include "x11_pointer_grab.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "bkl_core/trace.hpp"
#include "key_hold.hpp"

namespace bkl_gui::native {

struct PointerGrabs {
  xcb_connection_t* conn{nullptr};
  // Wakes the reader: to stop, or to look at xcb's queue, into which a request made on the main
  // thread may have read events while the reader waited on the socket.
  int poke_fd{-1};
  std::atomic<bool> stopping{false};
  std::function<void()> wake{};
  std::mutex mutex{};
  std::vector<HeldPointerEvent> queue{};  // guarded by mutex
  // By press child: the window it covers and where a primary press there takes the keyboard.
  struct Pressed {
    uint32_t window{0};
    std::optional<std::vector<KeyZone>> zones{};
  };
  std::map<uint32_t, Pressed> children{};  // guarded by mutex
  KeyHold hold{};  // the keys held (see hold_keys); guarded by mutex
  // The buttons down after the last pointer event read, one bit each from button 1 up; guarded by
  // mutex.
  unsigned buttons_down{0};
  // The press child whose pointer grab of ours holds the keys past the click's release (see
  // hold_keys_locked), 0 for none; guarded by mutex.
  uint32_t pointer_held{0};
  uint64_t held_counted{0};  // the events the keys were held for, counted; guarded by mutex
  // The loop's word for a click or key, left to the reader while our pointer grab lasts (see
  // let_keys_go): counted, the last answered, whether keys went on; guarded by mutex, `answered`
  // told on.
  struct WordAsked {
    uint32_t time{0};
    uint64_t count{0};
    uint32_t kept_in{0};
    uint32_t left{0};
  };
  std::optional<WordAsked> word{};
  uint64_t words_asked{0};
  uint64_t words_answered{0};
  KeysWent word_went{KeysWent::No};
  // The server held by this connection while keys held for a give-back go on (see
  // take_word_locked); guarded by mutex.
  bool server_held{false};
  std::condition_variable answered{};
  // The keycodes of the keys grab_ending_keys grabs, with their keysyms: found at its first call;
  // guarded by mutex.
  std::optional<std::map<uint8_t, uint32_t>> ending_keys{};
  std::thread reader{};
};

namespace {

constexpr unsigned BUTTON1_MASK = 1u << 8;  // the state's button bits start at bit 8
constexpr uint16_t POINTER_EVENTS = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;

template <typename E>
HeldPointerEvent held(HeldPointerEvent::Kind kind, const E& e, unsigned button) {
  HeldPointerEvent h{kind, e.event, e.event_x, e.event_y, button, e.state, e.time};
  h.root_x = e.root_x;
  h.root_y = e.root_y;
  return h;
}

std::optional<HeldPointerEvent> read_event(const xcb_generic_event_t& ev) {
  switch (ev.response_type & 0x7f) {
    case XCB_BUTTON_PRESS: {
      const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(ev);
      return held(HeldPointerEvent::Kind::Press, e, e.detail);
    }
    case XCB_BUTTON_RELEASE: {
      const auto& e = reinterpret_cast<const xcb_button_release_event_t&>(ev);
      return held(HeldPointerEvent::Kind::Release, e, e.detail);
    }
    case XCB_MOTION_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_motion_notify_event_t&>(ev);
      return held(HeldPointerEvent::Kind::Motion, e, 0);
    }
    // The key's keycode in place of a button, until read_ending_key has found its keysym.
    case XCB_KEY_PRESS: {
      const auto& e = reinterpret_cast<const xcb_key_press_event_t&>(ev);
      return held(HeldPointerEvent::Kind::KeyPress, e, e.detail);
    }
    case XCB_KEY_RELEASE: {
      const auto& e = reinterpret_cast<const xcb_key_release_event_t&>(ev);
      return held(HeldPointerEvent::Kind::KeyRelease, e, e.detail);
    }
    default: return std::nullopt;  // errors of a grab on a window already gone, and the like
  }
}

using Clock = std::chrono::steady_clock;

KeyHold::Clock::time_point hold_deadline() { return Clock::now() + std::chrono::milliseconds(KEYS_HELD_AT_MOST_MS); }

// With the mutex held. The keyboard frozen for this connection: the keys pressed from now on wait
// at the server.
bool grab_keyboard_locked(PointerGrabs& g, uint32_t window) {
  xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
      g.conn, xcb_grab_keyboard(g.conn, 1, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC),
      nullptr);
  const bool ok = r != nullptr && r->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(r);
  return ok;
}

// With the mutex held. The pointer grabbed for this connection from the press being read in
// `child` on, with the keyboard frozen: unlike the press's own grab, this one does not end at the
// release, so the keys stay held past it. A keyboard grab would hold them too, but the program
// that has the keyboard would see its focus go and come back at every click; a pointer grab it
// never sees. Every press and release then stops the pointer until the reader has looked at it
// (see go_on_pointer_locked); the reader lets the grab go once the keys have gone and no button is
// down (see settle_pointer).
bool take_pointer(PointerGrabs& g, uint32_t child, xcb_grab_mode_t keyboard) {
  xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
      g.conn,
      xcb_grab_pointer(g.conn, 0, child, POINTER_EVENTS, XCB_GRAB_MODE_SYNC, keyboard, XCB_NONE, XCB_NONE,
                       XCB_CURRENT_TIME),
      nullptr);
  const bool ok = r != nullptr && r->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(r);
  return ok;
}

bool grab_pointer_locked(PointerGrabs& g, uint32_t child) {
  if (!take_pointer(g, child, XCB_GRAB_MODE_SYNC)) return false;
  g.pointer_held = child;
  return true;
}

// With the mutex held.
void ungrab_pointer_locked(PointerGrabs& g) {
  xcb_ungrab_pointer(g.conn, XCB_CURRENT_TIME);
  g.pointer_held = 0;
}

// With the mutex held. `child`: the press child of a press being read, whose pointer grab holds
// the keys; 0 for a key, whose keyboard grab does (the keyboard is in the window then, so only the
// window sees its focus come and go). The event's count, 0 when the keys are not held.
uint64_t hold_keys_locked(PointerGrabs& g, uint32_t window, uint32_t time, uint32_t child = 0) {
  const uint64_t count = g.held_counted + 1;
  bool ok = extend_hold(g.hold, time, window, hold_deadline(), count);
  if (!ok) {
    ok = (child != 0 && grab_pointer_locked(g, child)) || grab_keyboard_locked(g, window);
    if (ok) start_hold(g.hold, time, window, hold_deadline(), count);
  }
  if (!ok) return 0;
  g.held_counted = count;
  return count;
}

// With the mutex held, after a press or release read while our pointer grab holds it (see
// grab_pointer_locked): the pointer goes on to the next press or release.
void go_on_pointer_locked(PointerGrabs& g) { xcb_allow_events(g.conn, XCB_ALLOW_SYNC_POINTER, XCB_CURRENT_TIME); }

// With the mutex held. The keys held go on; while our pointer grab lasts with no button down, once
// the reader lets it go (see settle_pointer), which it does next: the keyboard stays frozen by the
// grab until then, so that a press the grab takes meanwhile, which stops only the pointer, finds
// the keys after it still held. `at_once` lets them go here all the same, for a hold that goes on
// at once for a later event.
void let_keys_go_locked(PointerGrabs& g, bool at_once = false) {
  if (!g.hold.held) return;
  xcb_ungrab_keyboard(g.conn, XCB_CURRENT_TIME);
  const bool grab_holds = !at_once && g.pointer_held != 0 && g.buttons_down == 0;
  if (!grab_holds && (g.pointer_held != 0 || g.buttons_down != 0)) {
    // A button still down keeps the keyboard frozen by the press's grab until it comes up, and our
    // grab held on for a later event keeps it until it ends: thawed here, so that the keys go now,
    // and a press held still lets every program's keys go at the hold's deadline, not only at its
    // release. Only then: the keys let go may hold an ending key (see grab_ending_keys), whose
    // grab freezes the keyboard again as the server hands it on, and would be thawed by this before
    // its hold is in place.
    xcb_allow_events(g.conn, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
  }
  xcb_flush(g.conn);
  g.hold.held.reset();
}

// With the mutex held: whether the keyboard has left the window `left` for another window (where
// the window that gave it back sent it, or where the user has put it since), not for none.
bool keyboard_left(PointerGrabs& g, uint32_t left) {
  xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(g.conn, xcb_get_input_focus(g.conn), nullptr);
  const uint32_t focus = r != nullptr ? r->focus : XCB_NONE;
  std::free(r);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(g.conn)).data->root;
  return focus != left && focus != XCB_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT && focus != root;
}

// With the mutex held: the server, held by take_word_locked while the keys went on, let go.
void release_server_locked(PointerGrabs& g) {
  if (!g.server_held) return;
  xcb_ungrab_server(g.conn);
  xcb_flush(g.conn);
  g.server_held = false;
}

// With the mutex held: the loop's word for the click or key of server time `time` (see
// let_keys_go). Held on for a later click or key in the window that keeps the keyboard, the keys
// typed up to now go on to it, in order, those typed before the later event first; the window's
// loop handles each after the events before it. The keys typed from now on are held again at once,
// for the later event's own word. A word that ends the hold with `left` given (a give-back's) waits
// while the keyboard is still in that window: a window manager may hand it back there a moment
// after it went, for a request the window made before. The server is held from that look until
// the keys have gone (see release_server_locked), so that nothing moves the keyboard in between.
KeysWent take_word_locked(PointerGrabs& g, uint32_t time, uint64_t count, uint32_t kept_in, uint32_t left) {
  if (left != 0) {
    KeyHold trial = g.hold;
    if (take_word(trial, time, kept_in, count) != Word::Nothing) {
      xcb_grab_server(g.conn);
      g.server_held = true;
      if (!keyboard_left(g, left)) {
        release_server_locked(g);
        bkl_core::trace::print("[keys] the word for {} (#{}) waits: the keyboard is still in 0x{:x}\n", time, count, left);
        return KeysWent::NotYet;
      }
    }
  }
  const Word word = take_word(g.hold, time, kept_in, count);
  static constexpr const char* WORDS[] = {"answers none", "lets the keys go", "lets the keys go and holds on"};
  bkl_core::trace::print("[keys] the word for {} (#{}, kept in 0x{:x}) {}\n", time, count, kept_in, WORDS[int(word)]);
  if (word == Word::Nothing) return KeysWent::No;
  std::vector<KeyHold::Held::Event> waiting;
  if (word == Word::LetGoAndHoldOn) waiting = g.hold.held->waiting;
  let_keys_go_locked(g, word == Word::LetGoAndHoldOn);
  if (word == Word::LetGoAndHoldOn && grab_keyboard_locked(g, waiting.back().window)) {
    g.hold.held = KeyHold::Held{std::move(waiting), hold_deadline()};
  }
  return KeysWent::Yes;
}

// The window a press at (x, y) on the screen falls in: descended from the root, each step the
// child window at that point that lies in front.
std::optional<uint32_t> window_at(xcb_connection_t* conn, int x, int y) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  xcb_window_t at = root;
  for (int depth = 0; depth < 64; ++depth) {
    xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
        conn, xcb_translate_coordinates(conn, root, at, int16_t(x), int16_t(y)), nullptr);
    if (r == nullptr) return std::nullopt;
    const xcb_window_t next = r->child;
    std::free(r);
    if (next == XCB_NONE) return at;
    at = next;
  }
  return std::nullopt;
}

// While our pointer grab lasts, a press anywhere comes to its press child, the pointer stopped. One
// that fell anywhere else (another program, another window of ours) goes on there as if the
// pointer had not been held, and the keys held go on with it, to wherever the keyboard is then.
// True when it did.
bool hand_on_press_elsewhere(PointerGrabs& g, const HeldPointerEvent& e) {
  uint32_t grabbed_in = 0;
  {
    std::lock_guard lock(g.mutex);
    grabbed_in = g.pointer_held;
  }
  if (grabbed_in == 0 || e.window != grabbed_in) return false;
  const std::optional<uint32_t> at = window_at(g.conn, e.root_x, e.root_y);
  if (at == grabbed_in) return false;
  bkl_core::trace::print("[keys] a press at {} fell in 0x{:x}: handed on there\n", e.time, at.value_or(0));
  std::lock_guard lock(g.mutex);
  xcb_ungrab_keyboard(g.conn, XCB_CURRENT_TIME);
  xcb_allow_events(g.conn, XCB_ALLOW_REPLAY_POINTER, XCB_CURRENT_TIME);
  // Ends the grab should the press no longer be the one it stopped at (see settle_pointer).
  ungrab_pointer_locked(g);
  xcb_flush(g.conn);
  g.buttons_down = 0;
  g.hold.held.reset();
  return true;
}

// With the mutex held: an event that holds the keys goes into the loop's queue, after those read
// before it (`got`), at once. A word for an earlier click that lets the keys go while they are held
// for it too then finds it there, to be routed before the keys typed after it (see let_keys_go).
void queue_with_hold(PointerGrabs& g, std::vector<HeldPointerEvent>& got, const HeldPointerEvent& e) {
  g.queue.insert(g.queue.end(), got.begin(), got.end());
  got.clear();
  g.queue.push_back(e);
}

// A press holds back the keyboard (see grab_presses) until it is let go here. A primary press in
// a window of ours holds the keys on until the loop knows what the click did (see hold_keys), and
// one in a place that takes the keyboard is marked so: the loop gives the window the keyboard at
// the press's own time, and the keys typed after the press go there. Any other press leaves the
// keyboard where it was. True when the press went into the loop's queue with its hold, or on to
// where it fell.
bool let_keyboard_go(PointerGrabs& g, HeldPointerEvent& e, std::vector<HeldPointerEvent>& got) {
  if (hand_on_press_elsewhere(g, e)) return true;
  bool held = false, queued = false;
  std::lock_guard lock(g.mutex);
  // Every press comes to the grab's press child while our pointer grab lasts: one in another has
  // come by its own grab, so ours has ended (its window went away).
  if (e.window != g.pointer_held) g.pointer_held = 0;
  g.buttons_down = buttons_after(e);
  if (e.button == 1) {
    auto it = g.children.find(e.window);
    if (it != g.children.end()) {
      e.took_key = takes_key(it->second.zones, e.x, e.y);
      e.held_count = hold_keys_locked(g, it->second.window, e.time, e.window);
      held = e.held_count != 0;
      bkl_core::trace::print("[keys] held for the press at {} (#{})\n", e.time, e.held_count);
      if (held) {
        queue_with_hold(g, got, e);
        queued = true;
      }
    }
  }
  // Keys held already for an earlier click or key stay held, by its grab: the freeze of the
  // keyboard by the press's grab, or by ours, ends with them.
  if (!g.hold.held) xcb_allow_events(g.conn, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
  if (g.pointer_held != 0) go_on_pointer_locked(g);
  xcb_flush(g.conn);
  return queued;
}

// A key grabbed by grab_ending_keys, read as it froze the keyboard: the keys typed after it are held
// until the loop has handled it (see hold_keys), and it goes to the loop as its window's key. One
// whose window has gone lets the keyboard go on at once. False for a key that is not for the loop;
// `queued` when it went into the loop's queue with its hold.
bool read_ending_key(PointerGrabs& g, HeldPointerEvent& e, std::vector<HeldPointerEvent>& got, bool& queued) {
  const bool press = e.kind == HeldPointerEvent::Kind::KeyPress;
  bool ours = false, held = false;
  {
    std::lock_guard lock(g.mutex);
    const auto child = std::find_if(g.children.begin(), g.children.end(),
                                    [&](const auto& c) { return c.second.window == e.window; });
    if (g.ending_keys && child != g.children.end()) {
      if (auto key = g.ending_keys->find(uint8_t(e.button)); key != g.ending_keys->end()) {
        ours = true;
        e.keysym = key->second;
        e.window = child->first;
        e.button = 0;
        if (press) e.held_count = hold_keys_locked(g, child->second.window, e.time);
        held = e.held_count != 0;
        if (held) {
          queue_with_hold(g, got, e);
          queued = true;
        }
      }
    }
  }
  if (press && !held) xcb_allow_events(g.conn, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
  xcb_flush(g.conn);
  return ours;
}

// An event read to the loop (`got`, or its queue at once with a hold it starts or extends): the
// pointer's always, and what it leaves held noted. Whether anything went on.
bool read_held(PointerGrabs& g, HeldPointerEvent& e, std::vector<HeldPointerEvent>& got) {
  if (e.kind == HeldPointerEvent::Kind::KeyPress || e.kind == HeldPointerEvent::Kind::KeyRelease) {
    bool queued = false;
    const bool ours = read_ending_key(g, e, got, queued);
    if (ours && !queued) got.push_back(e);
    return ours;
  }
  if (e.kind == HeldPointerEvent::Kind::Press) {
    if (!let_keyboard_go(g, e, got)) got.push_back(e);
    return true;
  }
  {
    std::lock_guard lock(g.mutex);
    g.buttons_down = buttons_after(e);
    if (e.kind == HeldPointerEvent::Kind::Release && g.pointer_held != 0) {
      go_on_pointer_locked(g);
      xcb_flush(g.conn);
    }
  }
  got.push_back(e);
  return true;
}

// With the mutex held: the loop's word asked (see let_keys_go) taken, and answered.
void answer_word_locked(PointerGrabs& g) {
  if (!g.word) return;
  g.word_went = take_word_locked(g, g.word->time, g.word->count, g.word->kept_in, g.word->left);
  g.word.reset();
  g.words_answered = g.words_asked;
  g.answered.notify_all();
}

// While our pointer grab lasts, the loop's word and the grab's end: the grab is taken anew first,
// which stops the pointer (and keeps the keyboard frozen), and the events it sent before, whose
// answer comes after them, are read. A press among them has come to the grab: a click of its own,
// held for, which the word then finds (a word that let the keys go with the grab would leave them
// to wait for the later click instead of going before it). The grab is let go once the keys have
// gone and no button is down; with the pointer stopped, no later press can have come to it, and
// letting it go hands every event since on to where it would have gone without us. Kept, the
// pointer goes on. Whether events were read.
bool settle_pointer(PointerGrabs& g, std::vector<HeldPointerEvent>& got) {
  uint32_t child = 0;
  {
    std::lock_guard lock(g.mutex);
    child = g.pointer_held;
    if (child == 0) {
      answer_word_locked(g);
      release_server_locked(g);
      return false;
    }
    if (!g.word && (g.hold.held || g.buttons_down != 0)) return false;
  }
  take_pointer(g, child, XCB_GRAB_MODE_SYNC);
  bool came = false;
  while (xcb_generic_event_t* ev = xcb_poll_for_queued_event(g.conn)) {
    if (auto e = read_event(*ev)) {
      if (read_held(g, *e, got)) came = true;
    }
    std::free(ev);
  }
  std::lock_guard lock(g.mutex);
  answer_word_locked(g);
  if (g.pointer_held == child && !g.hold.held && g.buttons_down == 0) {
    ungrab_pointer_locked(g);
  } else if (g.pointer_held == child) {
    go_on_pointer_locked(g);
  } else if (g.pointer_held == 0) {
    // Ended meanwhile (the loop took its word without the reader, see let_keys_go): the grab
    // taken again above must not outlive it, or it would hold every program's keys and pointer.
    xcb_ungrab_pointer(g.conn, XCB_CURRENT_TIME);
  }
  release_server_locked(g);
  xcb_flush(g.conn);
  return came;
}

// While the button of a holding click is down its moves and release keep the hold; once the loop
// has not said for that long, the keys go on.
void keep_or_end_hold(PointerGrabs& g, bool click_went_on) {
  std::lock_guard lock(g.mutex);
  if (click_went_on) keep_hold(g.hold, hold_deadline());
  if (timed_out(g.hold, Clock::now())) {
    bkl_core::trace::print("[keys] no word by the deadline: the keys go on\n");
    let_keys_go_locked(g);
  }
}

// How long the reader may wait for the connection: until the hold's deadline, or for ever.
int poll_timeout_ms(PointerGrabs& g) {
  std::lock_guard lock(g.mutex);
  if (!g.hold.held) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(g.hold.held->until - Clock::now()).count();
  return int(std::max<long long>(left, 0) + 1);
}

// Waits for the connection or the stop; hands on what came and wakes the loop.
void read_loop(PointerGrabs& g) {
  pollfd fds[2] = {{xcb_get_file_descriptor(g.conn), POLLIN, 0}, {g.poke_fd, POLLIN, 0}};
  while (true) {
    std::vector<HeldPointerEvent> got;
    bool came = false;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(g.conn)) {
      if (auto e = read_event(*ev)) {
        if (read_held(g, *e, got)) came = true;
      }
      std::free(ev);
    }
    keep_or_end_hold(g, came);
    if (settle_pointer(g, got)) came = true;
    if (came) {
      {
        std::lock_guard lock(g.mutex);
        g.queue.insert(g.queue.end(), got.begin(), got.end());
      }
      g.wake();
    }
    if (xcb_connection_has_error(g.conn)) return;
    fds[0].revents = fds[1].revents = 0;
    if (poll(fds, 2, poll_timeout_ms(g)) < 0 && errno != EINTR) return;
    if (fds[1].revents) {
      uint64_t n = 0;
      (void)!read(g.poke_fd, &n, sizeof n);
    }
    if (g.stopping.load()) return;
  }
}

void poke(PointerGrabs& g) {
  const uint64_t one = 1;
  (void)!write(g.poke_fd, &one, sizeof one);
}

}  // namespace

void fold_moves(std::vector<HeldPointerEvent>& events) {
  std::vector<HeldPointerEvent> out;
  out.reserve(events.size());
  for (const HeldPointerEvent& e : events) {
    if (e.kind == HeldPointerEvent::Kind::Motion && !out.empty() && out.back().kind == HeldPointerEvent::Kind::Motion &&
        out.back().window == e.window) {
      out.back() = e;
    } else {
      out.push_back(e);
    }
  }
  events = std::move(out);
}

unsigned buttons_after(const HeldPointerEvent& e) {
  unsigned down = (e.state / BUTTON1_MASK) & 0x1f;
  if (e.button >= 1 && e.button <= 5) {
    const unsigned bit = 1u << (e.button - 1);
    if (e.kind == HeldPointerEvent::Kind::Press) down |= bit;
    if (e.kind == HeldPointerEvent::Kind::Release) down &= ~bit;
  }
  return down;
}

void PointerGrabsClose::operator()(PointerGrabs* g) const {
  if (!g) return;
  if (g->reader.joinable()) {
    g->stopping.store(true);
    poke(*g);
    g->reader.join();
  }
  if (g->poke_fd >= 0) close(g->poke_fd);
  xcb_disconnect(g->conn);
  delete g;
}

PointerGrabsPtr open_pointer_grabs(const char* display_name, std::function<void()> wake) {
  xcb_connection_t* conn = xcb_connect(display_name, nullptr);
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return nullptr;
  }
  PointerGrabsPtr g(new PointerGrabs{});
  g->conn = conn;
  g->wake = std::move(wake);
  g->poke_fd = eventfd(0, EFD_CLOEXEC);
  if (g->poke_fd < 0) return nullptr;
  g->reader = std::thread([p = g.get()] { read_loop(*p); });
  return g;
}

std::optional<uint32_t> grab_presses(PointerGrabs& g, uint32_t window) {
  // Larger than any screen: the window clips it, so it covers the window at every size.
  constexpr uint16_t COVER = 32767;
  const uint32_t child = xcb_generate_id(g.conn);
  xcb_generic_error_t* made = xcb_request_check(
      g.conn, xcb_create_window_checked(g.conn, 0, child, window, 0, 0, COVER, COVER, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                        XCB_COPY_FROM_PARENT, 0, nullptr));
  bool ok = made == nullptr;
  std::free(made);
  if (ok) xcb_map_window(g.conn, child);
  for (uint8_t button = 1; ok && button <= 3; ++button) {
    // Not the owner's events: every report of the held pointer is counted from the pressed window.
    // The keyboard is held at the press until the reader has let it go (let_keyboard_go), so no key
    // typed after the press goes on before the hold of the keys after it is in place; the server
    // lets it go by itself at the release at the latest.
    const xcb_void_cookie_t c = xcb_grab_button_checked(g.conn, 0, child, POINTER_EVENTS, XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_SYNC, XCB_NONE, XCB_NONE, button,
                                                        XCB_MOD_MASK_ANY);
    if (xcb_generic_error_t* err = xcb_request_check(g.conn, c)) {
      ok = false;
      std::free(err);
    }
  }
  if (!ok && made == nullptr) xcb_destroy_window(g.conn, child);
  if (ok) {
    std::lock_guard lock(g.mutex);
    g.children[child] = PointerGrabs::Pressed{window, std::nullopt};
  }
  xcb_flush(g.conn);
  // Waiting for the answers may have read events into xcb's queue: the reader looks there.
  poke(g);
  if (!ok) return std::nullopt;
  return child;
}

void set_key_zones(PointerGrabs& g, uint32_t child, std::optional<std::vector<KeyZone>> zones) {
  std::lock_guard lock(g.mutex);
  auto it = g.children.find(child);
  if (it != g.children.end()) it->second.zones = std::move(zones);
}

void forget_presses(PointerGrabs& g, uint32_t child) {
  std::lock_guard lock(g.mutex);
  g.children.erase(child);
  // The server ends a grab whose window goes.
  if (g.pointer_held == child) g.pointer_held = 0;
}

uint64_t hold_keys(PointerGrabs& g, uint32_t window, uint32_t time) {
  uint64_t count = 0;
  {
    std::lock_guard lock(g.mutex);
    count = hold_keys_locked(g, window, time);
  }
  // The reader waits no longer than the hold's deadline.
  if (count != 0) poke(g);
  return count;
}

bool keys_held(PointerGrabs& g) {
  std::lock_guard lock(g.mutex);
  return g.hold.held.has_value();
}

KeysWent let_keys_go(PointerGrabs& g, uint32_t time, uint64_t count, uint32_t kept_in, uint32_t left) {
  {
    std::unique_lock lock(g.mutex);
    KeysWent went = KeysWent::No;
    if (g.pointer_held != 0 && !g.stopping.load()) {
      // Our pointer grab may have taken a press the reader has not read yet: the reader takes the
      // word once it has (see settle_pointer). Bounded, should the reader be gone with the
      // connection; then taken here, the keys let go at once.
      g.word = PointerGrabs::WordAsked{time, count, kept_in, left};
      const uint64_t ask = ++g.words_asked;
      poke(g);
      if (g.answered.wait_for(lock, std::chrono::seconds(1), [&] { return g.words_answered >= ask; })) {
        went = g.word_went;
      } else {
        g.word.reset();
        went = take_word_locked(g, time, count, kept_in, left);
        if (went == KeysWent::Yes && g.pointer_held != 0) ungrab_pointer_locked(g);
      }
    } else {
      went = take_word_locked(g, time, count, kept_in, left);
    }
    release_server_locked(g);
    if (went != KeysWent::Yes) return went;
    // The server has handed the keys on once it answers (see let_keys_go in the header).
    if (!g.hold.held) std::free(xcb_get_input_focus_reply(g.conn, xcb_get_input_focus(g.conn), nullptr));
  }
  // The reader waits no longer than a new deadline, and looks at what waiting for the answer read
  // into xcb's queue.
  poke(g);
  return KeysWent::Yes;
}

namespace {

// The keycodes of Escape, Return and KP_Enter, by the keysym each gives unshifted.
std::map<uint8_t, uint32_t> find_ending_keys(xcb_connection_t* conn) {
  constexpr uint32_t ESCAPE = 0xff1b, RETURN = 0xff0d, KP_ENTER = 0xff8d;
  std::map<uint8_t, uint32_t> keys;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  const uint8_t first = setup->min_keycode;
  const uint8_t count = uint8_t(setup->max_keycode - first + 1);
  xcb_get_keyboard_mapping_reply_t* r =
      xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, first, count), nullptr);
  if (!r) return keys;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
  const int per = r->keysyms_per_keycode;
  for (int i = 0; per > 0 && i < count; ++i) {
    const uint32_t sym = syms[i * per];
    if (sym == ESCAPE || sym == RETURN || sym == KP_ENTER) keys[uint8_t(first + i)] = sym;
  }
  std::free(r);
  return keys;
}

}  // namespace

void grab_ending_keys(PointerGrabs& g, uint32_t child, bool on) {
  uint32_t window = 0;
  bool known = false;
  {
    std::lock_guard lock(g.mutex);
    auto it = g.children.find(child);
    if (it == g.children.end()) return;
    window = it->second.window;
    known = g.ending_keys.has_value();
  }
  if (!known) {
    auto found = find_ending_keys(g.conn);
    std::lock_guard lock(g.mutex);
    g.ending_keys = std::move(found);
    // Waiting for the answer may have read events into xcb's queue: the reader looks there.
    poke(g);
  }
  std::vector<uint8_t> codes;
  {
    std::lock_guard lock(g.mutex);
    for (const auto& [code, sym] : *g.ending_keys) codes.push_back(code);
  }
  for (const uint8_t code : codes) {
    // Not the owner's events: the key is reported to the grabbing window, the one the reader knows.
    if (on) {
      xcb_grab_key(g.conn, 0, window, XCB_MOD_MASK_ANY, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC);
    } else {
      xcb_ungrab_key(g.conn, code, window, XCB_MOD_MASK_ANY);
    }
  }
  xcb_flush(g.conn);
}

bool takes_key(const std::optional<std::vector<KeyZone>>& zones, int x, int y) {
  if (!zones) return true;
  for (const KeyZone& z : *zones) {
    if (x >= z.x0 && x < z.x1 && y >= z.y0 && y < z.y1) return true;
  }
  return false;
}

std::vector<HeldPointerEvent> take_held_events(PointerGrabs& g) {
  std::vector<HeldPointerEvent> out;
  {
    std::lock_guard lock(g.mutex);
    out.swap(g.queue);
  }
  fold_moves(out);
  return out;
}

}  // namespace bkl_gui::native
