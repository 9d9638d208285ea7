// The hooks, the monitors' registries, and the installation of the three monitors.
#include "bkl_core/trace.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>

#include <fmt/core.h>

#include "bkl_platform_mac/ffi_guards.hpp"
#include "bkl_platform_mac/ntv/once_cell.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/live.hpp"
#include "bkl_platform_mac/ntv/session/observers.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_platform_mac::ntv::monitors {

namespace {
// The two paste hooks. The setters skip empty functions, so an empty hook never replaces a stored
// one, and the getters return an empty function when nothing was stored.
OnceCell<AssetWriter> WRITER;
OnceCell<AssetCopier> COPIER;

// The map's std::less<> comparator lets find take a string_view without building a std::string
// key.
struct NativeInteract {
  std::mutex mu{};
  std::map<std::string, Instant, std::less<>> at{};
};
// A function-local static is built on first use, and that initialisation is thread-safe.
NativeInteract& native_interact() {
  static NativeInteract NATIVE_INTERACT;
  return NATIVE_INTERACT;
}

// MONITORS makes install_monitors run its body only once. INSTALLED turns true only after all
// three monitors are added.
std::once_flag MONITORS;
std::atomic<bool> INSTALLED{false};

// The prefix is 11 bytes. title_id's size check rejects shorter titles, but the bare prefix still
// passes.
constexpr std::string_view STICKER_PREFIX = "bkl-sticky-";
}  // namespace

// [SECTION] Hooks

void set_asset_writer(AssetWriter hook) {
  if (hook) WRITER.set(std::move(hook));
}

void set_asset_copy(AssetCopier hook) {
  if (hook) COPIER.set(std::move(hook));
}

// value_or(nullptr) turns an empty cell into an empty std::function, which callers must test
// before calling.
AssetWriter asset_writer() { return WRITER.get().value_or(nullptr); }
AssetCopier asset_copier() { return COPIER.get().value_or(nullptr); }

// [SECTION] Registries and install

ClickCtxs& click_ctxs() {
  static ClickCtxs CLICK_CTXS;
  return CLICK_CTXS;
}

// Registering an id that is already present keeps the existing context, including its old theme. A
// new context starts with no hovered or pressed button.
void ctx_register(const std::string& id, const NtvTheme& theme) {
  ClickCtxs& c = click_ctxs();
  std::lock_guard lock(c.mu);
  for (const auto& x : c.list) {
    if (x.id == id) return;
  }
  c.list.push_back(ClickCtx{id, std::nullopt, std::nullopt, theme});
}

// An id with no context changes nothing.
void ctx_sync_theme(std::string_view id, const NtvTheme& theme) {
  ClickCtxs& c = click_ctxs();
  std::lock_guard lock(c.mu);
  for (auto& x : c.list) {
    if (x.id == id) x.theme = theme;
  }
}

void ctx_unregister(std::string_view id) {
  ClickCtxs& c = click_ctxs();
  std::lock_guard lock(c.mu);
  std::erase_if(c.list, [&](const ClickCtx& x) { return x.id == id; });
}

// The copy is taken under the lock, so the caller can read it without holding mu.
std::optional<ClickCtx> ctx_snapshot(std::string_view id) {
  ClickCtxs& c = click_ctxs();
  std::lock_guard lock(c.mu);
  for (const auto& x : c.list) {
    if (x.id == id) return x;
  }
  return std::nullopt;
}

// A later stamp overwrites the earlier one, so only the latest instant per id is kept.
void native_interact_stamp(std::string_view id, Instant at) {
  NativeInteract& n = native_interact();
  std::lock_guard lock(n.mu);
  n.at.insert_or_assign(std::string(id), at);
}

// Taking consumes the stamp. A second call for the same id returns none until the id is stamped
// again.
std::optional<Instant> take_native_interact(std::string_view id) {
  NativeInteract& n = native_interact();
  std::lock_guard lock(n.mu);
  auto it = n.at.find(id);
  if (it == n.at.end()) return std::nullopt;
  const Instant at = it->second;
  n.at.erase(it);
  return at;
}

void native_interact_clear(std::string_view id) {
  NativeInteract& n = native_interact();
  std::lock_guard lock(n.mu);
  if (auto it = n.at.find(id); it != n.at.end()) n.at.erase(it);
}

std::string title_id(std::string_view title) {
  // For example, "bkl-sticky-42" gives "42". "bkl-sticky-" has 11 bytes, passes the check and
  // gives an empty id, which sticker_of treats as not a sticker.
  if (title.size() <= 10 || !title.starts_with(STICKER_PREFIX)) return {};
  return std::string(title.substr(STICKER_PREFIX.size()));
}

