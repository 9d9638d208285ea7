#include "bkl_app/frame_due.hpp"

#include <algorithm>

#include "bkl_app/chrome/window_focus.hpp"
#include "bkl_app/frame.hpp"
#include "bkl_app/reminders/projection.hpp"
#include "bkl_app/tray/tray_setup.hpp"
#include "bkl_app/vault/startup_scan.hpp"
#include "bkl_core/main_inbox.hpp"
#include "bkl_platform_mac/degrade.hpp"

namespace bkl_app::frame {
namespace {

using std::chrono::milliseconds;

struct Earliest {
  Instant now;
  Instant at;
  void take(Instant t) { at = std::min(at, std::max(t, now)); }
  // A timer that is none is due at once; else one period after its stamp.
  void timer(const std::optional<Instant>& stamp, milliseconds period) { take(stamp ? *stamp + period : now); }
  void busy(bool b) {
    if (b) take(now + BUSY_FRAME);
  }
};

// Something the frame follows by looking at it each frame is on its way.
bool vault_busy(const app::OpenVault& v) {
  if (startup_scan::pending(v)) return true;
  if (v.pipeline && v.pipeline->with([](const app::Pipeline& p) { return !p.pending.empty(); })) return true;
  if (v.writes && v.writes->busy()) return true;
  return v.layout_writer && v.layout_writer->busy();
}

bool stickers_busy(const app::Stickers& st) {
  const auto& m = st.motion;
  return st.layout_dirty || st.type_into.has_value() || !st.front_queue.empty() || !st.file_removed.empty() ||
         !m.spawns.empty() || !m.springing.empty() || !m.exiting.empty();
}

// The quick-capture and settings windows ask for the keyboard for a while after they open.
bool windows_busy(const app::WindowFlags& w, Instant now) {
  auto asking = [&](const std::optional<Instant>& since) { return since && now - *since < chrome::FOCUS_RETRY; };
  return (w.quick_open && !w.quick_focus_done) || asking(w.quick_focus_since) || asking(w.settings_focus_since);
}

void vault_timers(Earliest& e, const app::App& app) {
  const auto& v = app.vault;
  // The scan's landing is followed above; the timed steps wait for it.
  if (startup_scan::pending(v)) return;
  e.timer(v.remind_at, REMIND_PERIOD);
  e.timer(v.health_at, HEALTH_PERIOD);
  if (v.lock_elsewhere) {
    e.timer(v.lock_retry_at, LOCK_RETRY_PERIOD);
    return;
  }
  e.timer(v.snapshot_at, SNAPSHOT_PERIOD);
  if (app.git_history && v.git_pending) {
    // The commit gate counts on the wall clock from the last commit.
    milliseconds left{0};
    if (v.last_commit) {
      const int64_t since_ns = app.ports.local_now().unix_nanos() - v.last_commit->unix_nanos();
      left = std::chrono::ceil<milliseconds>(COMMIT_INTERVAL - std::chrono::nanoseconds(std::max<int64_t>(since_ns, 0)));
    }
    e.take(e.now + std::max(left, milliseconds{0}));
  }
}

void app_timers(Earliest& e, const app::App& app) {
  if (app.check_updates) e.timer(app.timers.update_examined_at, UPDATE_EXAMINE_PERIOD);
  const auto& m = app.mirrors;
  if (m.calendar_sync_on && m.calendar_dirty) e.timer(m.calendar_at, projection::MIRROR_GATE);
  if (m.reminders_sync_on && m.reminders_dirty) e.timer(m.reminders_sync_at, projection::MIRROR_GATE);
  // A menu refresh skipped by its gate is owed one when the gate opens.
  if (app.timers.tray_owed) e.timer(app.timers.tray_at, tray::TRAY_GATE);
}

}  // namespace

Instant next_frame_due(const app::App& app, Instant now) {
  Earliest e{now, now + bkl_core::main_inbox::idle_cap()};
  e.busy(vault_busy(app.vault));
  e.busy(stickers_busy(app.stickers));
  e.busy(windows_busy(app.windows, now));
  e.busy(app.due_toast_probe || bkl_platform_mac::degrade::enabled());
  vault_timers(e, app);
  app_timers(e, app);
  return e.at;
}

}  // namespace bkl_app::frame
