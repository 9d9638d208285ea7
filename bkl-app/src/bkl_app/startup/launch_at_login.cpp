/*
 * Turns launch at login on or off by writing or deleting a desktop entry in the user's autostart
 * folder, and reports it as on while a regular file is there. set reads the running program's path
 * from /proc/self/exe, quotes it with exec_arg into the entry text, and writes the entry
 * atomically once its folder exists.
 */
#include "bkl_app/startup/launch_at_login.hpp"

#include <cstdlib>
#include <system_error>

#include "bkl_core/vault.hpp"

namespace bkl_app::launch_at_login {

namespace fs = std::filesystem;

namespace {

// An Exec argument quoted as desktop entries require: reserved characters inside double quotes,
// with '"', '`', '$' and '\' escaped; then '\' doubled again for the string value itself.
std::string exec_arg(const std::string& arg) {
  // An empty argument is never plain, so it comes out as a quoted empty string rather than
  // vanishing from the Exec line.
  bool plain = !arg.empty();
  for (char c : arg) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
              c == '.' || c == '_' || c == '-' || c == '+';
    plain = plain && ok;
  }
  if (plain) return arg;
  std::string q = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    q += c;
  }
  q += '"';
  std::string out;
  // The second pass also doubles '%', which an Exec line would read as a field code. For example,
  // a b%c is quoted as "a b%c" and then written as "a b%%c".
  for (char c : q) {
    if (c == '\\') out += '\\';
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

fs::path entry_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored; only an absolute one counts.
  if (xdg && *xdg == '/') return fs::path(xdg) / "autostart" / "brisklet.desktop";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "") / ".config" / "autostart" / "brisklet.desktop";
}

bool enabled() {
  std::error_code ec;
  return fs::is_regular_file(entry_path(), ec);
}

std::string entry_text(const std::string& exe) {
  return "[Desktop Entry]\nType=Application\nName=Brisklet\nExec=" + exec_arg(exe) +
         "\nX-GNOME-Autostart-enabled=true\n";
}

bkl_core::Status set(bool on) {
  fs::path path = entry_path();
  std::error_code ec;
  if (!on) {
    // A missing entry is no error, because fs::remove then returns false without setting ec.
    fs::remove(path, ec);
    if (ec) return std::unexpected(bkl_core::Error::io(ec.value()));
    return {};
  }
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(bkl_core::Error::io(ec.value()));
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(bkl_core::Error::io(ec.value()));
  return bkl_core::vault::atomic_write(path, entry_text(exe.string()));
}

}  // namespace bkl_app::launch_at_login
