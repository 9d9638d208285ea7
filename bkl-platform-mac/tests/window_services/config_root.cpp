// Points the configuration root at a private folder before any test runs, so the diagnostic
// lines the window services and the editor write land there; the folder goes when the process
// ends.
#include <stdlib.h>

#include "bkl_test/temp_dir.hpp"

namespace {

const bkl_test::TempDir CONFIG_ROOT;
const bool CONFIG_ROOT_SET = ::setenv("BKL_CONFIG_DIR", CONFIG_ROOT.path.c_str(), 1) == 0;

}  // namespace
