#pragma once
// The X atoms both back ends use, interned once per connection: every name is written in
// atoms.cpp alone.
namespace bkl_core_x11 {

struct Atoms {
  unsigned long utf8_string{0};
  unsigned long clipboard{0};
  unsigned long manager{0};
  unsigned long wm_take_focus{0};
  unsigned long net_supporting{0};
  unsigned long net_active_window{0};
  unsigned long net_current_desktop{0};
  unsigned long net_workarea{0};
  unsigned long net_wm_name{0};
  unsigned long net_wm_icon{0};
  unsigned long net_wm_desktop{0};
  unsigned long net_wm_user_time{0};
  unsigned long net_opacity{0};
  unsigned long net_wm_state{0};
  unsigned long state_above{0};
  unsigned long state_sticky{0};
  unsigned long state_skip_taskbar{0};
  unsigned long state_skip_pager{0};
  unsigned long net_wm_window_type{0};
  unsigned long type_dock{0};
  unsigned long type_normal{0};
  unsigned long xsettings_settings{0};
};

// The table for a connection (an Xlib `Display*`), interned in one round trip at its first use
// and kept for the life of the process: a process speaks to one X server, whose atoms do not
// change. Any thread. A null display gets a table of zeros.
const Atoms& atoms_of(void* display);

}  // namespace bkl_core_x11
