// The status item on a private D-Bus session with a test status-bar watcher: registration, the
// item's properties, the menu layout against the menu data, layout updates and clicks.
#include <gtest/gtest.h>

#include "../e2e/private_bus.hpp"
#include "bkl_app/tray/tray_setup.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using bkl_test_bus::ItemClient;
using bkl_test_bus::LayoutNode;
using bkl_test_bus::PrivateBus;
using bkl_test_bus::Watcher;
using bkl_ui::ext::ExtEvent;
using tray::MenuRow;
using namespace std::chrono_literals;

// These flags go both to setup_tray and to the expected menu built in the first test, so both
// sides agree; the third flag off leaves the edge-board hotkey out, as the no_edge case in
// tray_test shows.
const hotkeys::Flags FLAGS{true, true, false, true, true};

// The layout a host should see for native items: the properties the test client reads back,
// and the same for the children of each entry.
struct Expected {
  // Property names as the test client reads them back from the host side, each value compared as
  // text.
  std::map<std::string, std::string> props{};
  std::vector<Expected> children{};
  // The defaulted comparison walks props and children recursively, so one differing property
  // anywhere in the tree fails the whole check.
  bool operator==(const Expected&) const = default;
};

// Derives from the native items the properties a host should read: a separator carries only its
// type; other items carry an escaped label, enabled, check state, submenu display and a joined
// shortcut.
std::vector<Expected> expected(const sni::NativeMenu& items) {
  std::vector<Expected> out;
  for (const auto& n : items) {
    Expected e;
    auto& p = e.props;
    if (n.kind == sni::NativeItem::Kind::Separator) {
      p["type"] = "separator";
    } else {
      std::string label;
      // A label's underscore is doubled so it is not read as a mnemonic, e.g. "my_list" becomes
      // "my__list".
      for (char c : n.label) label += c == '_' ? std::string("__") : std::string(1, c);
      p["label"] = label;
      p["enabled"] = n.enabled ? "true" : "false";
      if (n.kind == sni::NativeItem::Kind::Check) {
        p["toggle-type"] = "checkmark";
        // The check state is "1" or "0", not true or false.
        p["toggle-state"] = n.checked ? "1" : "0";
      }
      if (n.kind == sni::NativeItem::Kind::Submenu) p["children-display"] = "submenu";
      std::string keys;
      // Keys are joined with '+': {"Super","Alt","N"} gives "Super+Alt+N"; an item without keys
      // gets no shortcut property at all.
      for (const auto& k : n.shortcut) keys += (keys.empty() ? "" : "+") + k;
      if (!keys.empty()) p["shortcut"] = keys;
    }
    // Recurses for every item, separators included, so their children must be empty on both sides
    // too.
    e.children = expected(n.children);
    out.push_back(std::move(e));
  }
  return out;
}

// Keeps only each node's properties and children, giving the same shape that expected() builds.
std::vector<Expected> seen(const std::vector<LayoutNode>& nodes) {
  std::vector<Expected> out;
  for (const auto& n : nodes) out.push_back({n.props, seen(n.children)});
  return out;
}

// Each test gets its own temp folder, fake world, private bus and the event queue that tray clicks
// are pushed onto.
class TrayBus : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::World world;
  std::unique_ptr<PrivateBus> bus;
  bkl_ui::ext::SharedExtQueue queue = bkl_ui::ext::make_ext_queue();

  void SetUp() override {
    // Skips, rather than fails, where no dbus-daemon binary is installed.
    if (!std::filesystem::exists(bkl_test_bus::DBUS_DAEMON)) GTEST_SKIP() << "no dbus-daemon";
    bus = std::make_unique<PrivateBus>(dir.path / "bus");
    ASSERT_TRUE(bus->up());
  }
  // Only the lists and the current index vary between tests; locale "en" and FLAGS stay fixed.
  std::optional<sni::TrayHandle> make(const std::vector<std::string>& lists, size_t current) {
    return tray::setup_tray(queue, lists, current, false, FLAGS, false, "en", world.ports());
  }
};

