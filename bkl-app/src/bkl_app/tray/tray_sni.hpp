#pragma once
// The status item on Linux desktops: a StatusNotifierItem with a dbusmenu menu, served over the
// session bus by sd-bus on a thread of its own ("bkl-tray"). A left click (Activate) and the
// menu's clicks are handed to callbacks on that thread; the menu opens on a right click, drawn
// by the desktop's status-bar host. When no host runs, the item stays on the bus and registers
// as soon as one appears.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_app::sni {

// One native menu entry. Key equivalents are shown beside the label.
struct NativeItem {
  enum class Kind : uint8_t { Separator, Standard, Check, Submenu };
  Kind kind{Kind::Standard};
  std::string id{};
  std::string label{};
  bool enabled{true};
  bool checked{false};
  // Modifier names ("Super", "Alt", "Control", "Shift") and the key, as the menu protocol spells them.
  std::vector<std::string> shortcut{};
  std::vector<NativeItem> children{};
  bool operator==(const NativeItem&) const = default;
};
using NativeMenu = std::vector<NativeItem>;

struct ItemOptions {
  std::string id{};
  std::string title{};
  std::string tooltip{};
  int icon_w{0};
  int icon_h{0};
  std::vector<uint8_t> icon_rgba{};  // row by row
  NativeMenu menu{};
};

struct Callbacks {
  std::function<void(const std::string& id)> on_menu{};
  std::function<void()> on_activate{};
};

struct StatusItem;
using TrayHandle = std::shared_ptr<StatusItem>;

struct Created {
  TrayHandle item{};
  // Why the item is not yet shown by a host (none when a host took it).
  std::optional<std::string> unregistered{};
};

// Connects to the session bus, exports the item and its menu, asks the host to show it and
// starts the item's thread. An error when the bus cannot be reached or the names not taken.
bkl_core::Result<Created> create(ItemOptions options, Callbacks callbacks);
// Replaces the menu; the host is told that the layout changed. Any thread.
void set_menu(StatusItem& item, NativeMenu menu);
void set_tooltip(StatusItem& item, std::string tooltip);
// The item's bus name ("org.kde.StatusNotifierItem-<pid>-<n>").
std::string bus_name(const StatusItem& item);

// The icon's pixels as the protocol carries them: ARGB, 32 bits per pixel, big-endian.
std::vector<uint8_t> argb_network_order(const std::vector<uint8_t>& rgba);

}  // namespace bkl_app::sni
