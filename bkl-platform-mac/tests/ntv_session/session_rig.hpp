#pragma once
// A headless editor rig: one application for the test binary (the editor's application-wide
// observers are installed once per process), a sticker window, a manual monotonic clock, fixed
// font metrics, an in-memory pasteboard and the application's side of the event channel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_platform_mac/ntv/session/host.hpp"
#include "bkl_platform_mac/ntv/session/live.hpp"
#include "bkl_sys/pasteboard.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_platform_mac::ntv::session::test {

bkl_sys::Application& test_app();
// Every (id, Markdown) pair the terminate consumer installed for this binary received.
std::vector<std::pair<std::string, std::string>>& terminations();

NtvTheme test_theme();

struct Rig {
  std::shared_ptr<Instant> clock = std::make_shared<Instant>(std::chrono::seconds(100));
  bool reduced{false};
  bkl_sys::Pasteboard pasteboard{};
  std::pair<EventSender, EventReceiver> channel = state::event_channel();
  NtvKit kit{};
  NtvHost host{};
  std::vector<bkl_sys::WindowPtr> windows{};

  Rig();
  ~Rig();

  bkl_sys::WindowPtr window(const std::string& id, double scale = 1);
  // Attaches an editor for `id` in a window of its own.
  EditorHandle attach(const std::string& id, const std::string& md, double scale = 1);
  void advance_ms(int64_t ms) { *clock += std::chrono::milliseconds(ms); }
  std::vector<NtvEvent> events() { return channel.second.drain(); }
  // Only the body events among what arrived.
  std::vector<std::string> bodies();
};

// Puts the caret at `pos` and types `text` through the text view's typing path.
void type_at(const EditorHandle& h, size_t pos, std::u16string_view text);
std::string text_of(const EditorHandle& h);
// The session's Markdown as it would be written.
std::string md_of(const EditorHandle& h);
std::u16string u16(std::string_view s);

}  // namespace bkl_platform_mac::ntv::session::test
