// bkl-sysutil: the stand-ins for the macOS tools the application runs by name.
//
//   bkl-sysutil osascript -e 'display notification "<body>" with title "<title>"' [-e ...]
//       posts the notifications, in order, through the desktop's notification service (libnotify
//       over D-Bus). Only that statement is accepted, once per "-e" (a burst of reminders is one
//       run, not one process each); its texts are shown as they are: the body is markup-escaped
//       when the service would read markup, and nothing passes a shell. The first failure ends
//       the run, as a failing line ends a script.
//   bkl-sysutil defaults read <domain>
//       there are no per-application notification preferences here: the domain never exists.
//   bkl-sysutil --help (or -h)
//       prints this usage on standard output.
//
// Failures exit with status 1 and one line on standard error.
#include <glib.h>
#include <libnotify/notify.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_sys/system/notification_script.hpp"

namespace {

// One line, whatever the library's message holds.
int fail(std::string message) {
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// The library's own warnings would add lines to the one failure line the caller logs.
GLogWriterOutput drop_log(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

bool server_reads_body_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* c = caps; c; c = c->next) {
    if (std::string_view(static_cast<const char*>(c->data)) == "body-markup") markup = true;
  }
  g_list_free_full(caps, g_free);
  return markup;
}

// Where the session bus is looked for: its address, else the user's runtime folder. Without
// either the library would try to start a bus of its own and fail in its own words.
bool session_bus_reachable() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

int post(const std::vector<bkl_sys::system::NotificationText>& texts) {
  if (!session_bus_reachable()) return fail("no session bus: notification not shown");
  if (!notify_init("Brisklet")) return fail("notification service unavailable");
  const bool markup = server_reads_body_markup();
  for (const auto& text : texts) {
    std::string body = text.body;
    if (markup) {
      gchar* escaped = g_markup_escape_text(body.c_str(), gssize(body.size()));
      body = escaped;
      g_free(escaped);
    }
    NotifyNotification* n = notify_notification_new(text.title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    bool shown = notify_notification_show(n, &error);
    std::string message = error ? error->message : "notification not shown";
    if (error) g_error_free(error);
    g_object_unref(n);
    if (!shown) {
      notify_uninit();
      return fail(message);
    }
  }
  notify_uninit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_log_set_writer_func(drop_log, nullptr, nullptr);
  std::string_view tool = argc > 1 ? argv[1] : "";
  if (tool == "osascript") {
    if (argc < 4 || argc % 2 != 0) return fail("usage: osascript -e <script> [-e <script>]...");
    std::vector<bkl_sys::system::NotificationText> texts;
    for (int i = 2; i < argc; i += 2) {
      if (std::string_view(argv[i]) != "-e") return fail("usage: osascript -e <script> [-e <script>]...");
      auto text = bkl_sys::system::parse_notification_script(argv[i + 1]);
      if (!text) return fail("unsupported script");
      texts.push_back(std::move(*text));
    }
    return post(texts);
  }
  if (tool == "defaults") {
    if (argc != 4 || std::string_view(argv[2]) != "read") return fail("usage: defaults read <domain>");
    return fail(std::string("Domain ") + argv[3] + " does not exist");
  }
  if (tool == "--help" || tool == "-h") {
    std::fputs(
        "Usage: bkl-sysutil osascript -e 'display notification \"BODY\" with title \"TITLE\"' [-e ...]\n"
        "       bkl-sysutil defaults read DOMAIN\n"
        "The stand-ins for the tools Brisklet runs by name: posts notifications through the\n"
        "desktop's notification service; reads no per-application preferences.\n",
        stdout);
    return 0;
  }
  return fail("usage: bkl-sysutil osascript|defaults ...");
}
