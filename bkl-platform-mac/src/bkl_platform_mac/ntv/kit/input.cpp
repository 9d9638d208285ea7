#include "bkl_platform_mac/ntv/kit/input.hpp"

#include <cmath>

#include "bkl_core/utf8.hpp"
#include "bkl_platform_mac/ntv/kit/draw.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"

namespace bkl_platform_mac::ntv::kit {

using bkl_gui::Key;
using bkl_sys::Event;
using bkl_sys::EventType;
namespace keycode = bkl_sys::keycode;

uint16_t key_code_for(Key key) {
  // Positions of the US layout, numbered as the platform numbers them.
  static constexpr uint16_t LETTERS[26] = {keycode::A, keycode::B, keycode::C, keycode::D, keycode::E, keycode::F, keycode::G,
                                           keycode::H, keycode::I, keycode::J, keycode::K, keycode::L, keycode::M, keycode::N,
                                           keycode::O, keycode::P, keycode::Q, keycode::R, keycode::S, keycode::T, keycode::U,
                                           keycode::V, keycode::W, keycode::X, keycode::Y, keycode::Z};
  static constexpr uint16_t DIGITS[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
  static constexpr uint16_t FKEYS[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
  const int k = static_cast<int>(key);
  if (key >= Key::A && key <= Key::Z) {
    return LETTERS[k - static_cast<int>(Key::A)];
  }
  if (key >= Key::Num0 && key <= Key::Num9) return DIGITS[k - static_cast<int>(Key::Num0)];
  if (key >= Key::F1 && key <= Key::F12) return FKEYS[k - static_cast<int>(Key::F1)];
  switch (key) {
    case Key::Escape: return keycode::ESCAPE;
    case Key::Tab: return keycode::TAB;
    case Key::Enter: return keycode::RETURN;
    case Key::Space: return keycode::SPACE;
    case Key::Backspace: return keycode::DELETE;
    case Key::Delete: return keycode::FORWARD_DELETE;
    case Key::Insert: return 114;  // the help key sits there
    case Key::Home: return keycode::HOME;
    case Key::End: return keycode::END;
    case Key::PageUp: return keycode::PAGE_UP;
    case Key::PageDown: return keycode::PAGE_DOWN;
    case Key::ArrowLeft: return keycode::LEFT;
    case Key::ArrowRight: return keycode::RIGHT;
    case Key::ArrowUp: return keycode::UP;
    case Key::ArrowDown: return keycode::DOWN;
    case Key::Comma: return 43;
    case Key::Period: return 47;
    case Key::Minus: return 27;
    case Key::Equals: return 24;
    case Key::Slash: return 44;
    case Key::Backslash: return 42;
    case Key::Semicolon: return 41;
    case Key::Quote: return 39;
    case Key::Backtick: return 50;
    case Key::OpenBracket: return 33;
    case Key::CloseBracket: return 30;
    default: return keycode::UNKNOWN;
  }
}

uint64_t modifier_flags_for(const bkl_gui::Modifiers& m) {
  return bkl_sys::modifier_flags_from(bkl_sys::LinuxModifiers{m.shift, m.ctrl, m.alt, m.super_key, false});
}

FocusGate::Change FocusGate::pass(const std::vector<bool>& reports) {
  for (bool r : reports) focused_ = r;
  if (focused_) {
    loss_seen_ = false;
    if (key_) return Change::None;
    key_ = true;
    return Change::BecameKey;
  }
  if (!key_) return Change::None;
  if (loss_seen_) {
    loss_seen_ = false;
    key_ = false;
    return Change::ResignedKey;
  }
  loss_seen_ = true;
  return Change::None;
}

int ClickCounter::press(double time, bkl_gui::Pos2 pos) {
  const bool again = time - last_time <= 0.5 && pos.distance(last_pos) <= bkl_gui::MAX_CLICK_DIST;
  count = again ? (count % 3) + 1 : 1;
  last_time = time;
  last_pos = pos;
  return count;
}

namespace {

std::string letter_of(Key key) {
  if (key >= Key::A && key <= Key::Z) return std::string(1, char('a' + (static_cast<int>(key) - static_cast<int>(Key::A))));
  if (key >= Key::Num0 && key <= Key::Num9) return std::string(1, char('0' + (static_cast<int>(key) - static_cast<int>(Key::Num0))));
  return {};
}

}  // namespace

std::vector<Event> EventBridge::translate(const std::vector<bkl_gui::InputEvent>& events, bkl_sys::Window& w, double time) {
  std::vector<Event> out;
  const double h = bkl_sys::window_content_height(w);
  auto at = [&](bkl_gui::Pos2 p) { return bkl_sys::Point{p.x, h - p.y}; };
  bkl_sys::Point last_pointer{};
  for (const bkl_gui::InputEvent& ev : events) {
    if (const auto* k = std::get_if<bkl_gui::KeyEvent>(&ev)) {
      const uint16_t code = key_code_for(k->key);
      const std::string chars = letter_of(k->key);
      out.push_back(Event::key_event(k->pressed ? EventType::KeyDown : EventType::KeyUp, last_pointer,
                                     modifier_flags_for(k->modifiers) | bkl_sys::implicit_key_flags(code), time, &w, chars,
                                     chars, k->repeat, code));
    } else if (const auto* t = std::get_if<bkl_gui::TextEvent>(&ev)) {
      Event e = Event::text_input(&w, t->text, false);
      e.timestamp = time;
      out.push_back(std::move(e));
    } else if (const auto* ime = std::get_if<bkl_gui::ImeEvent>(&ev)) {
      // The toolkit counts the composition's caret in code points; the text events convert it.
      if (ime->kind == bkl_gui::ImeKind::Preedit || ime->kind == bkl_gui::ImeKind::Commit) {
        Event e = ime->kind == bkl_gui::ImeKind::Commit ? Event::text_input(&w, ime->text, true)
                                                         : Event::text_editing(&w, ime->text, ime->cursor, ime->selection);
        e.timestamp = time;
        out.push_back(std::move(e));
      }
    } else if (const auto* b = std::get_if<bkl_gui::PointerButtonEvent>(&ev)) {
      if (b->button == bkl_gui::PointerButton::Middle) continue;
      const bool left = b->button == bkl_gui::PointerButton::Primary;
      EventType type = left ? (b->pressed ? EventType::LeftMouseDown : EventType::LeftMouseUp)
                            : (b->pressed ? EventType::RightMouseDown : EventType::RightMouseUp);
      const int count = b->pressed ? clicks.press(time, b->pos) : clicks.count;
      if (left) left_down = b->pressed;
      last_pointer = at(b->pos);
      Event e = Event::mouse_event(type, last_pointer, modifier_flags_for(b->modifiers), &w, count);
      e.timestamp = time;
      out.push_back(std::move(e));
    } else if (const auto* m = std::get_if<bkl_gui::PointerMovedEvent>(&ev)) {
      last_pointer = at(m->pos);
      Event e = Event::mouse_event(left_down ? EventType::LeftMouseDragged : EventType::MouseMoved, last_pointer, 0, &w, 0);
      e.timestamp = time;
      out.push_back(std::move(e));
    } else if (std::holds_alternative<bkl_gui::PointerGoneEvent>(ev)) {
      out.push_back(Event::mouse_event(EventType::MouseExited, last_pointer, 0, &w, 0));
    } else if (const auto* wh = std::get_if<bkl_gui::WheelEvent>(&ev)) {
      Event e = Event::mouse_event(EventType::ScrollWheel, last_pointer, modifier_flags_for(wh->modifiers), &w, 0);
      e.scroll_delta = bkl_sys::Point{wh->delta.x, wh->delta.y};
      out.push_back(std::move(e));
    }
  }
  return out;
}

bool EventBridge::deliver(const bkl_gui::FrameInput& input, bkl_sys::Application& app, bkl_sys::Window& w) {
  std::vector<bool> reports;
  for (const auto& ev : input.events) {
    if (const auto* f = std::get_if<bkl_gui::WindowFocusedEvent>(&ev)) reports.push_back(f->focused);
  }
  switch (focus.pass(reports)) {
    case FocusGate::Change::BecameKey: app.make_key_and_order_front(w); break;
    case FocusGate::Change::ResignedKey: app.resign_key(w); break;
    case FocusGate::Change::None:
      // Gained back before its loss was confirmed: the gate saw no change, but another window may
      // have been made key in between (two new stickers asking for the keyboard at once, a window
      // manager passing it between them). The window that has the focus now is the key one, and
      // making a window key that already is changes nothing.
      if (!reports.empty() && reports.back()) app.make_key_and_order_front(w);
      break;
  }
  // Pointer positions of mouse events without one (wheel, exit) come from the frame's pointer.
  std::vector<Event> events = translate(input.events, w, input.time);
  if (input.pointer.pos) {
    const bkl_sys::Point p{input.pointer.pos->x, bkl_sys::window_content_height(w) - input.pointer.pos->y};
    for (Event& e : events) {
      if (e.type == EventType::ScrollWheel || e.type == EventType::MouseExited || e.is_key()) e.location_in_window = p;
    }
  }
  for (Event& e : events) app.send_event(std::move(e));
  return focus.awaiting_confirmation();
}

bkl_gui::Rect candidate_rect(bkl_sys::TextView& tv) {
  const bkl_sys::View& v = *tv.view();
  const double h = v.window ? bkl_sys::window_content_height(*v.window) : v.frame.height;
  const bkl_gui::Rect origin = window_rect(v, h);
  const bkl_sys::Rect c = tv.caret_rect();
  return bkl_gui::Rect::from_min_size({origin.min.x + float(c.x), origin.min.y + float(c.y)},
                                      {std::max(float(c.width), 1.0f), float(c.height)});
}

namespace {

// The MIME type another program offers for a pasteboard image type.
std::optional<std::string_view> image_mime(std::string_view type) {
  static constexpr std::pair<std::string_view, std::string_view> IMAGES[] = {
      {bkl_sys::PASTEBOARD_TYPE_PNG, "image/png"},
      {bkl_sys::PASTEBOARD_TYPE_JPEG, "image/jpeg"},
      {bkl_sys::PASTEBOARD_TYPE_GIF, "image/gif"},
      {bkl_sys::PASTEBOARD_TYPE_TIFF, "image/tiff"},
  };
  for (const auto& [pb_type, mime] : IMAGES) {
    if (type == pb_type) return mime;
  }
  return std::nullopt;
}

}  // namespace

void connect_clipboard(bkl_sys::Pasteboard& pb, bkl_gui::GuiContext& ctx,
                       std::function<void(std::function<void()>)> post_to_main) {
  // The toolkit hands copied text to the system after the frame; until then the system still
  // holds the old text. Reads in the frame of a write answer the written text, or a copy followed
  // by a paste in one frame would look like another program's clipboard and lose our types.
  struct Pending {
    std::optional<std::string> text{};
    bkl_gui::Instant frame{};
  };
  auto pending = std::make_shared<Pending>();
  bkl_sys::SystemClipboardHook hook;
  hook.read_text = [&ctx, pending]() -> std::optional<std::string> {
    if (pending->text && ctx.now() == pending->frame) return pending->text;
    pending->text.reset();
    std::string t = ctx.clipboard_text();
    if (t.empty()) return std::nullopt;
    return t;
  };
  hook.write_text = [&ctx, pending](const std::string& s) {
    ctx.copy_text(s);
    pending->text = s;
    pending->frame = ctx.now();
  };
  // Images and file links copied in other programs. Image data is read up to one byte past the
  // paste's own limit, so the paste still refuses it as too large; a file URL is the first
  // local file of the owner's list.
  hook.read_data = [&ctx, pending](std::string_view type) -> std::optional<std::string> {
    if (pending->text && ctx.now() == pending->frame) return std::nullopt;
    if (const std::optional<std::string_view> mime = image_mime(type)) {
      return ctx.clipboard_data(*mime, size_t(monitors::IMAGE_LIMIT));
    }
    if (type != bkl_sys::PASTEBOARD_TYPE_FILE_URL) return std::nullopt;
    auto list = ctx.clipboard_data("text/uri-list", size_t(1) << 20);
    if (!list) return std::nullopt;
    return list->substr(0, list->find("\r\n"));
  };
  hook.offers = [&ctx, pending](std::string_view type) {
    if (pending->text && ctx.now() == pending->frame) return false;
    const std::optional<std::string_view> mime = image_mime(type);
    return mime && ctx.clipboard_offers(*mime);
  };
  hook.post_to_main = std::move(post_to_main);
  pb.set_system_hook(std::move(hook));
}

}  // namespace bkl_platform_mac::ntv::kit