void attr_send_flip(std::string_view id, uint64_t index) {
  // Without a live session nothing is sent. The cell's lock is held for the whole send.
  auto cell = session::live::live_lookup(id);
  if (!cell) return;
  std::lock_guard lock(cell->mu);
  cell->session.send(session::NtvEvent{session::NtvEvent::CheckFlipped{std::string(id), index}});
}

namespace {

// The sticker id of the event's window, after the window was registered; none for an event the
// monitors leave alone (off the main thread, no window, not a sticker).
std::optional<std::string> sticker_of(bkl_sys::Application& app, const bkl_sys::Event& e, const WindowSeen& seen) {
  // The thread and window checks come before the title is read. seen runs only for sticker windows
  // and before the monitor does anything else.
  if (!app.is_main_thread() || e.window == nullptr) return std::nullopt;
  std::string id = title_id(e.window->title);
  if (id.empty()) return std::nullopt;
  if (seen) seen(*e.window);
  return id;
}

// The event is plain when none of these five modifier bits is set. Bits outside this mask do not
// count against it.
bool plain_flags(uint64_t f) {
  return (f & (bkl_sys::MOD_SHIFT | bkl_sys::MOD_CONTROL | bkl_sys::MOD_OPTION | bkl_sys::MOD_COMMAND |
               bkl_sys::MOD_FUNCTION)) == 0;
}

}  // namespace

std::optional<bkl_sys::Event> click_monitor_body(bkl_sys::Application& app, const bkl_sys::Event& e,
                                                 const WindowSeen& seen) {
  auto id = sticker_of(app, e, seen);
  if (!id) return e;
  // Every mouse-down in a sticker is stamped and forget_resume is called, including right clicks
  // that are then swallowed.
  native_interact_stamp(*id);
  session::host::forget_resume(*id);
  // Sticker windows show no context menu.
  if (e.type == bkl_sys::EventType::RightMouseDown) return std::nullopt;
  ClickCtxs& c = click_ctxs();
  // The CLICK_CTXS lock stays held across on_click. This is why a session's lock may only be taken
  // after it.
  std::lock_guard lock(c.mu);
  for (auto& ctx : c.list) {
    if (ctx.id != *id) continue;
    // The matching context decides: on_click returning true swallows the click. With no context,
    // the event passes on.
    if (on_click(ctx, e.click_count, plain_flags(e.modifier_flags), e.location_in_window)) return std::nullopt;
    return e;
  }
  return e;
}

std::optional<bkl_sys::Event> hover_monitor_body(bkl_sys::Application& app, const bkl_sys::Event& e,
                                                 const WindowSeen& seen) {
  // Hover events are always passed on. Only the matching context's hover state is updated.
  auto id = sticker_of(app, e, seen);
  if (!id) return e;
  ClickCtxs& c = click_ctxs();
  std::lock_guard lock(c.mu);
  for (auto& ctx : c.list) {
    if (ctx.id == *id) {
      on_hover(ctx, e.type, e.location_in_window);
      break;
    }
  }
  return e;
}

void install_monitors(bkl_sys::Application& app, WindowSeen on_sticker_window) {
  std::call_once(MONITORS, [&] {
    using bkl_sys::event_mask;
    using bkl_sys::EventType;
    // The closures keep a raw pointer, so the application must outlive its monitors.
    bkl_sys::Application* a = &app;
    // The shared_ptr lets every monitor closure share one copy of the callback.
    auto seen = std::make_shared<const WindowSeen>(std::move(on_sticker_window));
    // A caught exception passes the event on unchanged and poisons nothing.
    auto guarded = [a, seen](std::string_view site, auto body) {
      return [a, seen, site, body](const bkl_sys::Event& e) -> std::optional<bkl_sys::Event> {
        auto r = ffi_guards::guard(site, [&] { return body(*a, e, *seen); });
        // An empty r means the guard caught a failure. The original event is then passed on
        // unchanged.
        return r ? *r : std::optional<bkl_sys::Event>(e);
      };
    };
    app.add_local_monitor(event_mask(EventType::LeftMouseDown) | event_mask(EventType::RightMouseDown),
                          guarded("ntv-click-monitor", click_monitor_body));
    // The left mouse-up goes to the hover monitor, not the click monitor.
    app.add_local_monitor(event_mask(EventType::LeftMouseUp) | event_mask(EventType::MouseMoved) |
                              event_mask(EventType::MouseExited),
                          guarded("ntv-hover-monitor", hover_monitor_body));
    app.add_local_monitor(event_mask(EventType::KeyDown), guarded("ntv-key-monitor", key_monitor_body));
    INSTALLED = true;
    bkl_core::trace::print("[ntv] monitors installed (click/hover/key)\n");
  });
}

}  // namespace bkl_platform_mac::ntv::monitors
