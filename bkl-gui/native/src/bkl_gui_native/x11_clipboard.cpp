#include "x11_clipboard.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "clipboard_data.hpp"

namespace bkl_gui::native {

struct X11Clipboard {
  xcb_connection_t* conn{nullptr};
  xcb_window_t win{0};
  xcb_atom_t clipboard{0};
  xcb_atom_t targets{0};
  xcb_atom_t incr{0};
  xcb_atom_t prop{0};  // where owners put their answers, on our window
  uint32_t abandoned{0};  // incremental transfers given up so far
};

void X11ClipboardClose::operator()(X11Clipboard* c) const {
  if (!c) return;
  if (c->conn) xcb_disconnect(c->conn);
  delete c;
}

namespace {

using Clock = std::chrono::steady_clock;
using EventPtr = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

// Plain request: the server always answers these, so no deadline is needed.
xcb_atom_t intern(xcb_connection_t* conn, std::string_view name, bool only_if_exists) {
  auto cookie = xcb_intern_atom(conn, only_if_exists ? 1 : 0, uint16_t(name.size()), name.data());
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn, cookie, nullptr);
  if (!r) return XCB_ATOM_NONE;
  const xcb_atom_t a = r->atom;
  std::free(r);
  return a;
}

// Waits for the first event that matches, until the deadline. Other events on this private
// connection (late answers of an earlier read) are dropped.
EventPtr wait_for(X11Clipboard& c, Clock::time_point deadline, const std::function<bool(const xcb_generic_event_t&)>& match) {
  for (;;) {
    xcb_flush(c.conn);
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c.conn)) {
      EventPtr owned(ev, &std::free);
      if (match(*ev)) return owned;
    }
    if (xcb_connection_has_error(c.conn)) return {nullptr, &std::free};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {nullptr, &std::free};
    pollfd p{xcb_get_file_descriptor(c.conn), POLLIN, 0};
    ::poll(&p, 1, int(std::min<int64_t>(left.count(), 1000)));
  }
}

uint8_t kind(const xcb_generic_event_t& ev) { return ev.response_type & 0x7f; }

enum class Answer : uint8_t { Given, Refused, Silent };

// Asks the owner to convert the clipboard to `target` and waits for its answer on our property.
Answer convert(X11Clipboard& c, xcb_atom_t target, Clock::time_point deadline) {
  xcb_convert_selection(c.conn, c.win, c.clipboard, target, c.prop, XCB_CURRENT_TIME);
  EventPtr ev = wait_for(c, deadline, [&](const xcb_generic_event_t& e) {
    if (kind(e) != XCB_SELECTION_NOTIFY) return false;
    const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
    return n.requestor == c.win && n.selection == c.clipboard && n.target == target;
  });
  if (!ev) return Answer::Silent;
  const bool given = reinterpret_cast<const xcb_selection_notify_event_t*>(ev.get())->property != XCB_ATOM_NONE;
  return given ? Answer::Given : Answer::Refused;
}

struct Property {
  xcb_atom_t type{XCB_ATOM_NONE};
  uint8_t format{0};
  std::string bytes{};
};

enum class Delete : uint8_t { No, Yes };

// Our property's whole value, at most `limit` bytes of it, then deletes it when asked (which,
// during an incremental transfer, asks the owner for the next chunk).
std::optional<Property> take_property(X11Clipboard& c, size_t limit, Delete del = Delete::Yes) {
  constexpr uint32_t CHUNK_LONGS = 1u << 18;  // 1 MiB a request
  Property out;
  uint32_t offset = 0;
  for (;;) {
    auto cookie = xcb_get_property(c.conn, 0, c.win, c.prop, XCB_GET_PROPERTY_TYPE_ANY, offset, CHUNK_LONGS);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c.conn, cookie, nullptr);
    if (!r) return std::nullopt;
    out.type = r->type;
    out.format = r->format;
    const auto* data = static_cast<const char*>(xcb_get_property_value(r));
    const size_t len = size_t(xcb_get_property_value_length(r));  // in bytes, whatever the format
    const uint32_t after = r->bytes_after;
    out.bytes.append(data, std::min(len, limit + 1 - std::min(limit + 1, out.bytes.size())));
    std::free(r);
    if (after == 0 || out.bytes.size() > limit || len == 0) break;
    offset += uint32_t(len / 4);
  }
  if (del == Delete::Yes) {
    xcb_delete_property(c.conn, c.win, c.prop);
    xcb_flush(c.conn);
  }
  return out;
}

