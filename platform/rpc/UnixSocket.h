#pragma once

#include <filesystem>

namespace platform::rpc {

// A connected stream socket to `path`, close-on-exec; -1 with errno set when
// nobody answers there (or the path does not fit a socket address: ENAMETOOLONG).
int connectUnixSocket(const std::filesystem::path& path);

// A listening socket at `path`, mode 0600. A file left there by a server that no
// longer answers is replaced; -1 with errno EADDRINUSE when a live server answers.
// The check and the bind run under a lock file beside the socket, so two servers
// starting at once cannot both take it.
int listenUnixSocket(const std::filesystem::path& path);

}  // namespace platform::rpc
