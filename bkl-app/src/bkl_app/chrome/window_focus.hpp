#pragma once
// The keyboard for the windows the user opens: the quick-capture and settings windows ask for
// the focus in every frame after they open, for at most 1.5 s, since a window manager may take a
// few frames to map a new window before it can be focused.
#include "bkl_app/app.hpp"

namespace bkl_app::chrome {

inline constexpr std::chrono::milliseconds FOCUS_RETRY{1500};

// Quick capture: once per opening the regular activation policy, then focus attempts by title
// until one succeeds or the retry time is over; the window follows every workspace meanwhile.
void step_quick_focus(app::WindowFlags& w, bkl_sys::system::Platform* sys, Instant now);
// Settings: focus attempts by title from the moment it opened, until one succeeds or the retry
// time is over.
void step_settings_focus(app::WindowFlags& w, bkl_sys::system::Platform* sys, Instant now);

// A sticker the user just made: once its editor is attached, its window asks for the keyboard
// in every frame and the editor starts editing when it has it. The asking ends NEW_STICKER_WAIT
// after the editor attached (a window manager may take that long to take on the new window on a
// busy machine), or NEW_STICKER_ATTACH_WAIT after the sticker was made if its editor never came.
// Once it has the keyboard, and while what is typed after it is held for it (the hold's time runs
// on the frames' clock, `gui_now`), the keyboard is asked back, at most every ASK_BACK_EVERY,
// whenever the window manager passes it to another of our stickers: a press of the user's ends
// the hold, so no choice of theirs is undone.
inline constexpr std::chrono::milliseconds NEW_STICKER_WAIT{5000};
inline constexpr std::chrono::milliseconds NEW_STICKER_ATTACH_WAIT{30000};
inline constexpr std::chrono::milliseconds ASK_BACK_EVERY{400};
void step_new_sticker_focus(app::Stickers& st, bkl_sys::system::Platform* sys, bkl_ui::sticker_ntv::NtvBridge* ntv,
                            Instant now, Instant gui_now);

}  // namespace bkl_app::chrome
