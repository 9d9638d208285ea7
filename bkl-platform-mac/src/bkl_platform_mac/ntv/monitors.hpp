#pragma once
// The editor's application-wide event monitors and what they drive: keyboard shortcuts, toolbar
// clicks and hover, task-box clicks, click-to-edit and click-above-to-leave, swallowed right
// clicks, the record of when the editor last consumed input in a sticker, paste and copy with
// their two vault hooks, and the scripted probes that drive these paths. Main thread only.
//
// Lock order: CLICK_CTXS before a session's lock (the click and hover monitors hold it while they
// reach a session); NATIVE_INTERACT is taken alone; the key monitor never takes CLICK_CTXS. The
// paste hooks are called with no editor lock held, so they may take the application's locks.
//
// [SECTION] Hooks                  (monitors.cpp)
// [SECTION] Registries and install (monitors.cpp)
// [SECTION] Clicks and hover       (monitors_click.cpp)
// [SECTION] Keys                   (monitors_keys.cpp)
// [SECTION] Paste and copy         (monitors_paste.cpp)
// [SECTION] Probes                 (monitors_probes.cpp)
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/result.hpp"
#include "bkl_platform_mac/ntv/theme.hpp"
#include "bkl_sys/view/event.hpp"

namespace bkl_sys {
class Application;
class Pasteboard;
struct Window;
}  // namespace bkl_sys

namespace bkl_platform_mac::ntv::session {
struct SessionCell;
struct KeyProbe;
namespace host {
class EditorHandle;
}
}  // namespace bkl_platform_mac::ntv::session

