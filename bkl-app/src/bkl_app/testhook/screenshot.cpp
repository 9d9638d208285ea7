/*
 * Captures the screen, or the visible part of one window found by its exact title, through Xlib
 * and writes it as an 8-bit RGB PNG with stb_image_write. find_by_title searches the window tree
 * from the root, depth first. shoot clips the window to the root's bounds, reads that rectangle
 * from the root window, and repacks each pixel into RGB rows.
 */
#include "bkl_app/testhook/screenshot.hpp"

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <stb_image_write.h>
// Xlib's macros would shadow our own names.
#undef Status
#undef None
#undef Bool

#include <algorithm>
#include <memory>
#include <vector>

namespace bkl_app::screenshot {
namespace {

::Window find_by_title(Display* dpy, ::Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(dpy, w, &name) && name) {
    bool match = title == name;
    XFree(name);
    if (match) return w;
  }
  ::Window root_ret = 0, parent = 0;
  ::Window* kids = nullptr;
  unsigned n = 0;
  // A failed tree query counts as not found (0), so one unreadable branch does not stop the search
  // of its siblings.
  if (!XQueryTree(dpy, w, &root_ret, &parent, &kids, &n)) return 0;
  ::Window found = 0;
  // The search stops at the first match, in the order XQueryTree lists the children, so with
  // duplicate titles only one window is shot.
  for (unsigned i = 0; i < n && !found; ++i) found = find_by_title(dpy, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

struct DisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

}  // namespace

bkl_core::Status shoot(const std::string& title, const std::filesystem::path& png) {
  // DisplayClose closes the connection on every return below, the early failures included.
  std::unique_ptr<Display, DisplayClose> dpy(XOpenDisplay(nullptr));
  if (!dpy) return bkl_core::fail("no display");
  ::Window root = DefaultRootWindow(dpy.get());
  XWindowAttributes ra;
  XGetWindowAttributes(dpy.get(), root, &ra);
  int x = 0, y = 0, w = ra.width, h = ra.height;
  if (!title.empty()) {
    ::Window win = find_by_title(dpy.get(), root, title);
    if (!win) return bkl_core::fail("no window titled " + title);
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy.get(), win, &a) || a.map_state != IsViewable) {
      return bkl_core::fail("window not shown: " + title);
    }
    ::Window child = 0;
    // The pixels are read from the root rather than from the window, so they show what is on
    // screen there, including anything overlapping it.
    XTranslateCoordinates(dpy.get(), win, root, 0, 0, &x, &y, &child);
    // Only the part on screen can be read.
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // Example: a 300 px wide window at x = -50 on a 1920 px screen gives x0 = 0 and x1 = 250, so
    // 250 columns are read.
    int x1 = std::min(x + a.width, ra.width), y1 = std::min(y + a.height, ra.height);
    if (x1 <= x0 || y1 <= y0) return bkl_core::fail("window off screen: " + title);
    x = x0, y = y0, w = x1 - x0, h = y1 - y0;
  }
  XImage* img = XGetImage(dpy.get(), root, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!img) return bkl_core::fail("screen not readable");
  std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
  for (int yy = 0; yy < h; ++yy) {
    for (int xx = 0; xx < w; ++xx) {
      // Red is taken from bits 16–23, green from 8–15 and blue from 0–7 of each pixel value.
      unsigned long p = XGetPixel(img, xx, yy);
      size_t i = (size_t(yy) * size_t(w) + size_t(xx)) * 3;
      rgb[i] = (p >> 16) & 0xFF;
      rgb[i + 1] = (p >> 8) & 0xFF;
      rgb[i + 2] = p & 0xFF;
    }
  }
  XDestroyImage(img);
  // Rows are packed with no padding, so the stride is w * 3.
  if (!stbi_write_png(png.c_str(), w, h, 3, rgb.data(), w * 3)) return bkl_core::fail("PNG not written");
  return {};
}

}  // namespace bkl_app::screenshot
