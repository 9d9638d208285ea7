#pragma once
// One native editor in one sticker window: a text view in a scroll view, a placeholder label and
// the formatting toolbar, added to the window's content view. The application places it every
// frame, pumps it every frame and switches it between previewing (read-only, rendered) and
// editing. Every method runs on the main thread with the session's cell locked by the caller.
//
// [SECTION] Services and the session record
// [SECTION] Attach, layout and modes          (editor_attach.cpp, editor_modes.cpp)
// [SECTION] Flushing                          (editor_flush.cpp)
// [SECTION] Editing operations                (editor_ops.cpp)
// [SECTION] Toolbar commands                  (editor_toolbar.cpp)
// [SECTION] Probes                            (editor_probes.cpp)
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_platform_mac/ntv/model/blocks.hpp"
#include "bkl_platform_mac/ntv/model/fragment.hpp"
#include "bkl_platform_mac/ntv/session/geometry.hpp"
#include "bkl_platform_mac/ntv/session/probes.hpp"
#include "bkl_platform_mac/ntv/session/site_cache.hpp"
#include "bkl_platform_mac/ntv/session/state.hpp"
#include "bkl_sys/text/text_view.hpp"
#include "bkl_sys/view/view.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_sys {
class Pasteboard;
}

namespace bkl_platform_mac::ntv::session {

using state::EditorError;
using state::EditorStatus;
using state::EventSender;
using state::Instant;
using state::NtvEvent;
using state::NtvTheme;
using state::SessionCore;
using state::SessionState;

// What became of a body changed outside the editor.
enum class OutsideText : uint8_t {
  Shown,      // the editor shows it now
  Same,       // the editor already had it
  KeptOwn,    // the editor keeps its own unsent text, which its next flush sends
  Refused,    // the session is closed or frozen
};

// [SECTION] Services and the session record

// The platform services a session works with, handed down from the application's composition
// root through the host.
// Notes whose Markdown is longer than this are shown and never edited: every change is read back,
// repaired and written as the whole text, which for a note this large no longer fits in a frame
// (typing would stall the sticker for seconds a key).
inline constexpr size_t EDIT_MAX_BYTES = 512 * 1024;
// How much of a note too large to edit is laid out and shown: far more than a sticker of the
// screen's height can show, and a small part of a note of many megabytes, whose whole layout
// would hold every window still for seconds.
inline constexpr size_t SHOWN_MAX_BYTES = 64 * 1024;

// Where the shown start of such a note ends: the lines and bytes shown, of how many.
struct ShownPart {
  size_t lines{0};
  size_t total_lines{0};
  size_t bytes{0};
  size_t total_bytes{0};
  bool operator==(const ShownPart&) const = default;
};
// The lines of a text: its line feeds, and one more for a last line without one.
size_t line_count(std::string_view text);

struct NtvKit {
  bkl_sys::Application* app{nullptr};
  bkl_sys::Pasteboard* pasteboard{nullptr};
  attr::Env env{};  // faces, thumbnail cache and image loader for renders
  state::MonoClock now{state::steady_mono_clock()};
  // True while animations are off; empty: the desktop's reduce-motion setting or frozen motion.
  std::function<bool()> motion_off{};
  // Told about every sticker window the editor's monitors see (the window-identity service).
  std::function<void(bkl_sys::Window&)> window_seen{};
  // The largest note that can be edited, in bytes of Markdown.
  size_t edit_max_bytes{EDIT_MAX_BYTES};
};

using Repaint = std::function<void()>;

struct ToolbarFade {
  Instant start{};
  double from{0};
  double to{0};
  uint32_t duration_ms{0};
};

enum class CaretSelector : uint8_t { Unknown, Absent, Present };

struct SessionCell;

struct EditorSession {
  // Fields in the order the rest of the editor reads them.
  std::optional<double> layout_width{};
  std::optional<double> last_height{};
  EventSender sender{};
  SessionCore core{};
  std::string id{};
  // The task boxes' ranges; after a keystroke they are read again only when asked for (a click),
  // not at every key.
  std::vector<bkl_sys::Range> check_ranges{};
  bool check_ranges_stale{false};
  // The text's blocks as last read, kept up to date by the storage's edit observer.
  std::shared_ptr<site_cache::SiteCache> site_memo = std::make_shared<site_cache::SiteCache>();
  std::optional<Instant> strike_dump_at{};
  std::optional<ToolbarFade> tb_anim{};
  std::shared_ptr<bkl_sys::TextView> text_view{};
  bkl_sys::ViewPtr scroll_view{};
  bkl_sys::WindowPtr window{};
  bkl_sys::ViewPtr toolbar{};
  bkl_sys::ViewPtr placeholder{};
  Repaint repaint{};
  bkl_sys::Rect frame_rect{};
  geometry::PixelRect last_px{};
  double tb_alpha{0};
  double tb_target{0};
  NtvTheme theme{};
  float fade{1.0f};
  bool hidden{false};
  bool covered{false};
  std::optional<bkl_sys::Rgba> caret_color{};
  bool tb_rows{false};
  bool placeholder_shown{false};
  bool torn_down{false};
  CaretSelector caret_selector{CaretSelector::Unknown};
  uint8_t settle{0};
  // The change the pump drains next is an undo or a redo: it puts back text as it was, so no
  // line feed was just typed and no list item is continued.
  bool undo_restored{false};
  // Where the editor's own cut or paste left the caret, until the pump drains that change: a line
  // break cut or pasted there was not typed, so the line after it keeps the kind it has (a piece
  // says what line followed its break) and is not continued as a new list item.
  std::optional<size_t> clip_caret{};
  // Where the editor's last copy or cut left the text: the piece taken, the selection after it
  // and the text's length. The line a piece's last line break led to belongs to that place: a
  // piece pasted anywhere else leaves the line after the break of the line's own kind.
  struct PieceOrigin {
    model::fragment::Fragment piece{};
    bkl_sys::Range selection{};
    size_t length{0};
  };
  std::optional<PieceOrigin> piece_origin{};
  // The note (the text shown and the title beside it) is longer than kit.edit_max_bytes:
  // entering editing is refused.
  bool too_large{false};
  // Set while only the start of such a note is shown.
  std::optional<ShownPart> shown_part{};
  size_t md_bytes{0};
  size_t title_bytes{0};
  // The last outside text this editor's unsent typing won over (the caller keeps it once).
  std::string outside_kept{};

