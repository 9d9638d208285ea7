// bkl-open-url: hands a note link ("bkl://note/<id>") to the running Brisklet. The desktop starts
// it for the x-scheme-handler/bkl type (brisklet-url.desktop), so that a URL never becomes the
// main program's first argument, which it would take for a vault folder.
#include <cstdio>
#include <string_view>

#include "bkl_core/cli.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_sys_linux/url_listener.hpp"

namespace {

constexpr bkl_core::cli::Usage USAGE{"bkl-open-url", "bkl-open-url URL",
                                     "Hands the note link URL (bkl://note/<id>) to the running Brisklet.\n"
                                     "\n"
                                     "  -h, --help  print this help and exit\n",
                                     1, 1};

}  // namespace

int main(int argc, char** argv) {
  auto operands = bkl_core::cli::parse(argc, argv, USAGE);
  if (!operands) return operands.error();
  const std::string_view url = (*operands)[0];
  if (!bkl_sys::linux_url::acceptable(url)) {
    std::fprintf(stderr, "bkl-open-url: refused: a URL must be valid UTF-8 of 1 to %zu bytes\n",
                 bkl_sys::linux_url::MAX_URL_BYTES);
    return 2;
  }
  const auto socket = bkl_sys::linux_url::socket_path(bkl_core::probes::config::root());
  if (auto st = bkl_sys::linux_url::send(socket, url); !st) {
    std::fprintf(stderr, "bkl-open-url: Brisklet is not running (%s: %s)\n", socket.c_str(), st.error().text.c_str());
    return 1;
  }
  return 0;
}
