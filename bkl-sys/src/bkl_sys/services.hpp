#pragma once
// The process-wide services of the system layer in one record with one owner: the notification
// centre, the general pasteboard, the image cache, the application (the window registry,
// wired to that centre) and the URL events. Whoever composes a program (the application's start-up, a demo, a test)
// creates a Services and hands its members down to what needs them; tests create fresh ones and
// never share state through the process.
//
// The process has one default instance, `Services::process()`: the accessors the platform names
// (`NotificationCenter::default_center()`, `Pasteboard::general()`, `ImageCache::shared()`,
// `Application::shared()`) answer its members, so the spelling stays and no second copy of any
// service exists.
#include "bkl_sys/image.hpp"
#include "bkl_sys/pasteboard.hpp"
#include "bkl_sys/system/url_events.hpp"
#include "bkl_sys/text/notification_center.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_sys {

struct Services {
  NotificationCenter notifications{};
  Pasteboard pasteboard{};
  ImageCache images{};
  Application app{notifications};
  UrlEvents urls{};

  Services() = default;
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // The process's default instance, created on first use.
  static Services& process();
};

}  // namespace bkl_sys
