#pragma once
// A file system without the rename that refuses to replace (renameat2 with RENAME_NOREPLACE, which
// some network and FUSE file systems refuse with EINVAL): the body runs in a child process in
// which every renameat2 call fails that way, the plain rename and link untouched.
#include <functional>
#include <optional>
#include <string>

namespace bkl_test {

// Runs `body` in the child and returns the text it produced; none when the child could not set
// the refusal up or did not finish normally.
std::optional<std::string> run_without_noreplace_rename(const std::function<std::string()>& body);

}  // namespace bkl_test
