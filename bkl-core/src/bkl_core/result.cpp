#include "result.hpp"

#include <cstring>
#include <fmt/core.h>

namespace bkl_core {

Error Error::io(int errnum) {
  char buf[256];
  // GNU strerror_r returns the message pointer, which may not be buf.
  const char* m = strerror_r(errnum, buf, sizeof buf);
  return Error{fmt::format("{} (os error {})", m, errnum), errnum};
}

}  // namespace bkl_core
