#pragma once
// The desktop's own folder chooser through the XDG desktop portal (org.freedesktop.portal.
// FileChooser on the session bus): what current GNOME and KDE desktops and sandboxes offer. Runs on
// a worker thread and waits for the user; the caller falls back to other dialog programs when no
// portal answers.
#include <string>

namespace bkl_app::portal_dialog {

struct Pick {
  enum Kind { Chosen, Cancelled, Unavailable };
  Kind kind{Unavailable};
  std::string path{};  // the chosen local folder (Chosen)
  std::string why{};   // why no portal could be used (Unavailable)
};

// Shows the portal's folder chooser with this title and waits for the answer. `bus_address` names
// a bus other than the user's session bus (tests).
Pick pick_folder(const std::string& title, const std::string& bus_address = {});

}  // namespace bkl_app::portal_dialog
