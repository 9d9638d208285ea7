#pragma once
// The desktop's own file and folder chooser through the XDG desktop portal (org.freedesktop.portal.
// FileChooser on the session bus): what current GNOME and KDE desktops and sandboxes offer. Runs on
// a worker thread and waits for the user; the caller falls back to other dialog programs when no
// portal answers.
#include <chrono>
#include <functional>
#include <string>

#include "bkl_ui/transfer/dialog.hpp"

namespace bkl_app::portal_dialog {

struct Pick {
  enum Kind { Chosen, Cancelled, Unavailable };
  Kind kind{Unavailable};
  std::string path{};  // the chosen local folder or file (Chosen)
  std::string why{};   // why no portal could be used (Unavailable)
};

// How long a portal may take to accept the call before it is taken as none. The wait for the
// user's choice afterwards has no limit.
inline constexpr std::chrono::milliseconds CALL_WAIT{5000};

// Shows the portal's folder chooser with this title and waits for the answer. `bus_address` names
// a bus other than the user's session bus, and `call_wait` a longer wait (tests on a busy machine).
Pick pick_folder(const std::string& title, const std::string& bus_address = {},
                 std::chrono::milliseconds call_wait = CALL_WAIT);

// The portal's chooser for the request: a folder, a file to open (with the request's filter) or a
// name to save under (proposing the request's file name).
Pick choose(const bkl_ui::dialog::DialogRequest& req, const std::string& bus_address = {},
            std::chrono::milliseconds call_wait = CALL_WAIT);

// The chooser chain every file and folder question goes through: the portal, else the dialog
// programs (dialog::show). `report` hears why the portal could not be used.
bkl_ui::dialog::DialogResult choose_any(const bkl_ui::dialog::DialogRequest& req,
                                        const std::function<void(const std::string&)>& report,
                                        const std::string& bus_address = {});

}  // namespace bkl_app::portal_dialog
