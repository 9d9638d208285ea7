// bkl-sysutil: the stand-ins for the macOS tools the application runs by name.
//
//   bkl-sysutil osascript -e 'display notification "<body>" with title "<title>"'
//       posts the notification through the desktop's notification service (libnotify over
//       D-Bus). Only that one statement is accepted; its texts are shown as they are: the body
//       is markup-escaped when the service would read markup, and nothing passes a shell.
//   bkl-sysutil defaults read <domain>
//       there are no per-application notification preferences here: the domain never exists.
//
// Failures exit with status 1 and one line on standard error.
#include <glib.h>
#include <libnotify/notify.h>

#include <cstdio>
#include <string>
#include <string_view>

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

int post(const bkl_sys::system::NotificationText& text) {
  if (!notify_init("Brisklet")) return fail("notification service unavailable");
  std::string body = text.body;
  if (server_reads_body_markup()) {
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
  notify_uninit();
  return shown ? 0 : fail(message);
}

}  // namespace

int main(int argc, char** argv) {
  g_log_set_writer_func(drop_log, nullptr, nullptr);
  std::string_view tool = argc > 1 ? argv[1] : "";
  if (tool == "osascript") {
    if (argc != 4 || std::string_view(argv[2]) != "-e") return fail("usage: osascript -e <script>");
    auto text = bkl_sys::system::parse_notification_script(argv[3]);
    if (!text) return fail("unsupported script");
    return post(*text);
  }
  if (tool == "defaults") {
    if (argc != 4 || std::string_view(argv[2]) != "read") return fail("usage: defaults read <domain>");
    return fail(std::string("Domain ") + argv[3] + " does not exist");
  }
  return fail("usage: bkl-sysutil osascript|defaults ...");
}
