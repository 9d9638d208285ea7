#pragma once
// The toolkit's text field: single- or multi-line editing of a bound string in scalar-value
// indices, with the caret, selection and input-method behaviour of caret.hpp and selection.hpp.
//
// The input method's composition is kept in the field's own state and only spliced into what is
// drawn; the bound string changes when the composition is committed, so half-composed text never
// reaches the caller.
#include <memory>
#include <optional>
#include <string>

#include "bkl_gui/ui.hpp"
#include "bkl_gui_text_field/caret.hpp"
#include "bkl_gui_text_field/selection.hpp"

namespace bkl_gui::text_field {

struct TextFieldOptions {
  std::string hint{};             // shown in the weak text colour while the text is empty
  float desired_width{INF};       // INF fills the available width
  bool frame{true};               // background and outline
  Margin margin{Margin::symmetric(4, 2)};
  std::optional<FontId> font{};   // the body style's font when unset
  std::optional<Id> id{};         // an automatic id when unset
  bool multiline{false};
  size_t desired_rows{1};         // multi-line fields grow beyond this with their text
  std::optional<Color32> text_color{};
};

// The input method's composition as the field holds it.
struct Composition {
  std::string text{};
  std::optional<ImeSelection> selection{};  // character offsets within text
  bool operator==(const Composition&) const = default;
};

// Kept in the toolkit's memory under the field's id.
struct TextFieldState {
  CursorState cursor{};
  std::optional<Composition> composition{};
  float scroll_x{0};
};

struct TextEditOutput {
  Response response{};
  std::shared_ptr<const Galley> galley{};  // the text as drawn (with any composition spliced in)
  Pos2 text_pos{};                         // the galley's top-left on screen
  Rect text_clip{};                        // where the caret and composition marks may paint
  std::optional<CCursorRange> cursor_range{};
  // The composed range in the galley's characters while the input method composes.
  std::optional<std::pair<size_t, size_t>> composition_range{};
  bool lost_focus{false};
};

// Shows the field bound to text and applies this frame's input to it.
TextEditOutput show_returning_text(Ui& ui, std::string& text, const TextFieldOptions& options = {});
Response text_edit_singleline(Ui& ui, std::string& text, const TextFieldOptions& options = {});

std::optional<TextFieldState> load_state(GuiContext& ctx, Id id);
void store_state(GuiContext& ctx, Id id, const TextFieldState& state);
// Whether a text field holds the keyboard focus of the window.
bool has_keyboard_focus(GuiContext& ctx, ViewportId vp);

}  // namespace bkl_gui::text_field
