#include "bkl_app/startup/main.hpp"

#include <unistd.h>

#include <cstdio>

#include "bkl_app/startup/log_backend.hpp"
#include "bkl_app/startup/panic.hpp"
#include "bkl_app/startup/startup.hpp"

namespace bkl_app {

int main(int argc, char** argv) {
  startup::install_panic_hook();
  log_backend::init();
  int status = startup::run(argc, argv);
  // Worker threads may still run; ending here skips destructors that would race them.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace bkl_app
