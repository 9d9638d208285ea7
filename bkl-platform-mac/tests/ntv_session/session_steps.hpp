#pragma once
// One user's steps on a headless session, each run as the next frame would run it, and tables of
// such steps with the sticker's text and the file expected after them.
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_sys/pasteboard.hpp"
#include "bkl_sys/view/event.hpp"
#include "session_rig.hpp"

namespace bkl_platform_mac::ntv::session::test {

inline void end_key_event(const EditorHandle& h) {
  h.with_session([](EditorSession& s) { s.text_view->undo_manager()->end_event(); });
}

// What the sticker shows of a note read from its file.
inline std::string shown_when_read_again(const std::string& md) {
  Rig rig;
  EditorHandle h = rig.attach("again", md);
  EXPECT_TRUE(h.enter_edit(test_theme()));
  return text_of(h);
}

// One user's step on a session: a selection set, a key, a cut or a paste, each followed by a pump
// as the next frame runs it.
using Step = std::function<void(const EditorHandle&)>;

inline Step at(size_t loc, size_t len = 0) {
  return [=](const EditorHandle& h) {
    h.with_session([&](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{loc, len}); });
  };
}

inline Step key(std::function<void(EditorSession&)> fn) {
  return [fn](const EditorHandle& h) {
    h.with_session(fn);
    end_key_event(h);
    h.pump();
  };
}

inline const Step del = key([](EditorSession& s) {
  if (!s.delete_join_arm()) s.text_view->delete_forward();
});
inline const Step bs = key([](EditorSession& s) {
  if (!s.backspace_outdent_arm()) s.text_view->delete_backward();
});
inline const Step ret = key([](EditorSession& s) { s.text_view->insert_newline(); });
inline Step type(std::u16string t) { return key([t](EditorSession& s) { s.text_view->insert_text(t); }); }
inline Step md(std::string m) { return key([m](EditorSession& s) { s.insert_md_fragment(m); }); }

inline const Step cut = [](const EditorHandle& h) {
  monitors::copy_cut_arm(h.cell(), true);
  end_key_event(h);
  h.pump();
};

// A cut and, before the next frame, the paste.
inline const Step cut_unpumped = [](const EditorHandle& h) {
  monitors::copy_cut_arm(h.cell(), true);
  end_key_event(h);
};

inline const Step copy = [](const EditorHandle& h) {
  monitors::copy_cut_arm(h.cell(), false);
  end_key_event(h);
  h.pump();
};

inline const Step paste = [](const EditorHandle& h) {
  monitors::paste_arm(h.cell(), monitors::PasteHooks{});
  end_key_event(h);
  h.pump();
};

// The sticker placed on the screen, so that the pointer can find its characters.
inline const Step place = [](const EditorHandle& h) { EXPECT_TRUE(h.set_bounds_px(0, 40, 400, 300)); };

// The window point at the middle of the character at `index`.
inline bkl_sys::Point char_point(EditorSession& s, size_t index) {
  const bkl_sys::Rect r = s.text_view->first_rect_for_character_range(bkl_sys::Range{index, 1});
  return bkl_sys::convert_from_screen(*s.window, bkl_sys::Point{r.x + r.width / 2, r.y + r.height / 2});
}

// The button goes down on the character at `from`, is dragged to the one at `to` when that is
// another, and comes up there; through the application, so the monitors see it first.
inline Step pointer(size_t from, size_t to, int clicks = 1, uint64_t flags = 0) {
  return [=](const EditorHandle& h) {
    using bkl_sys::EventType;
    const auto [down, up, win] = h.with_session([&](EditorSession& s) {
      return std::tuple{char_point(s, from), char_point(s, to), s.window.get()};
    });
    const auto event = [&, win = win](EventType type, bkl_sys::Point p) {
      test_app().send_event(bkl_sys::Event::mouse_event(type, p, flags, win, clicks));
    };
    event(EventType::LeftMouseDown, down);
    if (to != from) event(EventType::LeftMouseDragged, up);
    event(EventType::LeftMouseUp, up);
    h.pump();
  };
}
inline Step click(size_t index, int clicks = 1, uint64_t flags = 0) { return pointer(index, index, clicks, flags); }

// What another program gets for the last copy or cut.
inline Step clip_is(std::string want) {
  return [want](const EditorHandle& h) {
    const std::optional<std::string> got = h.with_session(
        [](EditorSession& s) { return s.kit.pasteboard->string_for_type(bkl_sys::PASTEBOARD_TYPE_STRING); });
    EXPECT_EQ(got, std::optional<std::string>(want));
  };
}

struct StepRow {
  std::string note;
  std::vector<Step> steps;
  std::string text, md;
};

// Runs each row's steps on a fresh session of its note: the sticker's text and the file after,
// and, when asked, the text when that file is read again.
inline void run_step_rows(const std::vector<StepRow>& rows, bool read_again = false) {
  for (const StepRow& r : rows) {
    SCOPED_TRACE(r.note + " -> " + r.md);
    Rig rig;
    EditorHandle h = rig.attach("eb", r.note);
    ASSERT_TRUE(h.enter_edit(test_theme()));
    for (const Step& step : r.steps) step(h);
    h.pump();
    EXPECT_EQ(text_of(h), r.text);
    EXPECT_EQ(md_of(h), r.md);
    if (read_again) {
      EXPECT_EQ(shown_when_read_again(md_of(h)), r.text);
    }
  }
}

}  // namespace bkl_platform_mac::ntv::session::test
