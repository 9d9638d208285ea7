// A notification service for tests: owns org.freedesktop.Notifications on the session bus and
// appends every notification's summary and body to a file, each followed by a NUL byte.
//     test_notification_server <record file> [markup|plain|hang]
// With "markup" (the default) it advertises body markup, so a sender that did not escape its
// body would be caught; with "plain" it does not. With "hang" it never answers Notify. It creates "<record file>.ready" once it owns the name.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* XML = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

std::string record_file;
bool hang = false;
bool markup = true;
guint next_id = 1;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* inv, gpointer) {
  std::string m = method;
  if (m == "GetCapabilities") {
    const gchar* caps[] = {"body", markup ? "body-markup" : nullptr, nullptr};
    g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
  } else if (m == "GetServerInformation") {
    g_dbus_method_invocation_return_value(inv, g_variant_new("(ssss)", "test", "bkl", "1", "1.2"));
  } else if (m == "CloseNotification") {
    g_dbus_method_invocation_return_value(inv, nullptr);
  } else if (m == "Notify") {
    if (hang) {
      g_object_ref(inv);  // never answered
      return;
    }
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    if (FILE* f = std::fopen(record_file.c_str(), "ab")) {
      std::fwrite(summary, 1, std::char_traits<char>::length(summary) + 1, f);
      std::fwrite(body, 1, std::char_traits<char>::length(body) + 1, f);
      std::fclose(f);
    }
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", next_id++));
  }
}

void on_acquired(GDBusConnection*, const gchar*, gpointer) {
  if (FILE* f = std::fopen((record_file + ".ready").c_str(), "w")) std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  record_file = argv[1];
  std::string mode = argc > 2 ? argv[2] : "markup";
  hang = mode == "hang";
  markup = mode != "plain";
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(XML, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired,
                               nullptr, nullptr, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
