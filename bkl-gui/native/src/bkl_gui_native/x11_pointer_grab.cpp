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
#include <map>
#include <mutex>
#include <thread>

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
  // The keycodes of the keys grab_ending_keys grabs, with their keysyms: found at its first call;
  // guarded by mutex.
  std::optional<std::map<uint8_t, uint32_t>> ending_keys{};
  std::thread reader{};
};

namespace {

constexpr unsigned BUTTON1_MASK = 1u << 8;  // the state's button bits start at bit 8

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

// With the mutex held.
bool hold_keys_locked(PointerGrabs& g, uint32_t window, uint32_t time) {
  if (extend_hold(g.hold, time, window, hold_deadline())) return true;
  const bool ok = grab_keyboard_locked(g, window);
  if (ok) start_hold(g.hold, time, window, hold_deadline());
  return ok;
}

void let_keys_go_locked(PointerGrabs& g) {
  if (!g.hold.held) return;
  xcb_ungrab_keyboard(g.conn, XCB_CURRENT_TIME);
  // A button still down keeps the keyboard frozen by the press's own grab (see grab_presses) until
  // it comes up: thawed here too, so that a press held still lets every program's keys go at the
  // hold's deadline, not only at its release. Only then: the keys let go may hold an ending key
  // (see grab_ending_keys), whose grab freezes the keyboard again as the server hands it on, and
  // would be thawed by this before its hold is in place.
  if (g.buttons_down != 0) xcb_allow_events(g.conn, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
  xcb_flush(g.conn);
  g.hold.held.reset();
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
// keyboard where it was. True when the press went into the loop's queue with its hold.
bool let_keyboard_go(PointerGrabs& g, HeldPointerEvent& e, std::vector<HeldPointerEvent>& got) {
  bool held = false, queued = false;
  if (e.button == 1) {
    std::lock_guard lock(g.mutex);
    auto it = g.children.find(e.window);
    if (it != g.children.end()) {
      e.took_key = takes_key(it->second.zones, e.x, e.y);
      held = hold_keys_locked(g, it->second.window, e.time);
      if (held) {
        g.buttons_down = buttons_after(e);
        queue_with_hold(g, got, e);
        queued = true;
      }
    }
  }
  // Keys held already for an earlier click or key stay held: this press's freeze ends with them.
  if (!held) {
    std::lock_guard lock(g.mutex);
    held = g.hold.held.has_value();
  }
  // Held, the keyboard stays frozen past the release, by the hold's own grab.
  if (!held) xcb_allow_events(g.conn, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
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
        if (press) held = hold_keys_locked(g, child->second.window, e.time);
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
  if (e.kind == HeldPointerEvent::Kind::Press && let_keyboard_go(g, e, got)) return true;
  if (e.kind == HeldPointerEvent::Kind::KeyPress || e.kind == HeldPointerEvent::Kind::KeyRelease) {
    bool queued = false;
    const bool ours = read_ending_key(g, e, got, queued);
    if (ours && !queued) got.push_back(e);
    return ours;
  }
  {
    std::lock_guard lock(g.mutex);
    g.buttons_down = buttons_after(e);
  }
  got.push_back(e);
  return true;
}

// While the button of a holding click is down its moves and release keep the hold; once the loop
// has not said for that long, the keys go on.
void keep_or_end_hold(PointerGrabs& g, bool click_went_on) {
  std::lock_guard lock(g.mutex);
  if (click_went_on) keep_hold(g.hold, hold_deadline());
  if (timed_out(g.hold, Clock::now())) let_keys_go_locked(g);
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
  const uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
  for (uint8_t button = 1; ok && button <= 3; ++button) {
    // Not the owner's events: every report of the held pointer is counted from the pressed window.
    // The keyboard is held at the press until the reader has let it go (let_keyboard_go), so no key
    // typed after the press goes on before the hold of the keys after it is in place; the server
    // lets it go by itself at the release at the latest.
    const xcb_void_cookie_t c = xcb_grab_button_checked(g.conn, 0, child, mask, XCB_GRAB_MODE_ASYNC,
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
}

bool hold_keys(PointerGrabs& g, uint32_t window, uint32_t time) {
  bool held = false;
  {
    std::lock_guard lock(g.mutex);
    held = hold_keys_locked(g, window, time);
  }
  // The reader waits no longer than the hold's deadline.
  if (held) poke(g);
  return held;
}

bool keys_held(PointerGrabs& g) {
  std::lock_guard lock(g.mutex);
  return g.hold.held.has_value();
}

bool let_keys_go(PointerGrabs& g, uint32_t time, uint32_t kept_in) {
  {
    std::lock_guard lock(g.mutex);
    const Word word = take_word(g.hold, time, kept_in);
    if (word == Word::Nothing) return false;
    // Held on for a later click or key in the window that keeps the keyboard: the keys typed up to
    // now go on to it, in order, those typed before the later event first; the window's loop
    // handles each after the events before it. The keys typed from now on are held again at once,
    // for the later event's own word.
    std::vector<KeyHold::Held::Event> waiting;
    if (word == Word::LetGoAndHoldOn) waiting = g.hold.held->waiting;
    let_keys_go_locked(g);
    if (word == Word::LetGoAndHoldOn && grab_keyboard_locked(g, waiting.back().window)) {
      g.hold.held = KeyHold::Held{std::move(waiting), hold_deadline()};
    } else {
      // The server has handed the keys on once it answers (see let_keys_go in the header).
      std::free(xcb_get_input_focus_reply(g.conn, xcb_get_input_focus(g.conn), nullptr));
    }
  }
  // The reader waits no longer than a new deadline, and looks at what waiting for the answer read
  // into xcb's queue.
  poke(g);
  return true;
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
