#pragma once
// Two rules of the native loop kept apart from SDL so that they can be tested without a display:
// when a due window paints (pacing), and how other threads wake the loop (the wake gate).
#include <chrono>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "bkl_gui/id.hpp"
#include "bkl_gui/repaint.hpp"
#include "bkl_gui/time.hpp"

namespace bkl_gui::native {

// Animating windows repaint at about the display's refresh rate.
inline constexpr Duration FRAME_INTERVAL = std::chrono::microseconds(16'667);

// When a window that is due should paint: now (nullopt) when it has input waiting or has not
// painted for a frame interval; otherwise one interval after its last paint. Input is never
// held back, so typing and dragging keep their latency.
std::optional<Instant> paint_deferred_until(std::optional<Instant> last_paint, bool has_input, Instant now,
                                            Duration interval = FRAME_INTERVAL);

// The root window is never painted: its frame runs once on every pass, before the windows. A
// request of the root's that has come due is answered by that run, so it is taken before the
// frame runs; what the frame asks for itself (the next step of a slide) stays for the wait.
void take_root_request(RepaintScheduler& s, ViewportId root, Instant now);
// The windows due now, for this pass to paint; a request of the root's stays for the next pass.
std::vector<ViewportId> take_due_windows(RepaintScheduler& s, ViewportId root, Instant now);

// Wakes the loop from any thread. The push runs under the gate's lock, so that closing the gate
// (before the event queue is shut down) waits for a push in flight and stops later ones.
struct WakeGate {
  void open(std::function<void()> push);
  // Runs the push when the gate is open; any thread.
  void wake();
  // After it returns no push runs, now or later.
  void close();
  // The display is gone: no later wake reaches it. Takes no lock, so it is safe while another
  // thread is stuck inside a wake.
  void cut() { cut_.store(true); }

 private:
  std::atomic<bool> cut_{false};
  std::mutex mutex_{};
  std::function<void()> push_{};
};

}  // namespace bkl_gui::native
