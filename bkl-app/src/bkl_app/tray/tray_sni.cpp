/*
 * Serves one status item and its menu over the session bus with sd-bus. create connects, takes a
 * bus name, exports the item and menu tables with the StatusItem as their userdata, watches for a
 * watcher appearing, registers once and starts a thread that runs run(). Other threads hand over
 * menus and tooltips through set_menu and set_tooltip, which store them under mu and wake the
 * thread through an eventfd. The thread swaps them in with apply_pending, rebuilds the id index
 * and signals the host. All bus handlers run on that thread and read nodes, whose pointers lead
 * into menu, so both change only there.
 */
#include "bkl_app/tray/tray_sni.hpp"

#include <fmt/core.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "bkl_app/startup/panic.hpp"

namespace bkl_app::sni {

namespace {

constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* ITEM_IFACE = "org.kde.StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* MENU_IFACE = "com.canonical.dbusmenu";
constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";

// Makes each bus name distinct within the process: the second item made by process 4242 is named
// "...-4242-2".
std::atomic<int> ITEM_COUNT{0};

// One entry of the exported layout: its protocol id, the item (none for the root) and its
// children's ids.
struct Node {
  // Points into StatusItem::menu, so it is only valid until the menu is replaced; index_menu
  // rebuilds every node at that point.
  const NativeItem* item{nullptr};
  std::vector<int32_t> children{};
};

// The menu protocol reads "_" as a mnemonic mark: a list named "to_do" must show as typed.
std::string escape_label(std::string_view s) {
  // Doubles each underscore: "to_do" becomes "to__do", which the host shows as "to_do".
  std::string out;
  for (char c : s) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

}  // namespace

// The bus connection, the exported state and the thread serving them. Destroying it joins the
// thread before the bus is closed.
struct StatusItem {
  sd_bus* bus{nullptr};
  std::string name{};
  ItemOptions opts{};
  Callbacks cb{};
  std::vector<uint8_t> icon_argb{};

  // The item thread's own state.
  NativeMenu menu{};
  std::string tooltip{};
  // Raised by one for each applied menu. It is sent in GetLayout replies and in LayoutUpdated, so
  // a host can tell whether its copy is stale.
  uint32_t revision{1};
  // Keyed by protocol id. Id 0 is the root, which has no item.
  std::map<int32_t, Node> nodes{};
  // Never cleared, so an item keeps its protocol id across rebuilds and the id of a removed item
  // is not given out again. next_id starts at 1 because 0 belongs to the root.
  std::map<std::string, int32_t> ids{};  // stable protocol ids across rebuilds
  int32_t next_id{1};

  // Handed over from other threads.
  std::mutex mu{};
  // Only the latest value waits here: two set_menu calls between wakes leave only the second menu
  // to apply.
  std::optional<NativeMenu> pending_menu{};
  std::optional<std::string> pending_tooltip{};
  int wake_fd{-1};
  std::atomic<bool> stop{false};
  std::thread thread{};

  // Stop, wake and join come first, so the thread no longer uses the bus when it is flushed and
  // closed.
  ~StatusItem() {
    if (thread.joinable()) {
      stop.store(true);
      wake();
      thread.join();
    }
    if (bus) sd_bus_flush_close_unref(bus);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // A write adds one to the eventfd's counter, which makes it readable for poll. A failed write is
  // ignored.
  void wake() const {
    uint64_t one = 1;
    ssize_t w = ::write(wake_fd, &one, sizeof one);
    (void)w;
  }

  // emplace inserts only an absent key. Example: the first "settings" takes next_id 5, and next_id
  // becomes 6; every later lookup of "settings" returns 5.
  int32_t id_for(const std::string& key) {
    auto [it, fresh] = ids.emplace(key, next_id);
    if (fresh) ++next_id;
    return it->second;
  }

  // Walks depth first. Separators have no id of their own, so each gets a key with a running
  // number counted across the whole tree, submenus included. Two items with the same id share one
  // protocol id, and the node stored later replaces the earlier one.
  void index_items(const NativeMenu& items, std::vector<int32_t>& into, int& separators) {
    for (const auto& it : items) {
      const std::string key = it.kind == NativeItem::Kind::Separator ? fmt::format("\x01sep/{}", separators++) : it.id;
      const int32_t id = id_for(key);
      Node n{&it, {}};
      // The children are indexed first, so their ids are filled into n.children before the node is
      // stored.
      index_items(it.children, n.children, separators);
      nodes[id] = std::move(n);
      into.push_back(id);
    }
  }

  // Rebuilds the whole index from menu and puts the root under id 0 with the top-level ids as its
  // children.
  void index_menu() {
    nodes.clear();
    Node root;
    int separators = 0;
    index_items(menu, root.children, separators);
    nodes[0] = std::move(root);
  }

  // A blocking call, limited by the timeout set in create. It returns the failure text, or
  // strerror of the code when the bus gives no message, or none when a host took the item.
  std::optional<std::string> register_item() {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, WATCHER, WATCHER_PATH, WATCHER, "RegisterStatusNotifierItem", &err, &reply, "s",
                               name.c_str());
    std::optional<std::string> out;
    if (r < 0) out = err.message ? std::string(err.message) : std::string(std::strerror(-r));
    sd_bus_error_free(&err);
    sd_bus_message_unref(reply);
    return out;
  }

