// The folder chooser through the desktop portal, against a portal of the test's own on a private
// session bus: the chosen folder comes back as a path, a cancel as nothing, and a bus without a
// portal says so (the caller then tries the dialog programs).
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <thread>

#include "../e2e/private_bus.hpp"
#include "bkl_app/chrome/portal_dialog.hpp"

namespace bkl_app {
namespace {

namespace pd = portal_dialog;

// Answers OpenFile as a portal does: the request's object path at once, then its Response signal
// with the code and the chosen URIs, as the dialog would when the user closes it.
struct FakePortal {
  sd_bus* bus{nullptr};
  sd_bus_slot* slot{nullptr};
  std::thread thread{};
  std::atomic<bool> stop{false};
  std::uint32_t code{0};
  std::vector<std::string> uris{};
  std::string asked_title{};
  bool asked_directory{false};

  static int open_file(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<FakePortal*>(userdata);
    const char* parent = nullptr;
    const char* title = nullptr;
    sd_bus_message_read(m, "ss", &parent, &title);
    self.asked_title = title;
    std::string token = "t";
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      if (std::string(key) == "handle_token") {
        const char* v = nullptr;
        sd_bus_message_read(m, "v", "s", &v);
        token = v;
      } else if (std::string(key) == "directory") {
        int v = 0;
        sd_bus_message_read(m, "v", "b", &v);
        self.asked_directory = v;
      } else {
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
    std::string sender = sd_bus_message_get_sender(m) + 1;
    for (char& c : sender)
      if (c == '.') c = '_';
    std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    sd_bus_reply_method_return(m, "o", path.c_str());
    sd_bus_message* sig = nullptr;
    sd_bus_message_new_signal(self.bus, &sig, path.c_str(), "org.freedesktop.portal.Request", "Response");
    sd_bus_message_append(sig, "u", self.code);
    sd_bus_message_open_container(sig, 'a', "{sv}");
    sd_bus_message_open_container(sig, 'e', "sv");
    sd_bus_message_append(sig, "s", "uris");
    sd_bus_message_open_container(sig, 'v', "as");
    sd_bus_message_open_container(sig, 'a', "s");
    for (const auto& u : self.uris) sd_bus_message_append(sig, "s", u.c_str());
    sd_bus_message_close_container(sig);
    sd_bus_message_close_container(sig);
    sd_bus_message_close_container(sig);
    sd_bus_message_close_container(sig);
    sd_bus_send(self.bus, sig, nullptr);
    sd_bus_message_unref(sig);
    return 1;
  }

  explicit FakePortal(const std::string& address) {
    static const sd_bus_vtable VTABLE[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", open_file, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    sd_bus_new(&bus);
    sd_bus_set_bus_client(bus, 1);
    sd_bus_set_address(bus, address.c_str());
    sd_bus_start(bus);
    sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser",
                             VTABLE, this);
    sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0);
    thread = std::thread([this] {
      while (!stop) {
        if (sd_bus_process(bus, nullptr) > 0) continue;
        sd_bus_wait(bus, 50'000);
      }
    });
  }
  ~FakePortal() {
    stop = true;
    thread.join();
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
  }
};

// The fake portal answers from a thread of its own, which a loaded machine may leave waiting for
// seconds: the calls wait for it far longer than the program waits for a real portal.
constexpr std::chrono::milliseconds PATIENT{120'000};

TEST(PortalDialog, TheChosenFolderComesBackAndACancelGivesNothing) {
  auto dir = std::filesystem::temp_directory_path() / ("bkl-portal-" + std::to_string(::getpid()));
  {
    bkl_test_bus::PrivateBus bus(dir / "bus");
    ASSERT_TRUE(bus.up());
    // No portal on the bus, or no bus at all: the caller is told to try something else, and the
    // log why in words.
    auto none = pd::pick_folder("Notes folder", bus.address, PATIENT);
    EXPECT_EQ(none.kind, pd::Pick::Unavailable);
    EXPECT_EQ(none.why, "no desktop portal runs on the session bus");
    auto no_bus = pd::pick_folder("Notes folder", "unix:path=" + (dir / "no-bus-here").string(), PATIENT);
    EXPECT_EQ(no_bus.kind, pd::Pick::Unavailable);
    EXPECT_TRUE(no_bus.why.starts_with("no session bus runs for this login")) << no_bus.why;

    FakePortal portal(bus.address);
    portal.uris = {"file:///home/lin/My%20Notes"};
    auto chosen = pd::pick_folder("Notes folder", bus.address, PATIENT);
    EXPECT_EQ(chosen.kind, pd::Pick::Chosen);
    EXPECT_EQ(chosen.path, "/home/lin/My Notes");
    EXPECT_EQ(portal.asked_title, "Notes folder");
    EXPECT_TRUE(portal.asked_directory);

    // Cancelled, or a link that is not a local folder: nothing is switched to, and no second dialog.
    portal.code = 1;
    portal.uris = {};
    EXPECT_EQ(pd::pick_folder("Notes folder", bus.address, PATIENT).kind, pd::Pick::Cancelled);
    portal.code = 0;
    portal.uris = {"https://example.invalid/x"};
    EXPECT_EQ(pd::pick_folder("Notes folder", bus.address, PATIENT).kind, pd::Pick::Cancelled);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace bkl_app
