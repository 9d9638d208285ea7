#pragma once
// The toolkit's context: one per process, on the main thread. It owns the memory, animations,
// fonts and per-window state, runs one window's frame at a time, and collects what a frame asks
// of the native side (window registrations, commands, repaints, cursor).
//
// Sections: registration and window changes; frame driving; services for window passes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bkl_gui/animation.hpp"
#include "bkl_gui/input.hpp"
#include "bkl_gui/interaction.hpp"
#include "bkl_gui/memory.hpp"
#include "bkl_gui/painter.hpp"
#include "bkl_gui/repaint.hpp"
#include "bkl_gui/style.hpp"
#include "bkl_gui/text.hpp"
#include "bkl_gui/viewport.hpp"

namespace bkl_gui {

struct Ui;
using PaintFn = std::function<void(Ui&)>;

struct ViewportRegistration {
  ViewportId id{};
  ViewportOptions options{};
  PaintFn paint{};
};

// What the native side must do after a root frame to match the windows it registered.
struct WindowChanges {
  std::vector<ViewportRegistration> created{};  // in registration order
  std::vector<ViewportId> closed{};
  std::vector<std::pair<ViewportId, std::vector<ViewportCommand>>> updated{};
};

struct FrameOutput {
  ViewportId viewport{};
  ShapeList shapes{};
  // Commands sent to any window during the frame, in order.
  std::vector<std::pair<ViewportId, ViewportCommand>> commands{};
  CursorIcon cursor{CursorIcon::Default};
  // Where an input method should show its candidates; set while a text field has focus.
  std::optional<Rect> ime_rect{};
  std::optional<std::string> copied_text{};
  // Where a primary press takes the keyboard (see GuiContext::key_zone); unset: anywhere.
  std::optional<std::vector<Rect>> key_zones{};
  // Filled for root frames only.
  WindowChanges windows{};
};

struct GuiContext {
  GuiContext(GuiClock clock, Fonts fonts);
  GuiContext(const GuiContext&) = delete;
  GuiContext& operator=(const GuiContext&) = delete;
  ~GuiContext();

  // [SECTION] Registration and window changes
  // Registers a secondary window for this root frame; a window not registered in a root frame
  // is closed after it. Registering a title twice in one frame keeps the last registration.
  void show_viewport(ViewportOptions options, PaintFn paint);
  // Windows registered and open, in registration order (the root window first).
  std::vector<ViewportId> known_viewports() const;
  std::optional<ViewportId> window_by_title(std::string_view title) const;
  std::optional<std::string> title_of(ViewportId vp) const;
  const ViewportOptions* options_of(ViewportId vp) const;
  const PaintFn* paint_of(ViewportId vp) const;

  // [SECTION] Frame driving (run loop or harness)
  void set_viewport_info(ViewportId vp, ViewportInfo info);
  // Runs one window's frame with the events gathered for it since its last frame.
  FrameOutput run_frame(ViewportId vp, std::vector<InputEvent> events, const PaintFn& pass);
  bool is_dragging(ViewportId vp) const;
  // Forgets a closed window's per-window state (its pointer, focus and pending repaint).
  void forget_viewport(ViewportId vp);

  // [SECTION] Services for window passes
  Memory& memory() { return memory_; }
  float animate_value(Id id, float target, double secs);
  float animate_bool(Id id, bool on, double secs) { return animate_value(id, on ? 1.0f : 0.0f, secs); }
  // Repaint requests of the loop's own thread; they do not wake the loop, which reads the next
  // deadline after each pass. Other threads ask through a RepaintHandle, which wakes it.
  void request_repaint();
  void request_repaint_after(Duration d);
  void request_repaint_of(ViewportId vp);
  RepaintHandle repaint_handle(ViewportId vp) const { return {scheduler_, vp}; }
  const std::shared_ptr<RepaintScheduler>& scheduler() const { return scheduler_; }
  void send_viewport_cmd(ViewportId vp, ViewportCommand c);
  ViewportInfo viewport_info(ViewportId vp) const;
  // GUI time of the current frame, seconds since the context was made.
  double time() const { return frame_time_; }
  Instant now() const { return frame_instant_; }
  Instant clock_now() const { return clock_(); }
  ViewportId current_viewport() const { return current_; }
  static ViewportId root() { return viewport_id_for_title(ROOT_TITLE); }
  const FrameInput& input() const { return input_; }
  void set_cursor_icon(CursorIcon icon) { output_.cursor = icon; }
  void set_ime_rect(Rect r) { output_.ime_rect = r; }
  void copy_text(std::string text) { output_.copied_text = std::move(text); }
  // A primary press in the current window takes the keyboard only inside the rectangles its pass
  // names here in each frame; a window that names none takes it at any press. An empty rectangle
  // names the rule with no place, so that a window can keep the keyboard where it is everywhere.
  void key_zone(const Rect& r);
  // The system clipboard's text, read through the back end's reader (empty without one).
  std::string clipboard_text() const { return clipboard_reader_ ? clipboard_reader_() : std::string(); }
  void set_clipboard_reader(std::function<std::string()> reader) { clipboard_reader_ = std::move(reader); }
  // Another program's clipboard data of a MIME type, through the back end's reader (nothing
  // without one). Data past `max_bytes` comes back as max_bytes + 1 bytes.
  using ClipboardDataReader = std::function<std::optional<std::string>(std::string_view mime, size_t max_bytes)>;
  std::optional<std::string> clipboard_data(std::string_view mime, size_t max_bytes) const {
    return clipboard_data_reader_ ? clipboard_data_reader_(mime, max_bytes) : std::nullopt;
  }
  void set_clipboard_data_reader(ClipboardDataReader reader) { clipboard_data_reader_ = std::move(reader); }
  // Whether another program owns the clipboard and offers a MIME type (false without a reader).
  bool clipboard_offers(std::string_view mime) const { return clipboard_offers_reader_ && clipboard_offers_reader_(mime); }
  void set_clipboard_offers_reader(std::function<bool(std::string_view)> reader) {
    clipboard_offers_reader_ = std::move(reader);
  }
  const Fonts& fonts() const { return fonts_; }
  void set_fonts(Fonts fonts) { fonts_ = std::move(fonts); }
  // The style new frames start from; a pass may change its own Ui's copy.
  Style& style() { return style_; }
  Response interact(const Rect& rect, const Rect& clip, Id id, Sense sense);

 private:
  struct ViewportState {
    ViewportId id{};
    ViewportOptions options{};
    PaintFn paint{};
    ViewportInfo info{};
    PointerState pointer{};
    InteractionState interaction{};
    Modifiers modifiers{};
    bool focused{false};
    double last_time{0};
  };
  ViewportState& state(ViewportId vp);
  WindowChanges sync_windows();

  GuiClock clock_;
  Instant start_;
  Fonts fonts_;
  Style style_{};
  Memory memory_{};
  Animations animations_{};
  std::shared_ptr<RepaintScheduler> scheduler_;
  std::unordered_map<ViewportId, ViewportState> viewports_{};
  std::vector<ViewportId> order_{};  // open secondary windows in registration order
  std::vector<ViewportRegistration> pending_{};
  ViewportId current_{};
  double frame_time_{0};
  Instant frame_instant_{};
  FrameInput input_{};
  FrameOutput output_{};
  std::vector<std::pair<ViewportId, ViewportCommand>> queued_outside_{};
  bool in_frame_{false};
  std::function<std::string()> clipboard_reader_{};
  ClipboardDataReader clipboard_data_reader_{};
  std::function<bool(std::string_view)> clipboard_offers_reader_{};
};

}  // namespace bkl_gui
