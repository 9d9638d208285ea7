// A stand-in for another program that copied something: owns the X CLIPBOARD selection and
// serves each target given on the command line from a file, the way image editors and file
// managers do, until it loses the selection or is killed. Used by the desktop tests.
//
// Usage: bkl_clip_owner [--incr CHUNK] [--mute] [--break-off] TARGET FILE [TARGET FILE ...]
//   --incr CHUNK  data larger than CHUNK bytes goes as an incremental transfer of CHUNK-byte parts
//   --mute        take the selection and never answer (a hung owner)
//   --break-off   answer TARGETS and start each transfer in parts, then send no part (an owner
//                 that breaks off)
// Prints "ready" on stdout once it owns the selection.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

xcb_atom_t intern(xcb_connection_t* c, const std::string& name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// An incremental transfer under way: what is left to send to one requestor's property.
struct Outgoing {
  xcb_window_t requestor{0};
  xcb_atom_t property{0};
  xcb_atom_t type{0};
  const std::string* data{nullptr};
  size_t sent{0};
  bool finished{false};
};

}  // namespace

int main(int argc, char** argv) {
  size_t chunk = 0;
  bool mute = false;
  bool break_off = false;
  std::vector<std::pair<std::string, std::string>> served;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--incr" && i + 1 < argc) {
      chunk = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--mute") {
      mute = true;
    } else if (a == "--break-off") {
      break_off = true;
    } else if (i + 1 < argc) {
      std::ifstream in(argv[++i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "clip_owner: cannot read %s\n", argv[i]);
        return 2;
      }
      served.emplace_back(a, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
  }
  int screen_no = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_no);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "clip_owner: no display\n");
    return 2;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_no; ++i) xcb_screen_next(&it);
  const xcb_window_t win = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t clipboard = intern(c, "CLIPBOARD");
  const xcb_atom_t targets = intern(c, "TARGETS");
  const xcb_atom_t incr = intern(c, "INCR");
  std::map<xcb_atom_t, const std::string*> by_atom;
  std::vector<xcb_atom_t> offered{targets};
  for (const auto& [name, data] : served) {
    const xcb_atom_t a = intern(c, name);
    by_atom[a] = &data;
    offered.push_back(a);
  }
  xcb_set_selection_owner(c, win, clipboard, XCB_CURRENT_TIME);
  auto* o = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
  const bool owned = o && o->owner == win;
  std::free(o);
  if (!owned) {
    std::fprintf(stderr, "clip_owner: could not take the clipboard\n");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  std::vector<Outgoing> outgoing;
  while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned_ev(ev, &std::free);
    const uint8_t kind = ev->response_type & 0x7f;
    if (kind == XCB_SELECTION_CLEAR) break;
    if (mute) continue;
    if (kind == XCB_PROPERTY_NOTIFY) {
      const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
      if (p->state != XCB_PROPERTY_DELETE || break_off) continue;
      for (Outgoing& out : outgoing) {
        if (out.finished || out.requestor != p->window || out.property != p->atom) continue;
        // The requestor took the last part: the next one, or the empty end.
        const size_t n = std::min(chunk, out.data->size() - out.sent);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, out.requestor, out.property, out.type, 8, uint32_t(n),
                            out.data->data() + out.sent);
        out.sent += n;
        out.finished = n == 0;
      }
      std::erase_if(outgoing, [](const Outgoing& o2) { return o2.finished; });
      xcb_flush(c);
      continue;
    }
    if (kind != XCB_SELECTION_REQUEST) continue;
    const auto* r = reinterpret_cast<xcb_selection_request_event_t*>(ev);
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r->time;
    n.requestor = r->requestor;
    n.selection = r->selection;
    n.target = r->target;
    n.property = r->property == XCB_ATOM_NONE ? r->target : r->property;
    if (r->target == targets) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, n.property, XCB_ATOM_ATOM, 32,
                          uint32_t(offered.size()), offered.data());
    } else if (auto found = by_atom.find(r->target); found != by_atom.end()) {
      const std::string& data = *found->second;
      if (chunk > 0 && data.size() > chunk) {
        const uint32_t hint = uint32_t(data.size());
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, r->requestor, XCB_CW_EVENT_MASK, &mask);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, n.property, incr, 32, 1, &hint);
        outgoing.push_back(Outgoing{r->requestor, n.property, r->target, &data});
      } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, n.property, r->target, 8, uint32_t(data.size()),
                            data.data());
      }
    } else {
      n.property = XCB_ATOM_NONE;
    }
    xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c);
  }
  xcb_disconnect(c);
  return 0;
}
