/*
 * Interns a fixed list of X atom names for a connection in one XInternAtoms request and keeps the
 * resulting Atoms table per Display in a process-wide map behind a mutex. NAMES pairs each name
 * with the Atoms field it fills, so intern walks the names sent and the atoms returned by the same
 * index.
 */
#include "bkl_core_x11/atoms.hpp"

#include <X11/Xlib.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace bkl_core_x11 {
namespace {

using Field = unsigned long Atoms::*;

// The 22 in the type must equal the number of entries listed; each entry's index ties the name
// sent to the member pointer that receives its atom.
constexpr std::array<std::pair<const char*, Field>, 22> NAMES{{
    {"UTF8_STRING", &Atoms::utf8_string},
    {"CLIPBOARD", &Atoms::clipboard},
    {"MANAGER", &Atoms::manager},
    {"WM_TAKE_FOCUS", &Atoms::wm_take_focus},
    {"_NET_SUPPORTING_WM_CHECK", &Atoms::net_supporting},
    {"_NET_ACTIVE_WINDOW", &Atoms::net_active_window},
    {"_NET_CURRENT_DESKTOP", &Atoms::net_current_desktop},
    {"_NET_WORKAREA", &Atoms::net_workarea},
    {"_NET_WM_NAME", &Atoms::net_wm_name},
    {"_NET_WM_ICON", &Atoms::net_wm_icon},
    {"_NET_WM_DESKTOP", &Atoms::net_wm_desktop},
    {"_NET_WM_USER_TIME", &Atoms::net_wm_user_time},
    {"_NET_WM_WINDOW_OPACITY", &Atoms::net_opacity},
    {"_NET_WM_STATE", &Atoms::net_wm_state},
    {"_NET_WM_STATE_ABOVE", &Atoms::state_above},
    {"_NET_WM_STATE_STICKY", &Atoms::state_sticky},
    {"_NET_WM_STATE_SKIP_TASKBAR", &Atoms::state_skip_taskbar},
    {"_NET_WM_STATE_SKIP_PAGER", &Atoms::state_skip_pager},
    {"_NET_WM_WINDOW_TYPE", &Atoms::net_wm_window_type},
    {"_NET_WM_WINDOW_TYPE_DOCK", &Atoms::type_dock},
    {"_NET_WM_WINDOW_TYPE_NORMAL", &Atoms::type_normal},
    {"_XSETTINGS_SETTINGS", &Atoms::xsettings_settings},
}};

Atoms intern(Display* dpy) {
  std::array<char*, NAMES.size()> names{};
  // XInternAtoms takes a `char**`, so the literal names are cast to fit it.
  for (std::size_t i = 0; i < NAMES.size(); ++i) names[i] = const_cast<char*>(NAMES[i].first);
  std::array<Atom, NAMES.size()> got{};
  // A name the server refused stays None; the others are good.
  XInternAtoms(dpy, names.data(), int(names.size()), False, got.data());
  Atoms out;
  for (std::size_t i = 0; i < NAMES.size(); ++i) out.*(NAMES[i].second) = got[i];
  return out;
}

}  // namespace

const Atoms& atoms_of(void* display) {
  static const Atoms NONE{};
  auto* dpy = static_cast<Display*>(display);
  if (!dpy) return NONE;
  static std::mutex mutex;
  // The map is allocated and never freed, so references already handed out stay valid through
  // static destruction at exit; an entry is never removed, even after its display closes.
  static auto* tables = new std::map<Display*, std::unique_ptr<Atoms>>();
  std::lock_guard lock(mutex);
  auto& t = (*tables)[dpy];
  if (!t) t = std::make_unique<Atoms>(intern(dpy));
  return *t;
}

}  // namespace bkl_core_x11