TEST_F(TrayBus, TheItemRegistersWithItsPropertiesAndTheMenuAsTheDataSays) {
  Watcher watcher;
  ASSERT_TRUE(watcher.start());
  auto item = make({"", "my_list", "Home"}, 2);
  ASSERT_TRUE(item && *item);
  // The streamed line is evaluated only when the expectation fails, that is, when lines is
  // non-empty, so indexing [0] there is within range.
  EXPECT_TRUE(world.lines.empty()) << world.lines[0].first;
  auto name = watcher.wait_item(2s);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, sni::bus_name(**item));
  // The registered name carries this process's id, followed by a further part after the dash.
  EXPECT_TRUE(name->starts_with("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-"));

  ItemClient client(*name);
  EXPECT_EQ(client.text_property("Id"), "bkl-main");
  EXPECT_EQ(client.text_property("Title"), "Brisklet");
  EXPECT_EQ(client.text_property("Status"), "Active");
  EXPECT_EQ(client.text_property("Category"), "ApplicationStatus");
  EXPECT_EQ(client.bool_property("ItemIsMenu"), std::optional<bool>(false));
  EXPECT_EQ(client.object_property("Menu"), "/MenuBar");
  auto icon = client.icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(std::get<0>(*icon), 32);
  EXPECT_EQ(std::get<1>(*icon), 32);
  // The icon travels with alpha first, so it is compared after the same reordering.
  EXPECT_EQ(std::get<2>(*icon), sni::argb_network_order(tray::icon_pixels()));

  auto layout = client.layout();
  ASSERT_TRUE(layout);
  // Rebuilt with the arguments given to setup_tray, so the host's tree is checked against the menu
  // data itself.
  const auto rows = tray::build_menu_spec({"", "my_list", "Home"}, 2, false, FLAGS, tray::TrayLabels::for_locale("en"),
                                          false);
  sni::NativeMenu native;
  tray::append_into(native, rows, FLAGS);
  EXPECT_TRUE(seen(layout->second.children) == expected(native));
  EXPECT_EQ(layout->second.props.at("children-display"), "submenu");
  // The list's underscore is shown, not taken as a mnemonic.
  EXPECT_TRUE(bkl_test_bus::find_label(layout->second, "my__list"));

  // A list change reaches the host within 2 s.
  const uint32_t seen = client.layout_updates.load();
  // The layout revision must grow after set_menu.
  const auto rev = layout->first;
  sni::NativeMenu next;
  tray::append_into(next,
                    tray::build_menu_spec({"", "Home", "Work"}, 2, false, FLAGS, tray::TrayLabels::for_locale("en"), false),
                    FLAGS);
  sni::set_menu(**item, std::move(next));
  // The update counter was read before set_menu, so an update that arrives before the wait starts
  // is still counted. From here on, `seen` names that counter, not the function.
  EXPECT_TRUE(client.wait_layout_update(seen, 2s));
  auto again = client.layout();
  ASSERT_TRUE(again);
  EXPECT_GT(again->first, rev);
  ASSERT_TRUE(bkl_test_bus::find_label(again->second, "Work"));
  EXPECT_FALSE(bkl_test_bus::find_label(again->second, "my__list"));

  // Clicks: a menu entry, the icon, a list, and entries that do nothing.
  ASSERT_TRUE(client.click(*bkl_test_bus::find_label(again->second, "Quick add")));
  // Activating the icon yields a second OpenQuickAdd; the Shortcuts submenu and its disabled
  // cheat-sheet row yield nothing, so six clicks give four events, in click order.
  ASSERT_TRUE(client.activate());
  ASSERT_TRUE(client.click(*bkl_test_bus::find_label(again->second, "Work")));
  ASSERT_TRUE(client.click(*bkl_test_bus::find_label(again->second, "Shortcuts")));
  ASSERT_TRUE(client.click(*bkl_test_bus::find_label(again->second, "Esc\u2003closes")));
  ASSERT_TRUE(client.click(*bkl_test_bus::find_label(again->second, "Exit")));
  EXPECT_EQ(queue->drain(), (std::vector<ExtEvent>{ExtEvent::OpenQuickAdd{}, ExtEvent::OpenQuickAdd{},
                                                   ExtEvent::SetCurrentBoard{"Work"}, ExtEvent::Quit{}}));
}

TEST_F(TrayBus, WithoutAHostTheItemWaitsAndRegistersWhenOneAppears) {
  auto item = make({""}, 0);
  ASSERT_TRUE(item && *item);
  // With no watcher running, exactly one line is said, at the "degrade" level, and the item still
  // exists.
  ASSERT_EQ(world.lines.size(), 1u);
  EXPECT_EQ(world.lines[0].first,
            "bkl: this desktop has no status area for the tray icon yet; it shows when one starts, and the edge board "
            "works meanwhile");
  EXPECT_EQ(world.lines[0].second, "degrade");
  Watcher watcher;
  ASSERT_TRUE(watcher.start());
  auto name = watcher.wait_item(2s);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, sni::bus_name(**item));
}

TEST_F(TrayBus, WithoutASessionBusThereIsNoItem) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path / "no-bus").string()).c_str(), 1);
  auto item = make({""}, 0);
  EXPECT_FALSE(item);
  ASSERT_EQ(world.lines.size(), 1u);
  EXPECT_TRUE(world.lines[0].first.starts_with("bkl: tray creation failed (running without tray, edge board still usable): "));
}

}  // namespace
}  // namespace bkl_app