  // The selection of an editing session whose window lost the keyboard: when the keyboard comes
  // back (one of our windows opened from the sticker closes, or the user returns to it), editing
  // goes on there. A click in the window since chooses anew and forgets it.
  std::optional<bkl_sys::Range> resume_sel{};

  NtvKit kit{};
  uint64_t resign_key_token{0};
  uint64_t become_key_token{0};

  // [SECTION] Attach, layout and modes
  static std::expected<std::shared_ptr<SessionCell>, std::string> attach(const NtvKit& kit,
                                                                           const bkl_sys::WindowPtr& window,
                                                                           std::string id, std::string markdown,
                                                                           const NtvTheme& theme, EventSender sender,
                                                                           Repaint repaint, std::string placeholder);
  EditorStatus set_md(const std::string& markdown, const NtvTheme& theme);
  // The note's body changed outside the editor (a reload). Shown at once, also while editing,
  // unless this editor holds text the application has not had yet: then its own text stays and
  // its next flush wins, and the caller must keep the outside text elsewhere.
  OutsideText take_outside_md(const std::string& markdown, const NtvTheme& theme);
  // True while the view holds text the application has not been sent.
  bool has_unsent_text() const;
  bkl_core::SharedText read_md() const;
  void apply_md(const std::string& markdown, const NtvTheme& theme);
  EditorStatus enter_edit(const NtvTheme& theme);
  EditorStatus exit_edit_and_flush(const NtvTheme& theme);
  void pump();
  EditorStatus set_bounds_px(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void layout();
  void size_document(double text_height);
  std::optional<double> measure_text_h();
  void height_report();
  void set_covered(bool covered);
  void apply_alpha();
  void set_caret_color(bkl_sys::Rgba color);
  void sync_placeholder();
  void activate_and_focus();
  // True when this call tore the session down. The caller then removes the monitors' context of
  // the id (monitors::ctx_unregister) with this session's lock released: the monitors take their
  // context list before a session's lock.
  bool close_teardown();
  // A click at a point of the window counts as a text click only inside the part of the text that
  // is visible through the scroll view; answers the point in the text view's coordinates.
  std::optional<bkl_sys::Point> text_click_point(bkl_sys::Point window_point) const;
  // The part of the window where text_click_point finds text, in the window's coordinates.
  std::optional<bkl_sys::Rect> text_click_area() const;

  // [SECTION] Flushing
  void flush();
  void close_flush();
  std::vector<std::pair<std::string, std::string>> flush_sync();
  void send(NtvEvent event) const;
  void poison(std::string_view site, const bkl_sys::KitException* exception);

  // [SECTION] Editing operations
  void commit_marked();
  void insert_plain(std::u16string_view text);
  void insert_md_fragment(const std::string& markdown);
  // A piece copied or cut in an editor, pasted as it was taken.
  void insert_fragment(const model::fragment::Fragment& piece);
  void insert_image_fragment(const std::string& reference);
  bool caret_at_line_start() const;
  // The Markdown of the selected part of the text; none for an empty selection.
  std::optional<std::string> selection_md() const;
  // The selected part of the text as the editor's own clipboard type holds it; none for an empty
  // selection.
  std::optional<model::fragment::Fragment> selection_fragment() const;
  // The Markdown for every program; beside it, for our own pastes, the piece as it was taken.
  void clipboard_md_output(const std::string& markdown, const std::optional<model::fragment::Fragment>& piece = std::nullopt);
  void ensure_marks();
  size_t splice_marker_piece(const model::NtvBlock& block, size_t position, size_t length);
  // Gives every character of a whole line the attributes of the kind the line shows.
  void retag_line(const model::NtvSite& site);
  // Text beside a rule or an image, and an object joined to a line of text, each get a line of
  // their own, as the file writes them: the sticker shows no rule inside a line of text.
  void split_object_lines();
  // The line the caret starts or ends, when it is a list item without text: its marker's range.
  std::optional<bkl_sys::Range> empty_item_at_caret() const;
  // The list token of the caret's line, when it is a list item with text.
  std::optional<std::string> list_token_at_caret() const;
  // After a line break pasted into a list item: the rest of the line, without a marker, goes on
  // as the next item of the kind `token` names.
  void continue_item_after_break(const std::string& token);
  // After a line break pasted from a piece that said what line followed it: the rest of the line
  // becomes a line of that kind, as it was where the piece was taken.
  void line_after_break_as(const model::NtvPara& kind);
  // The kind of the line a selection starts at, when it starts at that line's very start, the
  // line shows no marker, and the selection takes a later line's marker: what is left of that
  // later line stays on the first line, as its text.
  std::optional<model::NtvPara> kind_kept_by_cut() const;
  // The kind of the line the caret is in: that of its first character; an empty line is text.
  model::NtvPara kind_at_caret_line() const;
  // The line at the caret takes `kind` with its characters as they are.
  void line_at_caret_as(const model::NtvPara& kind);
  bool rule_inherit_fix();
  void recompute_check_ranges();
  const std::vector<bkl_sys::Range>& task_box_ranges();
  bool arrow_skip_arm(bool towards_end);
  bool backspace_outdent_arm();
  // Delete at the end of a line whose next line is a list item, or of an empty item: joins the
  // lines as the user sees them (true), or leaves the key to the text view (false).
  bool delete_join_arm();
  // Gives the line feed that ends the line starting at `line` the kind the line shows.
  void feed_of_kind_above(size_t line);
  void undo_dispatch_arm(bool redo, std::string_view site);
  // When a line of the view reads back as several blocks, renders the blocks again (one undo
  // step) and carries the selection over, so that view positions name block positions again.
  // True when it rendered.
  bool rerender_split_lines();
  EditorStatus flip_local(uint64_t task_index);

  // [SECTION] Toolbar commands
  EditorStatus toolbar_cmd(std::string_view cmd);

  // [SECTION] Probes                          (editor_probes.cpp)
  // "[ntv] sel <tag> <id> loc=<n> len=<n>".
  void log_selection(std::string_view tag) const;
  // The storage text and its blocks with their segments.
  void dump_sites(std::string_view tag) const;
  // The typing attributes' alignment and paragraph token.
  void flick_attrs_dump(std::string_view tag) const;
  // One step of the key probe's script: what to send and what to print afterwards.
  KeyProbeStep keyprobe_stage(KeyProbe& probe);
  void keyprobe_settle(const SettleStep& step);
  // Selects and copies everything, then pastes it natively ("native") or as plain text.
  void paste_probe_run(std::string_view mode);
  void paste_img_settle() const;
  // The alignment of the first rule run's paragraph style; -1 without one.
  int rule_alignment() const;

  Instant now() const { return kit.now ? kit.now() : std::chrono::steady_clock::now(); }
  bool motion_off() const;
  void call_repaint() const {
    if (repaint) repaint();
  }
};

// The shared, mutex-guarded home of one session. Dropping the last reference flushes the session
// and tears it down (nothing for a session that is already torn down).
struct SessionCell {
  std::mutex mu{};
  EditorSession session{};

  SessionCell() = default;
  SessionCell(const SessionCell&) = delete;
  SessionCell& operator=(const SessionCell&) = delete;
  ~SessionCell();
};

// Calls the window's own first-responder change; false when it refuses.
bool window_make_first_responder_obj(bkl_sys::Window& window, bkl_sys::View* responder);

}  // namespace bkl_platform_mac::ntv::session
