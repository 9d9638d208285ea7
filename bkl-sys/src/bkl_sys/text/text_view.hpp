#pragma once
// An editable, selectable rich-text view over a TextStorage: selection and typing attributes,
// the typing path with its change protocol and undo, marked text for input methods, the
// pasteboard actions, caret moves, mouse selection, and geometry in screen coordinates.
//
// Contracts the editor relies on:
// - After a selection change the typing attributes are those of the character before the caret
//   (at a paragraph start that has a following character, that character's), never with an
//   attachment.
// - A direct storage edit moves the selection: a position before the edit is kept, one at or
//   after the old end shifts by the change in length, one inside is clamped into the new text.
// - Replacing the whole text (set_attributed_string) or turning undo off clears the undo stack,
//   so no action recorded against the old text can run against the new one.
// - Text arrives as TextInput events; KeyDown only runs the key bindings.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bkl_sys/text/fonts.hpp"
#include "bkl_sys/text/notification_center.hpp"
#include "bkl_sys/text/text_layout.hpp"
#include "bkl_sys/text/text_storage.hpp"
#include "bkl_sys/text/undo_manager.hpp"
#include "bkl_sys/view/view.hpp"

namespace bkl_sys {

struct Event;
class Pasteboard;

enum class MoveDirection : uint8_t { Left, Right, Up, Down };
enum class MoveUnit : uint8_t { Character, Word, Line, Paragraph, Document };
enum class SelectionGranularity : uint8_t { Character, Word, Paragraph };

// Switches the editor turns off; they are kept so that they read back and have no effect, except
// `vertically_resizable`: the view's height then follows its text (never below the scroll view it
// is the document of, or below its first height outside one).
struct TextViewSettings {
  bool rich_text{true};
  bool draws_background{true};
  bool horizontally_resizable{false};
  bool vertically_resizable{false};
  bool automatic_quote_substitution{false};
  bool automatic_dash_substitution{false};
  bool automatic_text_replacement{false};
  bool automatic_spelling_correction{false};
  bool continuous_spell_checking{false};
  bool smart_insert_delete{false};
  bool automatic_link_detection{false};
};

class TextView {
 public:
  TextView(FontProvider fonts, Rect frame);
  ~TextView();
  TextView(const TextView&) = delete;
  TextView& operator=(const TextView&) = delete;

  const ViewPtr& view() const { return view_; }
  TextStorage& storage() { return storage_; }
  const TextStorage& storage() const { return storage_; }
  TextViewSettings& settings() { return settings_; }

  bool is_editable() const { return editable_; }
  bool is_selectable() const { return selectable_; }
  void set_editable(bool on);
  void set_selectable(bool on);
  bool allows_undo() const { return allows_undo_; }
  void set_allows_undo(bool on);

  Size text_container_inset() const { return inset_; }
  void set_text_container_inset(Size s);
  double line_fragment_padding() const { return padding_; }
  void set_line_fragment_padding(double p);
  // The container's size; without one set, the frame's width less the insets.
  Size container_size() const;
  void set_container_size(Size s);

  // Replaces the whole text outside the undo system (and clears the undo stack).
  void set_attributed_string(const AttributedString& s);

  Range selected_range() const;
  void set_selected_range(Range r);
  void select_all();
  const Attributes& typing_attributes() const { return typing_; }
  void set_typing_attributes(const Attributes& a);

  // The typing path: replaces the marked text, else the selection.
  void insert_text(std::u16string_view text);
  void insert_text(const AttributedString& text);
  void set_marked_text(std::u16string_view text, Range selection_in_marked);
  void unmark_text();
  bool has_marked_text() const { return marked_.length > 0; }
  Range marked_range() const { return has_marked_text() ? marked_ : Range{NOT_FOUND, 0}; }

  // The change protocol. should_change records the old text of the range and the selection for
  // undo whether or not a replacement is given; did_change registers the undo and posts
  // "NSTextDidChangeNotification" with this view as the object.
  bool should_change_text(Range r, const std::u16string* replacement = nullptr);
  void did_change_text();

  void copy(Pasteboard& pb);
  void cut(Pasteboard& pb);
  // The editing actions a menu sends to the first responder ("cut:", "copy:", "paste:",
  // "selectAll:"); false for any other selector.
  bool perform_action(std::string_view selector);
  void paste(Pasteboard& pb);
  void underline();
  void delete_backward();
  void delete_forward();
  void insert_newline();
  void insert_tab();
  void move(MoveDirection d, MoveUnit unit, bool extend);
  void undo();
  void redo();

  void handle_event(const Event& e);
  void mouse_down(const Event& e);
  void mouse_dragged(const Event& e);
  void mouse_up(const Event& e);
  void key_down(const Event& e);
  void scroll_to_caret();

