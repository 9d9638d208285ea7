/*
 * Asks the desktop portal's file chooser, over a D-Bus session bus, for one folder or file path,
 * and blocks until the user closes the dialog. choose opens the bus and subscribes to the Response
 * signal on the request path it predicts from its unique name and a fresh token. It then sends
 * OpenFile or SaveFile with options built by append_options, and pumps the bus until on_response
 * fills the Response it shares through userdata. When no portal can be reached, the result is an
 * Unavailable Pick carrying a reason from why_unavailable. choose_any turns that into a fallback
 * to the dialog programs of bkl_ui::dialog::show, while a cancel ends there.
 */
#include "bkl_app/chrome/portal_dialog.hpp"

#include <fmt/core.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "bkl_app/session_bus.hpp"
#include "bkl_gui_native/clipboard_data.hpp"
#include "bkl_ui/transfer/dialog.hpp"

namespace bkl_app::portal_dialog {
namespace {

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* FILE_CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";

// on_response fills this through the signal match's userdata. got turns true once the response
// code is read, and that ends choose's wait loop.
struct Response {
  bool got{false};
  std::uint32_t code{2};
  std::vector<std::string> uris{};
};

// Parses the Response signal's code (u) and results (a{sv}). Only the "uris" entry's strings are
// collected; other entries' variants are skipped. If the code cannot be read, got stays false and
// choose keeps waiting.
int on_response(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto& r = *static_cast<Response*>(userdata);
  if (sd_bus_message_read(m, "u", &r.code) < 0) return 0;
  r.got = true;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) break;
    if (std::strcmp(key, "uris") == 0 && sd_bus_message_enter_container(m, 'v', "as") > 0) {
      if (sd_bus_message_enter_container(m, 'a', "s") > 0) {
        const char* uri = nullptr;
        while (sd_bus_message_read(m, "s", &uri) > 0) r.uris.emplace_back(uri);
        sd_bus_message_exit_container(m);
      }
      sd_bus_message_exit_container(m);
    } else {
      sd_bus_message_skip(m, "v");
    }
    // Each dict entry is closed after its key and value are consumed, so the next enter_container
    // reads the following entry.
    sd_bus_message_exit_container(m);
  }
  return 0;
}

std::string bus_text(int r) { return std::strerror(-r); }

// The request object the portal will answer on: its path is made of our unique bus name and a
// token of ours, so we listen there before calling and cannot miss a fast answer.
std::string request_path(sd_bus* bus, const std::string& token) {
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus, &unique) < 0 || !unique) return {};
  // Example: the unique name ":1.42" becomes "1_42", giving ".../request/1_42/bkl123_1" for the
  // token "bkl123_1".
  std::string sender = unique[0] == ':' ? unique + 1 : unique;
  for (char& c : sender)
    if (c == '.') c = '_';
  return fmt::format("/org/freedesktop/portal/desktop/request/{}/{}", sender, token);
}

Pick unavailable(std::string why) { return Pick{Pick::Unavailable, {}, std::move(why)}; }

// Why no portal could be asked, in words: no bus for this login, a portal that is not there, or
// one that did not answer in time; anything else with the bus library's own words.
std::string why_unavailable(int r, const sd_bus_error& err, std::chrono::milliseconds call_wait) {
  if (r == -ENOENT || r == -ENOMEDIUM || r == -ECONNREFUSED) {
    return "no session bus runs for this login (DBUS_SESSION_BUS_ADDRESS is not set, or nothing listens there)";
  }
  // Example: a call_wait of 25000 ms reads "25 s".
  if (r == -ETIMEDOUT) return fmt::format("the desktop portal did not answer within {} s", call_wait.count() / 1000.0);
  auto named = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return sd_bus_error_has_name(&err, n); });
  };
  if (named({SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER})) return "no desktop portal runs on the session bus";
  if (named({SD_BUS_ERROR_UNKNOWN_METHOD, SD_BUS_ERROR_UNKNOWN_OBJECT, SD_BUS_ERROR_UNKNOWN_INTERFACE})) {
    return "the desktop portal offers no file chooser";
  }
  return fmt::format("the session bus said: {}", err.message ? err.message : bus_text(r));
}

// The call's options: the request's token, and what the chooser is for (a folder, a file name to
// save under, the kinds of file to open).
int append_options(sd_bus_message* call, const bkl_ui::dialog::DialogRequest& req, const std::string& token) {
  using bkl_ui::dialog::DialogKind;
  int r = sd_bus_message_open_container(call, 'a', "{sv}");
  // Once any append fails, later entries do nothing, so r keeps the first error and append_options
  // returns it.
  auto entry = [&](const char* key, const char* sig, auto... values) {
    if (r < 0) return;
    r = sd_bus_message_append(call, "{sv}", key, sig, values...);
  };
  entry("handle_token", "s", token.c_str());
  entry("modal", "b", 1);
  switch (req.kind) {
    case DialogKind::PickFolder: entry("directory", "b", 1); break;
    case DialogKind::SaveFile: entry("current_name", "s", req.file_name.c_str()); break;
    case DialogKind::OpenFile: {
      // With no extensions, no filters entry is written and the chooser offers no filter.
      if (req.extensions.empty() || r < 0) break;
      // filters: a(sa(us)), one filter of glob patterns (kind 0).
      if (r >= 0) r = sd_bus_message_open_container(call, 'e', "sv");
      if (r >= 0) r = sd_bus_message_append(call, "s", "filters");
      if (r >= 0) r = sd_bus_message_open_container(call, 'v', "a(sa(us))");
      if (r >= 0) r = sd_bus_message_open_container(call, 'a', "(sa(us))");
      if (r >= 0) r = sd_bus_message_open_container(call, 'r', "sa(us)");
      if (r >= 0) r = sd_bus_message_append(call, "s", req.filter_name.c_str());
      if (r >= 0) r = sd_bus_message_open_container(call, 'a', "(us)");
      for (const auto& e : req.extensions) {
        if (r >= 0) r = sd_bus_message_append(call, "(us)", 0u, ("*." + e).c_str());
      }
      // Closes the five containers opened for the filter: the (us) array, the struct, the outer
      // array, the variant and the dict entry. The a{sv} itself is closed after the switch.
      for (int i = 0; i < 5 && r >= 0; ++i) r = sd_bus_message_close_container(call);
      break;
    }
  }
  if (r >= 0) r = sd_bus_message_close_container(call);
  return r;
}

}  // namespace

