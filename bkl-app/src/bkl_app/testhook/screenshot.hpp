#pragma once
// Screenshots for the test hook and the run script: the screen as shown (the compositor's
// output where one runs), whole or cut to one window found by its title.
#include <filesystem>
#include <string>

#include "bkl_core/result.hpp"

namespace bkl_app::screenshot {

// Writes a PNG of the window titled `title` as it shows on screen, or of the whole screen when
// the title is empty. Fails when there is no display or no such window.
bkl_core::Status shoot(const std::string& title, const std::filesystem::path& png);

}  // namespace bkl_app::screenshot
