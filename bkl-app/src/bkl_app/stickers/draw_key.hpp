#pragma once
// What a sticker's draw depends on, as one number. The repaint ticker asks a sticker for a new
// frame only when this number changed since its last tick, so twenty idle stickers cost next to
// nothing; a sticker with something moving on its own (editing, a recent touch, an open sheet, a
// toast, an armed delete, a drag, a motion) has no number and is repainted at every tick.
#include <cstdint>
#include <optional>
#include <string>

#include "bkl_app/app.hpp"

namespace bkl_gui {
struct GuiContext;
}

namespace bkl_app::draw_key {

// The sticker's inputs, gathered on the main thread.
struct StickerInputs {
  // The note's shown fields (or the ephemeral note's) as one number; 0 when there is no note.
  uint64_t content{0};
  bool damaged{false};
  app::StickerFrame frame{};
  bool hidden{false};
  bool live_resize{false};
  bool focused{false};      // the window holds the keyboard: the caret blinks
  bool transparent{false};  // a compositor shows the fade
  std::string lang{};
  uint8_t theme{0};
  float unfocused_alpha{1.0f};
  bool busy{false};
  // The local wall clock's minute while a due text is shown: due labels and overdue ages roll over.
  std::optional<int64_t> due_minute{};
  // Whether the note has a due time and is not done (set by gather with the content).
  bool due_open{false};
};

// Title, body, colour, repeat, due, done and pinned as one number, never 0.
uint64_t content_of(const bkl_core::model::Note& n);
// The same with the body's digest given: a long body is hashed once per change of the board
// (`body_digest_of`), not at every frame.
uint64_t content_of(const bkl_core::model::Note& n, uint64_t body_digest);
uint64_t body_digest_of(std::string_view body);
// None while the sticker is busy or focused (repaint at every tick); otherwise the digest.
std::optional<uint64_t> key_of(const StickerInputs& in);

// The inputs of the open sticker `frame` right now; `gui_time` is the toolkit's frame time, the
// clock the edit focus is stamped with.
StickerInputs gather(app::App& app, bkl_gui::GuiContext& ctx, const app::StickerFrame& frame, double gui_time);

}  // namespace bkl_app::draw_key
