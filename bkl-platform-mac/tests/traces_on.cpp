// The editor's tests read its developer traces, which a user's run leaves off: they are on for
// the whole binary.
#include "bkl_core/trace.hpp"

namespace {

[[maybe_unused]] const bool TRACES_ON = [] {
  bkl_core::trace::set_level(bkl_core::trace::Level::Debug);
  return true;
}();

}  // namespace