  // The window's undo manager, or this view's own when it has no window (whose owner then calls
  // end_event() after each event). undo() and redo() let a KitException through when a recorded
  // range no longer fits the text; the undo manager has dropped that group by then.
  UndoManager* undo_manager();
  // UTF-16 units of old text the newest undo record keeps (what undoing it would put back).
  size_t newest_undo_record_units() const;
  // Where a caret the user puts may rest: asked with the position a click, a key move or typed
  // text would put it at, it answers the position to use (the owner keeps the caret out of text
  // that only stands for markup). A selection's moving end the user drags or extends is asked
  // too: one that would end inside such text goes past it, or, moving back, to the end of the
  // line before. Carets and selections set by the program are not asked.
  void set_caret_filter(std::function<size_t(const TextStorage&, size_t)> f) { caret_filter_ = std::move(f); }
  // Moves a selection's ends out of the text the caret filter keeps the caret out of, so that a
  // cut, a copy, typing or a deletion takes such text whole or not at all. Cut, copy, delete and
  // typing over a selection do this first; an owner that reads the selection before asks for it.
  void settle_selection();
  // What typed text takes of the attributes found at the caret: the owner keeps attributes that
  // mark text as standing for markup off what the user types.
  void set_typing_filter(std::function<Attributes(const Attributes&)> f) { typing_filter_ = std::move(f); }
  void set_notification_center(NotificationCenter& c) { center_ = &c; }
  void set_pasteboard(Pasteboard& pb) { pasteboard_ = &pb; }

  const TextLayout& layout();
  Rect used_rect();  // in container coordinates
  // Container coordinates to the view's own (flipped) coordinates and back.
  Point container_origin() const { return Point{inset_.width, inset_.height}; }
  Rect caret_rect();  // in view coordinates
  std::vector<Rect> selection_rects();
  Rect first_rect_for_character_range(Range r, Range* actual = nullptr);  // screen coordinates
  size_t character_index_for_point(Point screen);                          // NOT_FOUND off the glyphs
  void set_insertion_point_color(Rgba c) { caret_color_ = c; }
  Rgba insertion_point_color() const { return caret_color_; }
  bool responds_to_insertion_point_color() const { return true; }

 private:
  struct Change;
  struct ChangeRecord;
  void on_storage_edit(const EditInfo& e);
  void absorb_direct_edit(Range r, size_t new_length);
  void apply_selection(size_t anchor, size_t head, bool keep_typing);
  void update_typing_attributes();
  void replace_through_typing(Range r, const AttributedString& s, bool coalesce);
  void close_change();
  void register_undo(std::shared_ptr<ChangeRecord> rec);
  void revert(const std::shared_ptr<ChangeRecord>& rec, UndoManager& um);
  size_t point_to_index(Point window_point);
  size_t filtered_caret(size_t pos) const;
  size_t filtered_head(size_t pos, bool back) const;
  Range granular_range(size_t index, SelectionGranularity g) const;
  void post_did_change();
  void fit_height();

  FontProvider fonts_;
  ViewPtr view_;
  TextStorage storage_{};
  TextViewSettings settings_{};
  bool editable_{true};
  bool selectable_{true};
  bool allows_undo_{false};
  Size inset_{};
  double padding_{5};
  std::optional<Size> container_size_{};
  size_t anchor_{0};
  size_t head_{0};
  std::optional<double> goal_x_{};
  Attributes typing_{};
  Range marked_{};
  std::shared_ptr<ChangeRecord> marked_record_{};  // the text the composition replaced
  std::unique_ptr<Change> change_{};               // between should_change and did_change
  std::shared_ptr<ChangeRecord> typing_record_{};  // the undo record typing may extend
  std::shared_ptr<ChangeRecord> absorb_{};         // the newest undo record; direct edits join it
  bool programmatic_{false};                        // our own edits: the selection is set after them
  bool layout_dirty_{true};  // the whole text is laid out again on the next query
  std::optional<EditInfo> layout_edit_{};  // edits since the last query: only their paragraphs are
  double layout_width_{-1};  // container width of the current layout; a resized frame re-lays out
  std::optional<TextLayout> layout_{};
  double min_height_{0};
  UndoManager own_undo_{};
  NotificationCenter* center_{&NotificationCenter::default_center()};
  Pasteboard* pasteboard_{nullptr};
  std::function<size_t(const TextStorage&, size_t)> caret_filter_{};
  std::function<Attributes(const Attributes&)> typing_filter_{};
  SelectionGranularity drag_granularity_{SelectionGranularity::Character};
  Range drag_origin_{};
  Rgba caret_color_{0, 0, 0, 255};
  std::shared_ptr<bool> alive_{std::make_shared<bool>(true)};
};

}  // namespace bkl_sys
