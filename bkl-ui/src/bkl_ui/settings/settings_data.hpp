#pragma once
// Pure pieces of the Data section.
#include <string>

namespace bkl_ui::settings_window {

// The path chip: 16 wider than its text, at most 216.
float path_chip_width(float text_w);
// The name a recent folder row shows: its last component, else the whole path.
std::string recent_name(const std::string& path);

}  // namespace bkl_ui::settings_window
