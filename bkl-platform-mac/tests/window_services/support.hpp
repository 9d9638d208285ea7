#pragma once
// Shared fixture of the window-service tests: a recording fake with helpers to run code on
// another thread, and a private configuration root so diagnostic lines stay out of the user's.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>

#include "bkl_sys/system/fake.hpp"

namespace winsvc_test {

using bkl_sys::system::FakePlatform;
using bkl_sys::system::NRect;
using bkl_sys::system::ScreenGeom;

// Runs `f` on a thread of its own and waits for it.
inline void off_main(const std::function<void()>& f) { std::thread(f).join(); }

inline int count_lines(const std::vector<std::string>& log, std::string_view prefix) {
  return int(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

inline int count_text(const std::string& text, std::string_view needle) {
  int n = 0;
  for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

// A primary screen of 1000 x 800 with a 25-point menu bar.
inline const ScreenGeom PRIMARY{{0, 0, 1000, 800}, {0, 0, 1000, 775}, 1};

}  // namespace winsvc_test