// An owner left in the middle of a transfer still answers deletions of its property: later
// reads use another property so it cannot write into them.
void abandon(X11Clipboard& c) {
  ++c.abandoned;
  const std::string name = "BKL_CLIPBOARD_READ_" + std::to_string(c.abandoned % 8);
  if (const xcb_atom_t a = intern(c.conn, name, false)) c.prop = a;
}

std::vector<xcb_atom_t> offered_targets(X11Clipboard& c, Clock::time_point deadline, Clock::time_point end,
                                        bool& silent) {
  std::vector<xcb_atom_t> out;
  const Answer a = convert(c, c.targets, std::min(deadline, end));
  silent = a == Answer::Silent;
  if (a != Answer::Given) return out;
  auto p = take_property(c, 64 * 1024);
  if (!p || p->format != 32) return out;
  const size_t n = p->bytes.size() / 4;
  out.resize(n);
  std::copy_n(p->bytes.data(), n * 4, reinterpret_cast<char*>(out.data()));
  return out;
}

// An incremental transfer: the owner puts chunk after chunk on our property, each after we
// deleted the one before, and ends with an empty one.
std::optional<std::string> take_incr(X11Clipboard& c, size_t size_hint, size_t max_bytes, const ClipboardTimeouts& t,
                                     Clock::time_point end, bool& silent) {
  IncrAssembly a{max_bytes};
  // The hint is a lower bound: past the cap the answer is known without reading, and the
  // transfer is never started (it starts when we delete the property).
  if (size_hint > max_bytes) {
    abandon(c);
    return std::string(max_bytes + 1, '\0');
  }
  xcb_delete_property(c.conn, c.win, c.prop);
  a.bytes.reserve(size_hint);
  // Parts that keep coming may take longer than the owner's start: the transfer has its own,
  // longer bound.
  const auto transfer_end = std::max(end, Clock::now() + t.transfer);
  for (;;) {
    const auto deadline = std::min(Clock::now() + t.step, transfer_end);
    EventPtr ev = wait_for(c, deadline, [&](const xcb_generic_event_t& e) {
      if (kind(e) != XCB_PROPERTY_NOTIFY) return false;
      const auto& n = reinterpret_cast<const xcb_property_notify_event_t&>(e);
      return n.window == c.win && n.atom == c.prop && n.state == XCB_PROPERTY_NEW_VALUE;
    });
    if (!ev) {
      silent = true;
      abandon(c);
      return std::nullopt;
    }
    auto chunk = take_property(c, max_bytes);
    if (!chunk) return std::nullopt;
    if (!a.add(chunk->bytes)) break;
  }
  if (a.over) abandon(c);
  return std::move(a.bytes);
}

// The targets of a MIME type among those the owner offered, by name and atom.
void offered_for(X11Clipboard& c, std::string_view mime, const std::vector<xcb_atom_t>& offered,
                 std::vector<std::string>& names, std::vector<xcb_atom_t>& atoms) {
  for (std::string_view name : targets_for(mime)) {
    const xcb_atom_t a = intern(c.conn, name, true);
    if (a != XCB_ATOM_NONE && std::find(offered.begin(), offered.end(), a) != offered.end()) {
      names.emplace_back(name);
      atoms.push_back(a);
    }
  }
}

// The owner of the clipboard when it may be asked: none without one, for ourselves and for the
// owner that missed a deadline (until another program takes the clipboard).
// The clipboard's owner now (XCB_NONE for none); nothing when the connection is broken.
std::optional<xcb_window_t> current_owner(X11Clipboard& c) {
  if (xcb_connection_has_error(c.conn)) return std::nullopt;
  xcb_get_selection_owner_reply_t* o =
      xcb_get_selection_owner_reply(c.conn, xcb_get_selection_owner(c.conn, c.clipboard), nullptr);
  const xcb_window_t owner = o ? o->owner : XCB_NONE;
  std::free(o);
  return owner;
}

std::optional<xcb_window_t> owner_to_ask(X11Clipboard& c, ClipboardPeers& peers) {
  if (xcb_connection_has_error(c.conn)) return std::nullopt;
  // Late answers of an earlier read must not pass for this one's.
  while (xcb_generic_event_t* ev = xcb_poll_for_event(c.conn)) std::free(ev);
  const xcb_window_t owner = current_owner(c).value_or(XCB_NONE);
  if (owner == XCB_NONE || owner == peers.self || owner == peers.silent) return std::nullopt;
  peers.silent = 0;
  peers.silent_offered.clear();
  return owner;
}