  // The pending values are taken under the lock and applied outside it, so set_menu never waits on
  // bus work. A new menu is always published, even an equal one; a tooltip is published only when
  // its text differs.
  void apply_pending() {
    std::optional<NativeMenu> m;
    std::optional<std::string> t;
    {
      std::lock_guard lock(mu);
      m = std::exchange(pending_menu, std::nullopt);
      t = std::exchange(pending_tooltip, std::nullopt);
    }
    if (m) {
      menu = std::move(*m);
      index_menu();
      ++revision;
      // Parent 0 tells the host that the whole tree changed and has to be fetched again.
      sd_bus_emit_signal(bus, MENU_PATH, MENU_IFACE, "LayoutUpdated", "ui", revision, int32_t{0});
    }
    if (t && *t != tooltip) {
      tooltip = std::move(*t);
      // The signal carries no data; the host reads the ToolTip property again.
      sd_bus_emit_signal(bus, ITEM_PATH, ITEM_IFACE, "NewToolTip", "");
    }
  }

  // Drains the bus until nothing is left, checks stop, applies pending values, and processes once
  // more for work that came in meanwhile. Only when that finds nothing does it sleep in poll on
  // the bus fd and the wake fd. A bus error ends the thread.
  void run() {
    for (;;) {
      int r = 0;
      do {
        r = sd_bus_process(bus, nullptr);
      } while (r > 0);
      if (r < 0 || stop.load()) return;
      apply_pending();
      r = sd_bus_process(bus, nullptr);
      if (r < 0) return;
      if (r > 0) continue;
      pollfd fds[2] = {{sd_bus_get_fd(bus), short(sd_bus_get_events(bus)), 0}, {wake_fd, POLLIN, 0}};
      uint64_t until = UINT64_MAX;
      int timeout = -1;
      // sd_bus_get_timeout gives an absolute CLOCK_MONOTONIC time in microseconds; it is turned
      // into milliseconds, rounded up. Example: 1500 µs left gives (1500 + 999) / 1000 = 2 ms; a
      // time already passed gives 0.
      if (sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint64_t now = uint64_t(ts.tv_sec) * 1'000'000 + uint64_t(ts.tv_nsec) / 1000;
        timeout = until <= now ? 0 : int((until - now + 999) / 1000);
      }
      // An interrupted poll just starts the loop again; any other poll error ends the thread.
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) {
        uint64_t n = 0;
        // Reading resets the eventfd's counter, so the next poll sleeps until the next wake.
        ssize_t rd = ::read(wake_fd, &n, sizeof n);
        (void)rd;
      }
    }
  }
};

namespace {

// The userdata of both tables and of the signal match is the StatusItem that create passed in.
StatusItem* self(void* userdata) { return static_cast<StatusItem*>(userdata); }

// --- The item's properties ---------------------------------------------------------------------

int get_text(sd_bus_message* reply, const std::string& value) { return sd_bus_message_append(reply, "s", value.c_str()); }

// One getter serves every item property, chosen by the property's name; only Id, Title, IconPixmap
// and ToolTip depend on the item.
int prop_item(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
  StatusItem* s = self(userdata);
  const std::string_view p = property;
  if (p == "Category") return get_text(reply, "ApplicationStatus");
  if (p == "Id") return get_text(reply, s->opts.id);
  if (p == "Title") return get_text(reply, s->opts.title);
  if (p == "Status") return get_text(reply, "Active");
  if (p == "WindowId") return sd_bus_message_append(reply, "i", int32_t{0});
  if (p == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  if (p == "Menu") return sd_bus_message_append(reply, "o", MENU_PATH);
  // An array holding one (width, height, bytes) struct. The bytes were already reordered to ARGB
  // in create.
  if (p == "IconPixmap") {
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(reply, "ii", int32_t(s->opts.icon_w), int32_t(s->opts.icon_h));
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', s->icon_argb.data(), s->icon_argb.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
  // Sent as an empty icon name, an empty pixmap array, the tooltip text as the title and an empty
  // body.
  if (p == "ToolTip") {
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_append(reply, "ss", s->tooltip.c_str(), "");
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
  // IconName, OverlayIconName, AttentionIconName, IconThemePath: the pixmap is the icon.
  return get_text(reply, "");
}

int m_activate(sd_bus_message* m, void* userdata, sd_bus_error*) {
  StatusItem* s = self(userdata);
  if (s->cb.on_activate) s->cb.on_activate();
  return sd_bus_reply_method_return(m, "");
}

// Middle clicks, scrolls and a host's request to show the menu itself change nothing.
int m_ignore(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// ToolTip is the only property not marked const, since it changes; the host may cache all the
// others.
const sd_bus_vtable ITEM_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", prop_item, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", prop_item, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", prop_item, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", prop_item, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", prop_item, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", prop_item, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", prop_item, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", prop_item, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconName", "s", prop_item, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", prop_item, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", prop_item, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", prop_item, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", prop_item, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", m_activate, 0),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", m_ignore, 0),
    SD_BUS_METHOD("ContextMenu", "ii", "", m_ignore, 0),
    SD_BUS_METHOD("Scroll", "is", "", m_ignore, 0),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END};

// --- The menu ------------------------------------------------------------------------------

bool wanted(const std::vector<std::string>& names, std::string_view name) {
  // An empty list of names means that every property is wanted.
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// Appends one dictionary entry: the key, and the value wrapped in a variant of the given type.
int append_entry(sd_bus_message* m, const char* key, const char* type, auto... value) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", key);
  if (r >= 0) r = sd_bus_message_append(m, "v", type, value...);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// The root gets only children-display. A separator gets only its type. Other items get a label, an
// enabled flag, a checkmark and its state (0 or 1) for Check items, children-display for submenus,
// and a shortcut when there is one.
int append_props(sd_bus_message* m, const Node& n, const std::vector<std::string>& names) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  using Kind = NativeItem::Kind;
  const NativeItem* it = n.item;
  if (!it) {
    if (r >= 0 && wanted(names, "children-display")) r = append_entry(m, "children-display", "s", "submenu");
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
  }
  if (it->kind == Kind::Separator) {
    if (r >= 0 && wanted(names, "type")) r = append_entry(m, "type", "s", "separator");
  } else {
    const std::string label = escape_label(it->label);
    if (r >= 0 && wanted(names, "label")) r = append_entry(m, "label", "s", label.c_str());
    if (r >= 0 && wanted(names, "enabled")) r = append_entry(m, "enabled", "b", int(it->enabled));
    if (it->kind == Kind::Check) {
      if (r >= 0 && wanted(names, "toggle-type")) r = append_entry(m, "toggle-type", "s", "checkmark");
      if (r >= 0 && wanted(names, "toggle-state")) r = append_entry(m, "toggle-state", "i", int32_t(it->checked));
    }
    if (it->kind == Kind::Submenu && r >= 0 && wanted(names, "children-display")) {
      r = append_entry(m, "children-display", "s", "submenu");
    }
    // The shortcut is a list of lists holding one combination, such as {"Control", "Shift", "N"}.
    // The null entry ends the list for append_strv, and the three closes end the outer array, the
    // variant and the entry.
    if (!it->shortcut.empty() && r >= 0 && wanted(names, "shortcut")) {
      r = sd_bus_message_open_container(m, 'e', "sv");
      if (r >= 0) r = sd_bus_message_append(m, "s", "shortcut");
      if (r >= 0) r = sd_bus_message_open_container(m, 'v', "aas");
      if (r >= 0) r = sd_bus_message_open_container(m, 'a', "as");
      std::vector<const char*> keys;
      for (const auto& k : it->shortcut) keys.push_back(k.c_str());
      keys.push_back(nullptr);
      if (r >= 0) r = sd_bus_message_append_strv(m, const_cast<char**>(keys.data()));
      for (int i = 0; i < 3 && r >= 0; ++i) r = sd_bus_message_close_container(m);
    }
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// A depth of -1 means the whole subtree and 0 means the node with an empty child list. Otherwise
// each level takes one off: depth 1 from the root gives the top-level items, each with no
// children.
int append_layout(sd_bus_message* m, const StatusItem& s, int32_t id, int depth, const std::vector<std::string>& names) {
  // The caller has checked the parent id, and child ids come from the same index, so at() finds
  // them.
  const Node& n = s.nodes.at(id);
  int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_append(m, "i", id);
  if (r >= 0) r = append_props(m, n, names);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
  if (depth != 0) {
    for (int32_t child : n.children) {
      if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
      if (r >= 0) r = append_layout(m, s, child, depth < 0 ? -1 : depth - 1, names);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// The strings are freed after they are copied. When the read fails the list comes back empty,
// which wanted reads as all properties.
std::vector<std::string> read_strv(sd_bus_message* m) {
  char** strv = nullptr;
  std::vector<std::string> out;
  if (sd_bus_message_read_strv(m, &strv) >= 0 && strv) {
    for (char** p = strv; *p; ++p) {
      out.emplace_back(*p);
      std::free(*p);
    }
    std::free(strv);
  }
  return out;
}

// Builds and sends the method return by hand, because its content is filled in by the given
// function. Any failure is passed back as the handler's result.
int reply_with(sd_bus_message* m, auto&& fill) {
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) r = fill(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// Takes a parent id, a depth and property names. An unknown parent gets an InvalidArgs error
// instead of a layout.
int m_get_layout(sd_bus_message* m, void* userdata, sd_bus_error* err) {
  StatusItem* s = self(userdata);
  int32_t parent = 0, depth = -1;
  int r = sd_bus_message_read(m, "ii", &parent, &depth);
  if (r < 0) return r;
  std::vector<std::string> names = read_strv(m);
  if (!s->nodes.contains(parent)) {
    return sd_bus_error_setf(err, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", parent);
  }
  return reply_with(m, [&](sd_bus_message* reply) {
    int q = sd_bus_message_append(reply, "u", s->revision);
    if (q >= 0) q = append_layout(reply, *s, parent, depth, names);
    return q;
  });
}

// The id array is read in place, and its size is in bytes; hence the division by sizeof. Ids not
// in the index are left out of the reply without an error.
int m_get_group_properties(sd_bus_message* m, void* userdata, sd_bus_error*) {
  StatusItem* s = self(userdata);
  const int32_t* ids = nullptr;
  size_t size = 0;
  int r = sd_bus_message_read_array(m, 'i', reinterpret_cast<const void**>(&ids), &size);
  if (r < 0) return r;
  std::vector<int32_t> wanted_ids(ids, ids + size / sizeof(int32_t));
  std::vector<std::string> names = read_strv(m);
  return reply_with(m, [&](sd_bus_message* reply) {
    int q = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (int32_t id : wanted_ids) {
      auto it = s->nodes.find(id);
      if (it == s->nodes.end()) continue;
      if (q >= 0) q = sd_bus_message_open_container(reply, 'r', "ia{sv}");
      if (q >= 0) q = sd_bus_message_append(reply, "i", id);
      if (q >= 0) q = append_props(reply, it->second, names);
      if (q >= 0) q = sd_bus_message_close_container(reply);
    }
    if (q >= 0) q = sd_bus_message_close_container(reply);
    return q;
  });
}

// Answers label, enabled and toggle-state for items only. Any other name, or the root, gets an
// empty string variant.
int m_get_property(sd_bus_message* m, void* userdata, sd_bus_error* err) {
  StatusItem* s = self(userdata);
  int32_t id = 0;
  const char* name = nullptr;
  int r = sd_bus_message_read(m, "is", &id, &name);
  if (r < 0) return r;
  auto it = s->nodes.find(id);
  if (it == s->nodes.end()) return sd_bus_error_setf(err, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", id);
  // The one property as a variant: the same dictionary, filtered, read back by the caller.
  std::string wanted_name = name;
  return reply_with(m, [&](sd_bus_message* reply) {
    const NativeItem* n = it->second.item;
    if (wanted_name == "label" && n) return sd_bus_message_append(reply, "v", "s", escape_label(n->label).c_str());
    if (wanted_name == "enabled" && n) return sd_bus_message_append(reply, "v", "b", int(n->enabled));
    if (wanted_name == "toggle-state" && n) return sd_bus_message_append(reply, "v", "i", int32_t(n->checked));
    return sd_bus_message_append(reply, "v", "s", "");
  });
}

// Reacts only to "clicked", and ignores the root, separators, submenus and disabled items. The
// callback gets the item's own id string, not its protocol id, and runs on the item thread.
void clicked(StatusItem& s, int32_t id, std::string_view event) {
  if (event != "clicked") return;
  auto it = s.nodes.find(id);
  if (it == s.nodes.end() || !it->second.item) return;
  const NativeItem& n = *it->second.item;
  if (n.kind == NativeItem::Kind::Separator || n.kind == NativeItem::Kind::Submenu || !n.enabled) return;
  if (s.cb.on_menu) s.cb.on_menu(n.id);
}

int m_event(sd_bus_message* m, void* userdata, sd_bus_error*) {
  int32_t id = 0;
  const char* event = nullptr;
  int r = sd_bus_message_read(m, "is", &id, &event);
  if (r < 0) return r;
  std::string ev = event;
  clicked(*self(userdata), id, ev);
  return sd_bus_reply_method_return(m, "");
}

// All events are read before any is handled, so a message that fails partway through triggers no
// clicks. The reply's empty array reports that no id failed.
int m_event_group(sd_bus_message* m, void* userdata, sd_bus_error*) {
  std::vector<std::pair<int32_t, std::string>> events;
  int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
  if (r < 0) return r;
  // The loop ends when enter_container returns 0 at the end of the array.
  while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
    int32_t id = 0;
    const char* event = nullptr;
    uint32_t ts = 0;
    if ((r = sd_bus_message_read(m, "is", &id, &event)) < 0) return r;
    events.emplace_back(id, event);
    if ((r = sd_bus_message_skip(m, "v")) < 0) return r;
    if ((r = sd_bus_message_read(m, "u", &ts)) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  for (const auto& [id, ev] : events) clicked(*self(userdata), id, ev);
  return sd_bus_reply_method_return(m, "ai", 0);
}

// Always answers that no update is needed; changes reach the host through LayoutUpdated.
int m_about_to_show(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", 0); }
int m_about_to_show_group(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "aiai", 0, 0);
}

// Version 3 of the menu protocol; the icon theme path is an empty array.
int prop_menu(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*, sd_bus_error*) {
  const std::string_view p = property;
  if (p == "Version") return sd_bus_message_append(reply, "u", uint32_t{3});
  if (p == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
  if (p == "Status") return sd_bus_message_append(reply, "s", "normal");
  return sd_bus_message_append(reply, "as", 0);  // IconThemePath
}

const sd_bus_vtable MENU_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", prop_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", prop_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", prop_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", prop_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", m_get_layout, 0),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", m_get_group_properties, 0),
    SD_BUS_METHOD("GetProperty", "is", "v", m_get_property, 0),
    SD_BUS_METHOD("Event", "isvu", "", m_event, 0),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", m_event_group, 0),
    SD_BUS_METHOD("AboutToShow", "i", "b", m_about_to_show, 0),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", m_about_to_show_group, 0),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END};

// A status-bar host that starts after the item gets the item's registration.
int on_name_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  // Reacts only when the watcher name gets a new, non-empty owner; a watcher going away changes
  // nothing. Returning 0 leaves the signal to any other handlers.
  if (std::string_view(name) != WATCHER || !new_owner || !*new_owner) return 0;
  StatusItem* s = self(userdata);
  // Asynchronous and without a reply handler, so the item thread never waits on the new host.
  sd_bus_call_method_async(s->bus, nullptr, WATCHER, WATCHER_PATH, WATCHER, "RegisterStatusNotifierItem", nullptr,
                           nullptr, "s", s->name.c_str());
  return 0;
}

std::string bus_error(int r) { return fmt::format("D-Bus session: {}", std::strerror(-r)); }

}  // namespace

// Reorders each pixel from RGBA to ARGB: (10, 20, 30, 255) becomes (255, 10, 20, 30). Bytes of a
// trailing partial pixel stay 0.
std::vector<uint8_t> argb_network_order(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out(rgba.size());
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out[i] = rgba[i + 3];
    out[i + 1] = rgba[i];
    out[i + 2] = rgba[i + 1];
    out[i + 3] = rgba[i + 2];
  }
  return out;
}

// The item lives behind a shared_ptr, so its address stays fixed while the tables, the match and
// the thread hold it. An early return destroys it before any thread exists, closing whatever bus
// and fd were opened.
bkl_core::Result<Created> create(ItemOptions options, Callbacks callbacks) {
  auto item = std::make_shared<StatusItem>();
  StatusItem& s = *item;
  s.opts = std::move(options);
  s.cb = std::move(callbacks);
  s.icon_argb = argb_network_order(s.opts.icon_rgba);
  s.tooltip = s.opts.tooltip;
  s.menu = s.opts.menu;
  // Indexed before the thread starts, so the first GetLayout already finds the menu.
  s.index_menu();
  // Nonblocking, so neither wake() nor the drain in run() can stall.
  s.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s.wake_fd < 0) return bkl_core::fail_errno();
  int r = sd_bus_open_user(&s.bus);
  if (r < 0) return bkl_core::fail(bus_error(r));
  // A host that hangs must not hold up start-up.
  sd_bus_set_method_call_timeout(s.bus, 2'000'000);
  s.name = fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), ++ITEM_COUNT);
  // Flags 0: the name is taken outright or the creation fails.
  if ((r = sd_bus_request_name(s.bus, s.name.c_str(), 0)) < 0) return bkl_core::fail(bus_error(r));
  if ((r = sd_bus_add_object_vtable(s.bus, nullptr, ITEM_PATH, ITEM_IFACE, ITEM_VTABLE, &s)) < 0 ||
      (r = sd_bus_add_object_vtable(s.bus, nullptr, MENU_PATH, MENU_IFACE, MENU_VTABLE, &s)) < 0) {
    return bkl_core::fail(bus_error(r));
  }
  // Matches NameOwnerChanged for every name; the handler keeps only the watcher's.
  if ((r = sd_bus_match_signal(s.bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameOwnerChanged", on_name_owner_changed, &s)) < 0) {
    return bkl_core::fail(bus_error(r));
  }
  // Registers from this thread while no other thread uses the bus. A failed registration is not an
  // error: the reason goes into Created, the item stays on the bus, and the match above registers
  // it when a watcher appears.
  Created out{item, s.register_item()};
  // The thread holds a reference to the item; the destructor joins it before the item goes.
  s.thread = std::thread([&s] {
    startup::set_thread_name("bkl-tray");
    s.run();
  });
  return out;
}

// Replaces any menu not yet applied. The thread is woken after the lock is released.
void set_menu(StatusItem& item, NativeMenu menu) {
  {
    std::lock_guard lock(item.mu);
    item.pending_menu = std::move(menu);
  }
  item.wake();
}

void set_tooltip(StatusItem& item, std::string tooltip) {
  {
    std::lock_guard lock(item.mu);
    item.pending_tooltip = std::move(tooltip);
  }
  item.wake();
}

// The name is set once in create, before the thread starts, and returned as a copy.
std::string bus_name(const StatusItem& item) { return item.name; }

}  // namespace bkl_app::sni
