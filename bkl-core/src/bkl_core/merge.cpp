/*
 * Builds one note out of two copies with the same id, field by field. The title, body, done and
 * due fields each come from the side with the later stamp, and the merged note keeps the larger
 * stamp. Colour and repeat come from the first side when it has one, and the flags are joined with
 * OR.
 */
#include "merge.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace bkl_core::merge {

Result<model::Note> merge_notes(const model::Note& a, const model::Note& b) {
  if (a.id != b.id) return fail(fmt::format("cannot merge notes with different ids: {} and {}", a.id, b.id));
  model::Note m;
  m.id = a.id;
  // done and due are taken whole, so a later clearing beats an older value.
  m.title = b.stamps.title > a.stamps.title ? b.title : a.title;
  m.body = b.stamps.body > a.stamps.body ? b.body : a.body;
  m.done = b.stamps.done > a.stamps.done ? b.done : a.done;
  m.due = b.stamps.due > a.stamps.due ? b.due : a.due;
  // A colour that is set on the first side wins even when it holds an empty string.
  m.color = a.color ? a.color : b.color;
  m.repeat = a.repeat ? a.repeat : b.repeat;
  m.stamps.title = std::max(a.stamps.title, b.stamps.title);
  m.stamps.body = std::max(a.stamps.body, b.stamps.body);
  m.stamps.done = std::max(a.stamps.done, b.stamps.done);
  m.stamps.due = std::max(a.stamps.due, b.stamps.due);
  m.pinned = a.pinned || b.pinned;
  m.follow_spaces = a.follow_spaces || b.follow_spaces;
  // The line-ending form always comes from the first side, so the merged note is written the way
  // that file was.
  m.crlf = a.crlf;
  return m;
}

}  // namespace bkl_core::merge