namespace bkl_platform_mac::ntv::monitors {

// [SECTION] Hooks

// (note id, image bytes, file extension without dot) -> the reference to write in the Markdown
// (for example "assets/<name>"), or an error whose text goes to the log.
using AssetWriter = std::function<bkl_core::Result<std::string>(const std::string&, std::string_view, const std::string&)>;
// (source note id, target note id, reference starting with "assets/") -> the reference under which
// the target note sees the same image, or none when nothing has to change.
using AssetCopier = std::function<std::optional<std::string>(const std::string&, const std::string&, const std::string&)>;

void set_asset_writer(AssetWriter hook);
void set_asset_copy(AssetCopier hook);
// The installed hooks; empty functions when none was installed.
AssetWriter asset_writer();
AssetCopier asset_copier();

// [SECTION] Registries and install

using Instant = std::chrono::steady_clock::time_point;

// The monitors' per-sticker context.
struct ClickCtx {
  std::string id{};
  std::optional<std::string> hovered{};  // command id of the button under the pointer
  std::optional<std::string> pressed{};  // the button last clicked and not yet released
  NtvTheme theme{};
  // The task box a plain click went down on while editing: it flips when the button comes up
  // with nothing selected, so a drag that starts on the box selects without ticking it.
  std::optional<uint64_t> box_down{};
};

// CLICK_CTXS: in registration order, at most one per id.
struct ClickCtxs {
  std::mutex mu{};
  std::vector<ClickCtx> list{};
};
ClickCtxs& click_ctxs();

void ctx_register(const std::string& id, const NtvTheme& theme);
void ctx_sync_theme(std::string_view id, const NtvTheme& theme);
void ctx_unregister(std::string_view id);
// A copy of the id's context, for tests and probes.
std::optional<ClickCtx> ctx_snapshot(std::string_view id);

// NATIVE_INTERACT: when the editor last handled a mouse-down or key-down in a sticker.
void native_interact_stamp(std::string_view id, Instant at = std::chrono::steady_clock::now());
std::optional<Instant> take_native_interact(std::string_view id);
void native_interact_clear(std::string_view id);

// The sticky id of a sticker window's title ("bkl-sticky-<id>", longer than 10 bytes); empty for
// any other title.
std::string title_id(std::string_view title);

// Sends CheckFlipped {id, index} from the id's live session, under its lock; nothing without one.
void attr_send_flip(std::string_view id, uint64_t index);

// Called with every sticker window a monitor sees, before anything else (the window-identity
// service registers it).
using WindowSeen = std::function<void(bkl_sys::Window&)>;

// Installs the click, hover and key monitors on the application, once per process; later calls
// do nothing. Prints "[ntv] monitors installed (click/hover/key)" when it installs them.
void install_monitors(bkl_sys::Application& app, WindowSeen on_sticker_window = {});

// The monitor bodies (guarded in the installed monitors): the event to pass on, or none to
// swallow it.
std::optional<bkl_sys::Event> click_monitor_body(bkl_sys::Application& app, const bkl_sys::Event& e,
                                                 const WindowSeen& seen = {});
std::optional<bkl_sys::Event> hover_monitor_body(bkl_sys::Application& app, const bkl_sys::Event& e,
                                                 const WindowSeen& seen = {});
std::optional<bkl_sys::Event> key_monitor_body(bkl_sys::Application& app, const bkl_sys::Event& e,
                                               const WindowSeen& seen = {});

// [SECTION] Clicks and hover

// What the click monitor does with a left mouse-down in a sticker; true to swallow it. Location
// in window coordinates.
bool on_click(ClickCtx& ctx, int click_count, bool plain, bkl_sys::Point location);
void on_hover(ClickCtx& ctx, bkl_sys::EventType type, bkl_sys::Point location);

// The slop around a task box's glyph rectangle within which a click still hits it.
inline constexpr double TASK_BOX_SLOP = 3.0;
// The index of the first rectangle (bottom-left origin) that holds the point with the slop on
// every side; rectangles without a positive width and height never hit.
std::optional<size_t> task_box_hit(const std::vector<bkl_sys::Rect>& rects, bkl_sys::Point p);

// [SECTION] Keys

enum class KeyAction : uint8_t {
  None,
  Paste,
  Tab,
  Bold,
  Italic,
  Underline,
  Undo,
  Redo,
  SelectAll,
  Copy,
  Cut,
  Backspace,
  ArrowLeft,
  ArrowRight,
  Escape,
  ForwardDelete,
};
// The shortcut of a key by its virtual key code and modifier flags.
KeyAction classify_key(uint16_t key_code, uint64_t modifier_flags);

// [SECTION] Paste and copy

// The image data limit: larger images are refused.
inline constexpr uint64_t IMAGE_LIMIT = 52'428'800;
inline constexpr std::string_view TYPE_MD = "com.corvalt.bkl.md";
inline constexpr std::string_view TYPE_MD_SRC = "com.corvalt.bkl.md.src";
inline constexpr std::string_view NO_WRITER = "asset writer hook 未注册（探针实例）";

struct PasteHooks {
  AssetWriter writer{};
  AssetCopier copier{};
};

// Pastes into the session's text view at its selection, with the installed hooks.
void paste_arm(const std::shared_ptr<session::SessionCell>& cell);
void paste_arm(const std::shared_ptr<session::SessionCell>& cell, const PasteHooks& hooks);
// Copies or cuts the selection: the text view's rich copy, then the Markdown as the plain string
// and our two types.
void copy_cut_arm(const std::shared_ptr<session::SessionCell>& cell, bool cut);
std::optional<std::string> pb_data_bytes(bkl_sys::Pasteboard& pb, std::string_view type);

// What the bytes are by their signature: "png", "jpg", "gif", "tiff", "webp", "bmp" or "heic";
// none for anything else, whatever type the pasteboard or the file's name gave them.
std::optional<std::string> image_kind(std::string_view bytes);

// The "assets/" references of the image lines of some Markdown, in order.
std::vector<std::string> asset_image_refs(std::string_view markdown);
// The path of a "file://" URL, percent-decoded (invalid UTF-8 replaced); none for another URL.
std::optional<std::string> file_url_path(std::string_view url);

// [SECTION] Probes

// A key-down as the platform would deliver it: no location, the flags of command and shift
// (0x100000, 0x20000), the characters as both strings. None when no window has the number.
std::optional<bkl_sys::Event> make_key_event(bkl_sys::Application& app, uint64_t window_number, uint16_t key_code,
                                             bool command, bool shift, std::string_view characters);

// A plain single click at (x, y) in window coordinates through the click handler; nothing
// without the id's context.
void probe_click(std::string_view id, double x, double y);

// The key probe's step for one editor (once per frame while editing), on the process's script.
void keyprobe_tick(const session::host::EditorHandle& handle, bool editing);
void keyprobe_tick(const session::host::EditorHandle& handle, bool editing, session::KeyProbe& probe);

// One frame of the key, click and strike probes for an editor, with the readings each steers by.
void probes_tick(const session::host::EditorHandle& handle, std::string_view id);
// The click probe's process-wide stages.
struct ClickProbe {
  uint8_t stage{0};
  uint8_t waits{0};
};
void clickprobe_tick(std::string_view id, std::optional<bkl_sys::Point> tv_center,
                     std::optional<bkl_sys::Point> undo_center, bool previewing, bool editing);
// The same step on a given state, with the switch already read (tests).
void clickprobe_step(ClickProbe& probe, std::string_view id, std::optional<bkl_sys::Point> tv_center,
                     std::optional<bkl_sys::Point> undo_center, bool previewing, bool editing);

// The strike probe's process-wide state.
struct StrikeProbe {
  std::mutex mu{};
  uint32_t count{0};
  std::optional<Instant> last_fire{};
  struct Wait {
    uint32_t n;
    bool editing;
    bool sel_nonempty;
    bool center_known;
    bool operator==(const Wait&) const = default;
  };
  std::optional<Wait> last_wait{};
};
void strikeprobe_tick(std::string_view id, std::optional<bkl_sys::Point> center, bool editing, bool sel_nonempty);
// The same step on a given state and clock, with the count switch and the dump switch given.
void strikeprobe_step(StrikeProbe& probe, Instant now, std::optional<std::string> count_switch, bool dump,
                      std::string_view id, std::optional<bkl_sys::Point> center, bool editing, bool sel_nonempty);

}  // namespace bkl_platform_mac::ntv::monitors
