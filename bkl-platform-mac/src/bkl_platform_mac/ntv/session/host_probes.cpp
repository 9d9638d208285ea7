// The self-test methods of the editor handle: readings the probes steer by, and the smoke and
// input-method probes' edits.
#include <cstdio>

#include <fmt/core.h>

#include "bkl_core/utf8.hpp"
#include "bkl_platform_mac/ffi_guards.hpp"
#include "bkl_platform_mac/ntv/session/diag.hpp"
#include "bkl_platform_mac/ntv/session/host.hpp"
#include "bkl_platform_mac/ntv/toolbar.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_platform_mac::ntv::session::host {

bool EditorHandle::sel_nonempty() const {
  // True only when the selection has a nonzero length; a bare caret reads false.
  return with_session([](EditorSession& s) { return s.text_view->selected_range().length != 0; });
}

bkl_sys::Point EditorHandle::tv_center_in_window() const {
  return with_session([](EditorSession& s) {
    const bkl_sys::View& v = *s.text_view->view();
    const bkl_sys::Point c{v.frame.x + v.frame.width / 2, v.frame.y + v.frame.height / 2};
    return bkl_sys::convert_to_window(v, c);
  });
}

std::optional<bkl_sys::Point> EditorHandle::undo_center_in_window() const {
  return with_session([](EditorSession& s) -> std::optional<bkl_sys::Point> {
    // Without a toolbar there is no button to locate. Otherwise the button is looked up by the
    // name undo.
    if (!s.toolbar) return std::nullopt;
    return toolbar::tb_button_center_in_window(*s.toolbar, "undo");
  });
}

std::optional<bkl_sys::Point> EditorHandle::strike_center_in_window() const {
  return with_session([](EditorSession& s) -> std::optional<bkl_sys::Point> {
    // The strikeThrough button is located the same way as the undo button, and without a toolbar
    // the result is none.
    if (!s.toolbar) return std::nullopt;
    return toolbar::tb_button_center_in_window(*s.toolbar, "strikeThrough");
  });
}

void EditorHandle::smoke_inject(const std::string& text) const {
  with_session([&](EditorSession& s) {
    // The storage length is read before and after the insert, so the trace line shows how far it
    // changed.
    const size_t before = s.text_view->storage().length();
    s.insert_plain(bkl_core::utf8::to_utf16(text));
    bkl_core::trace::err("[ntv] smoke inject {} len {}->{}\n", s.id, before, s.text_view->storage().length());
  });
}

void EditorHandle::ime_mark_probe(const std::string& text) const {
  with_session([&](EditorSession& s) {
    const bkl_sys::Range sel = s.text_view->selected_range();
    // The composition is set at the current selection's location, with a zero-length range.
    s.text_view->set_marked_text(bkl_core::utf8::to_utf16(text), bkl_sys::Range{sel.location, 0});
    // A diagnostic mark named ime-mark is recorded before the trace line.
    tsm_diag_mark("ime-mark");
    bkl_core::trace::err("[ntv] ime-mark probe on (text={})\n", ffi_guards::debug_quoted(text));
  });
}

void EditorHandle::ime_commit_probe() const {
  with_session([](EditorSession& s) {
    // unmark_text ends the composition that ime_mark_probe started, and a diagnostic mark named
    // ime-commit follows.
    s.text_view->unmark_text();
    tsm_diag_mark("ime-commit");
    bkl_core::trace::err("[ntv] ime-commit probe fired\n");
  });
}

}  // namespace bkl_platform_mac::ntv::session::host
