/*
 * A test-only D-Bus setup built on sd-bus. PrivateBus starts its own dbus-daemon on a socket in
 * the given folder and points DBUS_SESSION_BUS_ADDRESS at it, so a Watcher or ItemClient made
 * afterwards opens that bus through sd_bus_open_user. Watcher owns the watcher name and, on its
 * own thread, records the names items register. ItemClient addresses one such name: it reads
 * properties, parses the GetLayout reply through read_node into a LayoutNode tree, and sends
 * clicks by id, which find_label looks up. It counts LayoutUpdated signals only while
 * wait_layout_update processes its bus.
 */
#pragma once
// A private D-Bus session for tests (its own dbus-daemon, no service activation), a test
// status-bar watcher that records the items registering with it, and a client that reads a
// status item's properties and menu layout and clicks its entries.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// posix_spawn takes an environment explicitly; passing environ gives the daemon the test's own.
extern char** environ;

namespace bkl_test_bus {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr const char* DBUS_DAEMON = "/usr/bin/dbus-daemon";

// A bus of its own in a folder; DBUS_SESSION_BUS_ADDRESS names it while it lives.
struct PrivateBus {
  fs::path dir{};
  pid_t pid{-1};
  std::string address{};

  // The config lets any peer send, receive and own any name, and names no service directories. The
  // daemon's output goes to /dev/null, and --nofork keeps pid the daemon's own, so the
  // destructor's kill reaches it.
  explicit PrivateBus(fs::path folder) : dir(std::move(folder)) {
    fs::create_directories(dir);
    std::ofstream(dir / "bus.conf") << "<busconfig><type>session</type><listen>unix:path=" << (dir / "bus").string()
                                    << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                       "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                                       "</policy></busconfig>\n";
    std::string conf = "--config-file=" + (dir / "bus.conf").string();
    std::string prog = DBUS_DAEMON, nofork = "--nofork", nopid = "--nopidfile";
    char* argv[] = {prog.data(), conf.data(), nofork.data(), nopid.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // A failed spawn leaves pid at -1, which up() reports as false.
    if (::posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // Waits at most 500 × 10 ms = 5 s for the socket file. The address is set even if the file
    // never appeared, and a socket file does not yet mean the daemon answers.
    for (int i = 0; i < 500 && !fs::exists(dir / "bus"); ++i) std::this_thread::sleep_for(10ms);
    address = "unix:path=" + (dir / "bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  // Unsets the variable first so nothing later opens a bus that is going away, then kills and
  // reaps the daemon.
  ~PrivateBus() {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  bool up() const { return pid > 0 && fs::exists(dir / "bus"); }
};

// A status-bar host's watcher: owns org.kde.StatusNotifierWatcher and records registrations.
struct Watcher {
  sd_bus* bus{nullptr};
  std::thread thread{};
  std::atomic<bool> stop{false};
  // Guards items, which the bus thread appends to while the test thread reads.
  std::mutex mu{};
  std::vector<std::string> items{};

  // Replies with an empty return even when the argument cannot be read. Names are kept in arrival
  // order, duplicates included.
  static int on_register(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* w = static_cast<Watcher*>(userdata);
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) >= 0) {
      std::lock_guard lock(w->mu);
      w->items.emplace_back(name);
    }
    return sd_bus_reply_method_return(m, "");
  }

  bool start() {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", on_register, 0),
        SD_BUS_VTABLE_END};
    // A daemon that has only just made its socket may not answer yet on a busy machine: try again
    // for a few seconds.
    bool ready = false;
    // At most 50 attempts 100 ms apart, about 5 s in all; each retry closes the half-set-up
    // connection and opens a fresh one.
    for (int attempt = 0; attempt < 50 && !ready; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (bus) bus = sd_bus_flush_close_unref(bus);
      ready = sd_bus_open_user(&bus) >= 0 &&
              sd_bus_add_object_vtable(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                       vtable, this) >= 0 &&
              sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0) >= 0;
    }
    if (!ready) return false;
    // After start only this thread touches bus. It drains every pending message, then waits at
    // most 50 ms, so a stop request is seen within about that time.
    thread = std::thread([this] {
      while (!stop.load()) {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        sd_bus_wait(bus, 50'000);
      }
    });
    return true;
  }
  ~Watcher() {
    // The thread must have ended before the bus it processes is closed, hence stop, join, then
    // unref.
    stop.store(true);
    if (thread.joinable()) thread.join();
    if (bus) sd_bus_flush_close_unref(bus);
  }
  std::vector<std::string> registered() {
    std::lock_guard lock(mu);
    return items;
  }
  // Returns the most recent registration, at once if one already exists; it polls every 20 ms and
  // gives nullopt when the time runs out.
  std::optional<std::string> wait_item(std::chrono::milliseconds within) {
    auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      if (auto r = registered(); !r.empty()) return r.back();
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
};

// One node of a menu layout as read back: its id, its properties as texts ("true"/"false" for
// booleans, keys joined by "+" for shortcuts) and its children.
struct LayoutNode {
  int32_t id{0};
  std::map<std::string, std::string> props{};
  std::vector<LayoutNode> children{};
};

// Parses one (ia{sv}av) struct at the reader's position. It returns 1 on success, 0 when no struct
// is there (the end of an enclosing array), and a negative code on error.
inline int read_node(sd_bus_message* m, LayoutNode& n) {
  int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
  if (r <= 0) return r;
  if ((r = sd_bus_message_read(m, "i", &n.id)) < 0) return r;
  if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    const char* contents = nullptr;
    char type = 0;
    if ((r = sd_bus_message_peek_type(m, &type, &contents)) < 0) return r;
    std::string sig = contents;
    std::string k = key;
    if ((r = sd_bus_message_enter_container(m, 'v', sig.c_str())) < 0) return r;
    std::string value;
    // Values become text: strings as they are, booleans as "true"/"false", integers in decimal.
    // Each inner list of an aas is joined with "+", so [["Control","S"]] gives "Control+S".
    if (sig == "s") {
      const char* s = nullptr;
      r = sd_bus_message_read(m, "s", &s);
      value = s ? s : "";
    } else if (sig == "b") {
      int b = 0;
      r = sd_bus_message_read(m, "b", &b);
      value = b ? "true" : "false";
    } else if (sig == "i") {
      int32_t i = 0;
      r = sd_bus_message_read(m, "i", &i);
      value = std::to_string(i);
    } else if (sig == "aas") {
      r = sd_bus_message_enter_container(m, 'a', "as");
      char** strv = nullptr;
      // read_strv allocates the list and its strings, and each is freed once appended.
      while (r >= 0 && sd_bus_message_at_end(m, 0) == 0 && (r = sd_bus_message_read_strv(m, &strv)) > 0) {
        for (char** p = strv; *p; ++p) {
          value += (value.empty() ? "" : "+") + std::string(*p);
          std::free(*p);
        }
        std::free(strv);
        strv = nullptr;
      }
      if (r >= 0) r = sd_bus_message_exit_container(m);
    } else {
      // A value of any other type is skipped, and its key still gets an empty string.
      r = sd_bus_message_skip(m, sig.c_str());
    }
    if (r < 0) return r;
    n.props[k] = value;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  // Here r is 0 when the dictionary simply ended, which is normal.
  if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  if ((r = sd_bus_message_enter_container(m, 'a', "v")) < 0) return r;
  // Each child is a variant holding another node struct, read recursively.
  while ((r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
    LayoutNode child;
    if ((r = read_node(m, child)) < 0) return r;
    n.children.push_back(std::move(child));
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  // Leaves the node's own struct.
  return sd_bus_message_exit_container(m) < 0 ? -1 : 1;
}

// A client of one status item on the session bus.
struct ItemClient {
  sd_bus* bus{nullptr};
  std::string name{};
  // Atomic, but it only changes inside sd_bus_process calls made from wait_layout_update.
  std::atomic<uint32_t> layout_updates{0};

  static int on_layout_updated(sd_bus_message*, void* userdata, sd_bus_error*) {
    static_cast<ItemClient*>(userdata)->layout_updates++;
    return 0;
  }

  // If the bus cannot be opened, bus stays null and every later call fails.
  explicit ItemClient(std::string item) : name(std::move(item)) {
    if (sd_bus_open_user(&bus) < 0) return;
    // Matches only LayoutUpdated signals from this item's name on /MenuBar.
    sd_bus_match_signal(bus, nullptr, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "LayoutUpdated",
                        on_layout_updated, this);
  }
  ~ItemClient() {
    if (bus) sd_bus_flush_close_unref(bus);
  }

  // On any failure the text is "<error>", which then shows in the failing test's message.
  std::string text_property(const char* prop) {
    char* out = nullptr;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = sd_bus_get_property_string(bus, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", prop,
                                       &err, &out);
    sd_bus_error_free(&err);
    std::string s = r >= 0 && out ? out : "<error>";
    std::free(out);
    return s;
  }
  // nullopt when the call fails, so a false property is told apart from an error.
  std::optional<bool> bool_property(const char* prop) {
    int b = 0;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = sd_bus_get_property_trivial(bus, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", prop,
                                        &err, 'b', &b);
    sd_bus_error_free(&err);
    if (r < 0) return std::nullopt;
    return b != 0;
  }
  // "<error>" when the call fails or the reply holds no object path.
  std::string object_property(const char* prop) {
    sd_bus_message* reply = nullptr;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    std::string out = "<error>";
    if (sd_bus_get_property(bus, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", prop, &err,
                            &reply, "o") >= 0) {
      const char* o = nullptr;
      if (sd_bus_message_read(reply, "o", &o) >= 0) out = o;
    }
    sd_bus_error_free(&err);
    sd_bus_message_unref(reply);
    return out;
  }
  // The first pixmap of the icon: width, height and bytes.
  std::optional<std::tuple<int, int, std::vector<uint8_t>>> icon() {
    sd_bus_message* reply = nullptr;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    std::optional<std::tuple<int, int, std::vector<uint8_t>>> out;
    // Only the first pixmap of the array is read; the bytes are returned as sent.
    if (sd_bus_get_property(bus, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap", &err,
                            &reply, "a(iiay)") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "(iiay)") > 0 &&
        sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
      int32_t w = 0, h = 0;
      const void* data = nullptr;
      size_t size = 0;
      if (sd_bus_message_read(reply, "ii", &w, &h) >= 0 && sd_bus_message_read_array(reply, 'y', &data, &size) >= 0) {
        auto* p = static_cast<const uint8_t*>(data);
        out.emplace(w, h, std::vector<uint8_t>(p, p + size));
      }
    }
    sd_bus_error_free(&err);
    sd_bus_message_unref(reply);
    return out;
  }
  std::optional<std::pair<uint32_t, LayoutNode>> layout() {
    sd_bus_message* reply = nullptr;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    std::optional<std::pair<uint32_t, LayoutNode>> out;
    // Parent id 0 with depth -1 asks for the whole tree, and the empty name list asks for every
    // property. The result is the layout revision and the root.
    if (sd_bus_call_method(bus, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout", &err, &reply, "iias",
                           0, -1, 0) >= 0) {
      uint32_t rev = 0;
      LayoutNode root;
      if (sd_bus_message_read(reply, "u", &rev) >= 0 && read_node(reply, root) > 0) out.emplace(rev, std::move(root));
    }
    sd_bus_error_free(&err);
    sd_bus_message_unref(reply);
    return out;
  }
  // Sends a "clicked" event with an empty string as data and timestamp 0, and returns whether the
  // call came back without error.
  bool click(int32_t id) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(bus, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event", &err, nullptr, "isvu",
                               id, "clicked", "s", "", uint32_t{0});
    sd_bus_error_free(&err);
    return r >= 0;
  }
  bool activate() {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    // Activation at position (0, 0).
    int r = sd_bus_call_method(bus, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                               &err, nullptr, "ii", 0, 0);
    sd_bus_error_free(&err);
    return r >= 0;
  }
  // Processes the bus until a layout update arrived after `seen` updates, at most `within`.
  bool wait_layout_update(uint32_t seen, std::chrono::milliseconds within) {
    // The caller passes the count read before its action. With seen = 2, it returns true once a
    // third signal has been processed. Each round drains the bus, then waits at most 20 ms.
    auto end = std::chrono::steady_clock::now() + within;
    while (layout_updates.load() <= seen && std::chrono::steady_clock::now() < end) {
      while (sd_bus_process(bus, nullptr) > 0) {
      }
      if (layout_updates.load() > seen) break;
      sd_bus_wait(bus, 20'000);
    }
    return layout_updates.load() > seen;
  }
};

// The id of the first node whose label is the text, anywhere in the tree.
inline std::optional<int32_t> find_label(const LayoutNode& n, const std::string& label) {
  // Depth-first: each child's label is checked before its subtree, and the root's own label is
  // never checked.
  for (const auto& c : n.children) {
    if (auto it = c.props.find("label"); it != c.props.end() && it->second == label) return c.id;
    if (auto deeper = find_label(c, label)) return deeper;
  }
  return std::nullopt;
}

}  // namespace bkl_test_bus