// One read from the current owner; `silent` tells a missed deadline from a refusal, `chosen`
// that the owner offered the type.
std::optional<std::string> read_from(X11Clipboard& c, std::string_view mime, size_t max_bytes,
                                     const ClipboardTimeouts& t, Clock::time_point end, bool& silent, bool& chosen) {
  const std::vector<xcb_atom_t> offered = offered_targets(c, Clock::now() + t.step, end, silent);
  if (silent) return std::nullopt;
  std::vector<std::string> names;
  std::vector<xcb_atom_t> atoms;
  offered_for(c, mime, offered, names, atoms);
  const auto name = choose_target(mime, names);
  if (!name) return std::nullopt;
  chosen = true;
  const xcb_atom_t target = atoms[size_t(std::find(names.begin(), names.end(), *name) - names.begin())];

  const bool list = mime == MIME_URI_LIST;
  const size_t cap = list ? std::min<size_t>(max_bytes, 1u << 20) : max_bytes;
  const Answer a = convert(c, target, std::min(Clock::now() + t.step, end));
  silent = a == Answer::Silent;
  if (a != Answer::Given) return std::nullopt;
  auto first = take_property(c, cap, Delete::No);
  if (!first) return std::nullopt;
  std::string data;
  if (first->type == c.incr) {
    uint32_t hint = 0;
    if (first->bytes.size() >= 4) std::copy_n(first->bytes.data(), 4, reinterpret_cast<char*>(&hint));
    auto whole = take_incr(c, hint, cap, t, end, silent);
    if (!whole) return std::nullopt;
    data = std::move(*whole);
  } else {
    xcb_delete_property(c.conn, c.win, c.prop);
    xcb_flush(c.conn);
    data = std::move(first->bytes);
  }
  if (!list) return data;
  // A cut list would end in half a path: an overlong one is refused whole.
  if (data.size() > cap) return std::nullopt;
  return local_uri_list(data);
}

}  // namespace

X11ClipboardPtr open_x11_clipboard(const char* display_name) {
  int screen_no = 0;
  xcb_connection_t* conn = xcb_connect(display_name, &screen_no);
  X11ClipboardPtr c(new X11Clipboard{conn});
  if (!conn || xcb_connection_has_error(conn)) return nullptr;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screen_no && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) return nullptr;
  c->win = xcb_generate_id(conn);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, c->win, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  c->clipboard = intern(conn, "CLIPBOARD", false);
  c->targets = intern(conn, "TARGETS", false);
  c->incr = intern(conn, "INCR", false);
  c->prop = intern(conn, "BKL_CLIPBOARD_READ", false);
  if (!c->clipboard || !c->targets || !c->incr || !c->prop) return nullptr;
  return c;
}

std::optional<std::string> read_x11_clipboard(X11Clipboard& c, std::string_view mime, size_t max_bytes,
                                              ClipboardPeers& peers, const ClipboardTimeouts& t) {
  const auto end = Clock::now() + t.total;
  const std::optional<xcb_window_t> owner = owner_to_ask(c, peers);
  if (!owner) return std::nullopt;
  bool silent = false, chosen = false;
  auto read = read_from(c, mime, max_bytes, t, end, silent, chosen);
  if (silent) {
    peers.silent = *owner;
    peers.silent_offered = chosen ? std::string(mime) : std::string();
  }
  return read;
}

std::optional<bool> x11_clipboard_offers(X11Clipboard& c, std::string_view mime, ClipboardPeers& peers,
                                         const ClipboardTimeouts& t) {
  const auto end = Clock::now() + t.total;
  if (const std::optional<xcb_window_t> now = current_owner(c); now && *now == peers.silent && *now != XCB_NONE) {
    return peers.silent_offered == mime;
  }
  const std::optional<xcb_window_t> owner = owner_to_ask(c, peers);
  if (!owner) return std::nullopt;
  bool silent = false;
  const std::vector<xcb_atom_t> offered = offered_targets(c, Clock::now() + t.step, end, silent);
  if (silent) {
    peers.silent = *owner;
    peers.silent_offered.clear();
    return std::nullopt;
  }
  std::vector<std::string> names;
  std::vector<xcb_atom_t> atoms;
  offered_for(c, mime, offered, names, atoms);
  return !names.empty();
}

}  // namespace bkl_gui::native
