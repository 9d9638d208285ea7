#pragma once
// The observers that tie editors to application events no single editor call delivers: a text
// view's text changed, a sticker window stopped or started being key, and the application is about to
// terminate; and the terminate hook through which the application receives the text of every
// editor with an unflushed change. Main thread only.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_platform_mac/ntv/session/terminate.hpp"

namespace bkl_sys {
class Application;
struct Notification;
}  // namespace bkl_sys

namespace bkl_platform_mac::ntv::session {
struct SessionCell;
struct EditorSession;
}

namespace bkl_platform_mac::ntv::session::host {

// Registers the text-did-change and will-terminate observers on the application's notification
// centre, once per process; every attach calls it.
void install_observers_once(bkl_sys::Application& app);
bool observers_installed();

// Observer bodies, callable directly by tests and probes.
void text_did_change_body(const bkl_sys::Notification& n);
void will_terminate_body();
void resign_key_body(const std::weak_ptr<SessionCell>& weak);
void become_key_body(const std::weak_ptr<SessionCell>& weak);
// Editing goes on where it stopped when the window last lost the keyboard (or where the text's
// selection is, when it kept none); answers the caret's place, none when the editor cannot edit.
// The caller holds the session's lock.
std::optional<size_t> resume_editing(EditorSession& s);
// A click in the sticker's window: where editing goes on is the click's to say, not the
// selection kept when the window last lost the keyboard.
void forget_resume(std::string_view id);

}  // namespace bkl_platform_mac::ntv::session::host
