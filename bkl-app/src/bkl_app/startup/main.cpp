/*
 * Runs the process. It parses the command line for at most one notes folder, installs the panic
 * hook and then the log back end, and runs start-up. It ends with _exit after flushing the C
 * streams.
 */
#include "bkl_app/startup/main.hpp"

#include <unistd.h>

#include <cstdio>

#include "bkl_app/startup/log_backend.hpp"
#include "bkl_app/startup/panic.hpp"
#include "bkl_app/startup/startup.hpp"
#include "bkl_core/cli.hpp"

namespace bkl_app {

namespace {

constexpr bkl_core::cli::Usage USAGE{
    "brisklet", "brisklet [NOTES-FOLDER]",
    "Shows the notes of NOTES-FOLDER as sticky notes on the desktop. Without it, the notes folder\n"
    "used last, at first ~/Documents/Brisklet, which is made with a welcome note.\n"
    "\n"
    "  -h, --help  print this help and exit\n"
    "\n"
    "Write -- before a folder whose name starts with a dash.\n",
    0, 1};

}  // namespace

int main(int argc, char** argv) {
  auto operands = bkl_core::cli::parse(argc, argv, USAGE);
  // When parsing yields no operands, the process ends with the status the parser carries, before
  // the hook or the logger is installed.
  if (!operands) return operands.error();
  startup::install_panic_hook();
  log_backend::init();
  int status = startup::run(argc, argv, operands->empty() ? std::nullopt : std::optional(operands->front()));
  // Worker threads may still run; ending here skips destructors that would race them.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace bkl_app
