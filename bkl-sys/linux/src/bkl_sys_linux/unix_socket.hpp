#pragma once
// A listening Unix socket at a path the program owns. The path may hold a socket left by a
// process that is gone, which is replaced; anything else there (a file, a folder, a link, a
// socket someone still listens on) is left alone and the bind is refused, so a wrong path in
// the environment never deletes a user's file.
#include <sys/un.h>

#include <filesystem>

#include "bkl_core/result.hpp"

namespace bkl_sys::unix_socket {

// The address of a socket path; an error when the path does not fit.
bkl_core::Result<sockaddr_un> address(const std::filesystem::path& path);

// Binds and listens (mode 0600) and returns the socket's descriptor, close-on-exec. `flags` are
// added to the socket's type (SOCK_NONBLOCK, for instance).
bkl_core::Result<int> listen_at(const std::filesystem::path& path, int flags, int backlog);

}  // namespace bkl_sys::unix_socket
