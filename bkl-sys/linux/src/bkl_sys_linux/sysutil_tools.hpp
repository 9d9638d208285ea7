#pragma once
// The tool table for X11Options that runs the notification tools through bkl-sysutil:
//     X11Options o{...};
//     o.tools = bkl_sys::linux_x11::sysutil_tools(sysutil_path());
//     o.tool_time_limit = bkl_sys::linux_x11::TOOL_TIME_LIMIT;
// A hung notification service would otherwise hold the caller for the D-Bus time-out (25 s).
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bkl_sys::linux_x11 {

inline constexpr std::chrono::milliseconds TOOL_TIME_LIMIT{10'000};

// "osascript" and "defaults" mapped onto the helper at `helper` (an absolute path).
std::map<std::string, std::vector<std::string>, std::less<>> sysutil_tools(const std::filesystem::path& helper);
// The helper installed beside the running program: "bkl-sysutil" in the folder of /proc/self/exe.
std::filesystem::path sysutil_path();

}  // namespace bkl_sys::linux_x11
