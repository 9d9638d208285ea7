/*
 * Implements the hotkey facility over an XCB connection. open connects, finds the root window of
 * the connection's screen, reads the keyboard and modifier maps and makes an eventfd for stopping.
 * register_key grabs a combination on the root window and returns its index in grabs as the id;
 * set_handler starts one thread that reads key events, drops auto-repeat and calls the handler for
 * each matching grab. Registrations must come before set_handler, and both refuse once the thread
 * runs. Dropping the last owner of Conn stops the thread and closes the connection.
 */
#include "bkl_app/hotkeys/hotkeys_x11.hpp"

#include <fmt/core.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bkl_app/startup/panic.hpp"
#include "bkl_core_x11/user_time.hpp"

namespace bkl_app::hotkeys::x11 {

// A held key yields a release and a press with one time, so a press is a repeat when the key is
// still down or its last release carries this press's time.
bool RepeatFilter::press(uint8_t keycode, uint32_t time) {
  Key& k = keys[keycode];
  const bool repeat = k.down || (k.released_at && *k.released_at == time);
  k.down = true;
  k.released_at.reset();
  return !repeat;
}

void RepeatFilter::release(uint8_t keycode, uint32_t time) {
  Key& k = keys[keycode];
  k.down = false;
  k.released_at = time;
}

std::optional<uint32_t> keysym_for(std::string_view key) {
  if (key == KEY_COMMA) return 0x2c;
  // A letter key maps to its lowercase letter's code, which X uses as that letter's keysym; any
  // other code name has none.
  if (key.size() == 4 && key.starts_with("Key") && key[3] >= 'A' && key[3] <= 'Z') return uint32_t(key[3] - 'A' + 'a');
  return std::nullopt;
}

namespace {

constexpr uint32_t XK_SUPER_L = 0xffeb, XK_SUPER_R = 0xffec, XK_ALT_L = 0xffe9, XK_ALT_R = 0xffea,
                   XK_NUM_LOCK = 0xff7f;
// Lock is left out, so Caps Lock never keeps a press from matching; NumLock is masked out where
// events are read.
constexpr uint16_t RELEVANT = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 |
                              XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

struct Grab {
  uint8_t keycode{0};
  uint16_t mods{0};  // X modifier mask, without the locks
};

struct Conn {
  xcb_connection_t* c{nullptr};
  xcb_window_t root{0};
  uint8_t min_keycode{0};
  uint8_t per_keycode{0};
  std::vector<xcb_keysym_t> keysyms{};
  uint16_t super_mask{XCB_MOD_MASK_4};
  uint16_t alt_mask{XCB_MOD_MASK_1};
  uint16_t numlock_mask{XCB_MOD_MASK_2};
  std::vector<Grab> grabs{};
  int stop_fd{-1};
  std::thread thread{};

  // The eventfd write wakes the thread's poll, and the join comes before the disconnect because
  // the thread reads from the connection until it returns.
  ~Conn() {
    if (thread.joinable()) {
      uint64_t one = 1;
      ssize_t w = ::write(stop_fd, &one, sizeof one);
      (void)w;
      thread.join();
    }
    if (stop_fd >= 0) ::close(stop_fd);
    if (c) xcb_disconnect(c);
  }

  std::optional<uint8_t> keycode_for(xcb_keysym_t sym) const {
    // The unshifted column first: that is the key the user presses.
    for (size_t col = 0; col < per_keycode; ++col) {
      for (size_t i = 0; per_keycode && i < keysyms.size() / per_keycode; ++i) {
        if (keysyms[i * per_keycode + col] == sym) return uint8_t(min_keycode + i);
      }
    }
    return std::nullopt;
  }

  void read_mapping() {
    const xcb_setup_t* setup = xcb_get_setup(c);
    min_keycode = setup->min_keycode;
    auto kc = xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1));
    if (auto* r = xcb_get_keyboard_mapping_reply(c, kc, nullptr)) {
      per_keycode = r->keysyms_per_keycode;
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
      keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
      std::free(r);
    }
    // Which ModN holds Super, Alt and NumLock; the usual assignment when the map says nothing.
    auto mc = xcb_get_modifier_mapping(c);
    if (auto* r = xcb_get_modifier_mapping_reply(c, mc, nullptr)) {
      const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(r);
      std::optional<uint16_t> super, alt, num;
      // Rows 3 to 7 of the modifier map are Mod1 to Mod5, so 1 << mod is that ModN's mask; the
      // first key found for each symbol decides.
      for (int mod = 3; mod < 8; ++mod) {
        for (int k = 0; k < r->keycodes_per_modifier; ++k) {
          xcb_keycode_t code = codes[mod * r->keycodes_per_modifier + k];
          if (!code || code < min_keycode || !per_keycode) continue;
          size_t row = size_t(code - min_keycode) * per_keycode;
          for (size_t col = 0; col < per_keycode && row + col < keysyms.size(); ++col) {
            xcb_keysym_t s = keysyms[row + col];
            uint16_t bit = uint16_t(1u << mod);
            if ((s == XK_SUPER_L || s == XK_SUPER_R) && !super) super = bit;
            if ((s == XK_ALT_L || s == XK_ALT_R) && !alt) alt = bit;
            if (s == XK_NUM_LOCK && !num) num = bit;
          }
        }
      }
      if (super) super_mask = *super;
      if (alt) alt_mask = *alt;
      if (num) numlock_mask = *num;
      std::free(r);
    }
  }

