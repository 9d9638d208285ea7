/*
 * Maps the two tool names onto the helper program and finds that helper beside the running
 * executable.
 */
#include "bkl_sys_linux/sysutil_tools.hpp"

namespace bkl_sys::linux_x11 {

std::map<std::string, std::vector<std::string>, std::less<>> sysutil_tools(const std::filesystem::path& helper) {
  return {{"osascript", {helper.string(), "osascript"}}, {"defaults", {helper.string(), "defaults"}}};
}

std::filesystem::path sysutil_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Falls back to a fixed system path when /proc/self/exe cannot be read.
  if (ec) return "/usr/bin/bkl-sysutil";
  return exe.parent_path() / "bkl-sysutil";
}

}  // namespace bkl_sys::linux_x11
