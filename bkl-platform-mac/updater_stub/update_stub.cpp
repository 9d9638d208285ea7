// A stand-in for the program in the updater's restart test. Each start appends one line to a
// marker file: its version (read from share/brisklet/version in its install folder), its process
// id and whether it got the vault lock. Version 0.3.0 then installs the archive it is given and
// restarts into it, still holding the lock; any other version stops there.
//
//   update_stub <vault> <marker> <archive> <sha256> <uid>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bkl_core/single.hpp"
#include "bkl_platform_mac/updater.hpp"

namespace up = bkl_platform_mac::updater;

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  auto exe = up::running_program();
  if (!exe) return 2;
  std::string version;
  std::ifstream(exe->parent_path().parent_path() / "share" / "brisklet" / "version") >> version;
  auto lock = bkl_core::single::VaultLock::acquire(argv[1]);
  const char* held = !lock ? "error" : lock->held() ? "held" : "elsewhere";
  std::ofstream(argv[2], std::ios::app) << version << " pid=" << ::getpid() << " lock=" << held << "\n";
  if (version != "0.3.0") return 0;

  auto target = up::install_target(*exe, static_cast<uid_t>(std::strtoul(argv[5], nullptr, 10)));
  if (!target) {
    std::fprintf(stderr, "stub: %s\n", target.error().text.c_str());
    return 3;
  }
  auto binary = up::install_from_zip(argv[3], argv[4], *target);
  if (!binary) {
    std::fprintf(stderr, "stub: %s\n", binary.error().text.c_str());
    return 4;
  }
  auto st = up::restart(*binary, std::vector<std::string>(argv, argv + argc));
  std::fprintf(stderr, "stub: %s\n", st.error().text.c_str());
  return 5;
}