  uint16_t x_mods(uint16_t mods) const {
    uint16_t m = 0;
    if (mods & MOD_COMMAND) m |= super_mask;
    if (mods & MOD_OPTION) m |= alt_mask;
    if (mods & MOD_CONTROL) m |= XCB_MOD_MASK_CONTROL;
    if (mods & MOD_SHIFT) m |= XCB_MOD_MASK_SHIFT;
    return m;
  }

  // X matches a grab only on the exact modifier state, so each combination is grabbed with and
  // without Caps Lock and NumLock.
  std::array<uint16_t, 4> lock_variants() const {
    return {0, XCB_MOD_MASK_LOCK, numlock_mask, uint16_t(XCB_MOD_MASK_LOCK | numlock_mask)};
  }

  bkl_core::Result<uint32_t> grab(uint16_t mods, std::string_view key) {
    auto sym = keysym_for(key);
    if (!sym) return bkl_core::fail(fmt::format("no key for {}", key));
    auto code = keycode_for(*sym);
    if (!code) return bkl_core::fail(fmt::format("no key code for {} on this keyboard", key));
    Grab g{*code, x_mods(mods)};
    std::array<xcb_void_cookie_t, 4> cookies{};
    auto variants = lock_variants();
    for (size_t i = 0; i < variants.size(); ++i) {
      // All four requests go out before any check, so their errors are collected in one pass.
      cookies[i] = xcb_grab_key_checked(c, 0, root, uint16_t(g.mods | variants[i]), g.keycode, XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC);
    }
    std::optional<uint8_t> error;
    for (auto cookie : cookies) {
      if (auto* e = xcb_request_check(c, cookie)) {
        if (!error) error = e->error_code;
        std::free(e);
      }
    }
    if (error) {
      // All four or none: a half-grabbed combination would work only with some locks on.
      for (auto v : variants) xcb_ungrab_key(c, g.keycode, root, uint16_t(g.mods | v));
      xcb_flush(c);
      // An access error means another client already holds that grab.
      if (*error == XCB_ACCESS) return bkl_core::fail(fmt::format("{} is grabbed by another X client", combo_text(mods, key)));
      return bkl_core::fail(fmt::format("X error {} grabbing {}", *error, combo_text(mods, key)));
    }
    grabs.push_back(g);
    // The id is the grab's index, which run hands back to the handler.
    return uint32_t(grabs.size() - 1);
  }

  void run(const Facility::Handler& handler) {
    RepeatFilter filter;
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
      // Events xcb has already read and buffered would not make the socket readable, so the queue
      // is drained before each poll.
      while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
          auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
          // Reduces the state to the lock-free mask a grab was stored with.
          const uint16_t clean = uint16_t(k->state & RELEVANT & ~numlock_mask);
          if (type == XCB_KEY_RELEASE) {
            filter.release(k->detail, k->time);
          } else if (filter.press(k->detail, k->time)) {
            for (size_t id = 0; id < grabs.size(); ++id) {
              if (grabs[id].keycode != k->detail || grabs[id].mods != clean) continue;
              // The window this press opens asks for the keyboard with the press's own time.
              bkl_core_x11::note_user_time(k->time);
              handler(uint32_t(id), true);
            }
          }
        }
        std::free(ev);
      }
      if (xcb_connection_has_error(c)) return;
      // Waits without a timeout; the thread ends on a connection error, a poll failure other than
      // an interrupt, or a write to the stop eventfd.
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
    }
  }
};

}  // namespace

bkl_core::Result<Facility> open() {
  auto conn = std::make_shared<Conn>();
  int screen_no = 0;
  conn->c = xcb_connect(nullptr, &screen_no);
  if (!conn->c || xcb_connection_has_error(conn->c)) {
    const char* name = std::getenv("DISPLAY");
    return bkl_core::fail(name && *name ? fmt::format("cannot open display {}", name) : "DISPLAY is not set");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn->c));
  for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return bkl_core::fail("no screen");
  conn->root = it.data->root;
  conn->read_mapping();
  conn->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (conn->stop_fd < 0) return bkl_core::fail_errno();

  Facility f;
  // The callables hold only weak pointers, so keep is what keeps Conn alive; after it is dropped
  // they fail or do nothing.
  f.register_key = [weak = std::weak_ptr<Conn>(conn)](uint16_t mods, std::string_view key) -> bkl_core::Result<uint32_t> {
    auto c = weak.lock();
    if (!c || c->thread.joinable()) return bkl_core::fail("hotkey manager already running");
    return c->grab(mods, key);
  };
  f.set_handler = [weak = std::weak_ptr<Conn>(conn)](Facility::Handler handler) {
    auto c = weak.lock();
    if (!c || c->thread.joinable()) return;
    Conn* raw = c.get();
    // The raw pointer stays valid because Conn's destructor joins this thread before Conn is
    // freed.
    c->thread = std::thread([raw, handler = std::move(handler)] {
      startup::set_thread_name("bkl-hotkeys");
      raw->run(handler);
    });
  };
  f.keep = conn;
  return f;
}

}  // namespace bkl_app::hotkeys::x11

namespace bkl_app::hotkeys {

// Each call of the maker opens a new connection.
FacilityMaker x11_facility() { return [] { return x11::open(); }; }

}  // namespace bkl_app::hotkeys
