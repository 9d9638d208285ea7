// Scripted probes that drive the monitors' paths: synthetic key-downs and clicks.
#include <cstdio>

#include <fmt/core.h>

#include "bkl_platform_mac/ntv/monitors.hpp"

namespace bkl_platform_mac::ntv::monitors {

}  // namespace bkl_platform_mac::ntv::monitors
