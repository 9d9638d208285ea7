#pragma once
// Every press of a pointer button on the screen, in any program's window, by its server time, over
// an X connection of its own. A click of ours read late (the loop held up by a busy machine, the
// program stopped) may be older than a click the user has since made in another program, and
// where that click did not move the X focus (it was already there, or the window manager moves
// none on a click) nothing else tells that the user has moved on. The server sends these reports
// whatever holds the pointer; the connection is never waited on, so a click elsewhere wakes
// nothing: it is read as the loop passes, and after a round trip when a click is about to take the
// keyboard.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace bkl_gui::native {

// The latest presses heard, oldest first: a press later than a click is all the question needs,
// and the newest are the ones later than any click still to be read.
struct PressRecord {
  static constexpr std::size_t KEPT = 16;
  std::vector<std::uint32_t> times{};
};

void note_press(PressRecord& r, std::uint32_t time);
// A press later than the click of server time `time` that is none of `ours` (the presses in our
// own windows the loop knows of): the user's own later click somewhere else.
std::optional<std::uint32_t> press_elsewhere_after(const PressRecord& r, std::uint32_t time,
                                                   const std::vector<std::uint32_t>& ours);

struct PressWatch;
struct PressWatchClose {
  void operator()(PressWatch* w) const;
};
using PressWatchPtr = std::unique_ptr<PressWatch, PressWatchClose>;

// Connects to the display (as named for XOpenDisplay) and asks for every press. Null without a
// server or without the input extension that reports them.
PressWatchPtr open_press_watch(const char* display_name);

// Takes the reports that have come, without a round trip and without waiting for more. Called as
// the loop passes: unread, every press of every program (a wheel's notches among them) would pile
// up at the server for as long as no click of ours asks.
void take_presses(PressWatch& w);

// Asks the server for every press up to now, then answers as press_elsewhere_after.
std::optional<std::uint32_t> pressed_elsewhere_since(PressWatch& w, std::uint32_t time,
                                                     const std::vector<std::uint32_t>& ours);

}  // namespace bkl_gui::native
