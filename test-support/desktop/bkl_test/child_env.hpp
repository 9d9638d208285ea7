#pragma once
// The environment a test hands the program it starts (header only, target `bkl_test_desktop`):
// this process's environment without the variables the test takes over, with the test's own
// entries. An entry the test gives replaces every entry of the same name, since a lookup finds
// the first one and a variable set in the developer's shell must not win over the test's.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace bkl_test {

// `extra` entries are "NAME=value", or a bare "NAME" for a variable the program must not inherit;
// `drop` says which inherited "NAME=value" entries to leave out.
inline std::vector<std::string> child_environment(const std::vector<std::string>& extra,
                                                  const std::function<bool(std::string_view)>& drop = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v = *e;
    if (!drop || !drop(v)) env.emplace_back(v);
  }
  for (const auto& x : extra) {
    const size_t eq = x.find('=');
    // Only the entries of this one name go: "NAME=" is no prefix of "NAMEX=...".
    const std::string key = x.substr(0, eq) + "=";
    if (key.size() > 1) std::erase_if(env, [&](const std::string& v) { return v.starts_with(key); });
    if (eq != std::string::npos && eq > 0) env.push_back(x);
  }
  return env;
}

// The pointers execve and posix_spawn take; valid while `env` lives.
inline std::vector<char*> env_pointers(std::vector<std::string>& env) {
  std::vector<char*> out;
  for (auto& e : env) out.push_back(e.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace bkl_test