Pick pick_folder(const std::string& title, const std::string& bus_address, std::chrono::milliseconds call_wait) {
  bkl_ui::dialog::DialogRequest req;
  req.kind = bkl_ui::dialog::DialogKind::PickFolder;
  req.title = title;
  return choose(req, bus_address, call_wait);
}

Pick choose(const bkl_ui::dialog::DialogRequest& req, const std::string& bus_address,
            std::chrono::milliseconds call_wait) {
  // sd-bus takes its timeouts in microseconds.
  const auto call_timeout_us = static_cast<std::uint64_t>(std::chrono::microseconds(call_wait).count());
  const std::string& title = req.title;
  sd_bus* bus = nullptr;
  int r = session_bus::open(bus_address, &bus);
  if (r < 0) return unavailable(why_unavailable(r, sd_bus_error{}, call_wait));
  sd_bus_set_method_call_timeout(bus, call_timeout_us);

  // The process-wide counter, combined with 24 random bits, keeps tokens distinct between calls in
  // one process.
  static std::atomic<unsigned> serial{0};
  std::string token = fmt::format("bkl{}_{}", std::random_device{}() & 0xffffff, ++serial);
  std::string path = request_path(bus, token);
  Response resp;
  sd_bus_slot* slot = nullptr;
  // The match is installed before the call is sent, so a Response that arrives before sd_bus_call
  // returns is still caught.
  if (path.empty() ||
      (r = sd_bus_match_signal(bus, &slot, PORTAL, path.c_str(), REQUEST, "Response", on_response, &resp)) < 0) {
    sd_bus_flush_close_unref(bus);
    return unavailable("cannot listen for the portal's answer");
  }

  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error err = SD_BUS_ERROR_NULL;
  // PickFolder is also sent as OpenFile; the "directory" option makes it choose a folder.
  const char* method = req.kind == bkl_ui::dialog::DialogKind::SaveFile ? "SaveFile" : "OpenFile";
  r = sd_bus_message_new_method_call(bus, &call, PORTAL, PORTAL_PATH, FILE_CHOOSER, method);
  // The empty first string is the parent window identifier, meaning no parent.
  if (r >= 0) r = sd_bus_message_append(call, "ss", "", title.c_str());
  if (r >= 0) r = append_options(call, req, token);
  // The reply only carries the request handle and is not read; the choice arrives later as the
  // Response signal.
  if (r >= 0) r = sd_bus_call(bus, call, call_timeout_us, &err, &reply);
  Pick out;
  if (r < 0) {
    out = unavailable(why_unavailable(r, err, call_wait));
  } else {
    // Waits for the user: the portal answers when its dialog closes.
    while (!resp.got) {
      // sd_bus_process handles one message per call; a positive result means more may be queued,
      // so the loop processes again before waiting. sd_bus_wait blocks with no timeout, and an
      // interrupted wait is retried.
      r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r > 0) continue;
      if ((r = sd_bus_wait(bus, UINT64_MAX)) < 0 && r != -EINTR) break;
    }
    if (!resp.got) {
      out = unavailable("the portal went away: " + bus_text(r));
    } else if (resp.code == 0) {
      std::string list;
      for (const auto& u : resp.uris) list += u + "\n";
      // The URIs are joined with newlines and turned into local paths, and only the first is kept.
      // If no URI yields a local path, the pick counts as cancelled.
      auto paths = bkl_gui::native::local_file_paths(list);
      out = paths.empty() ? Pick{Pick::Cancelled, {}, {}} : Pick{Pick::Chosen, paths.front(), {}};
    } else {
      // 1: the user cancelled; 2: the dialog ended another way. Either way no second dialog.
      out = Pick{Pick::Cancelled, {}, {}};
    }
  }
  sd_bus_error_free(&err);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_slot_unref(slot);
  sd_bus_flush_close_unref(bus);
  return out;
}

bkl_ui::dialog::DialogResult choose_any(const bkl_ui::dialog::DialogRequest& req,
                                        const std::function<void(const std::string&)>& report,
                                        const std::string& bus_address) {
  // Uses choose's default call wait.
  auto picked = choose(req, bus_address);
  if (picked.kind == Pick::Chosen) return std::optional<std::string>{picked.path};
  // A cancel returns an empty choice without trying the fallback, so the user sees no second
  // dialog.
  if (picked.kind == Pick::Cancelled) return std::optional<std::string>{};
  if (report) report(fmt::format("bkl-app: no desktop portal for the file chooser ({}); trying dialog programs", picked.why));
  return bkl_ui::dialog::show(req);
}

}  // namespace bkl_app::portal_dialog
