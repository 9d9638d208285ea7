#pragma once
// The names the tests of search, transfer, snapshots, history and the update files use for the
// shared test support: temporary folder, whole-file access, environment and time-zone guards.
#include "bkl_test/env.hpp"
#include "bkl_test/temp_dir.hpp"

namespace store_fixture {

namespace fs = std::filesystem;

using bkl_test::EnvGuard;
using bkl_test::read_file;
using bkl_test::TempDir;
using bkl_test::TzGuard;
using bkl_test::write_file;

}  // namespace store_fixture
