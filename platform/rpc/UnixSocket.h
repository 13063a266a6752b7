#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>

namespace platform::rpc {

// A connected stream socket to `path`, close-on-exec; -1 with errno set when nobody
// answers there (ENOENT, ECONNREFUSED; ENAMETOOLONG when the path does not fit a
// socket address) or when a server is there but does not take the connection within
// `limit` (EAGAIN: its queue of waiting connections is full, it is stuck).
int connectUnixSocket(const std::filesystem::path& path, std::chrono::milliseconds limit);

// A listening socket at `path`, mode 0600, with what identifies the file it made.
struct ListeningSocket {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

// Listens at `path`. A file left there by a server that no longer answers is
// replaced; -1 with errno EADDRINUSE when a server is there (one that answers, or one
// that is alive but takes no connection within `probeLimit`). The check and the bind
// run under a lock file beside the socket, so two servers starting at once cannot
// both take it; waiting for that lock is bounded by `probeLimit` too (EAGAIN).
ListeningSocket listenUnixSocket(const std::filesystem::path& path,
                                 std::chrono::milliseconds probeLimit);

// Closes a listening socket and removes its file, unless another server has already
// put its own socket there.
void closeListeningSocket(ListeningSocket& socket, const std::filesystem::path& path);

}  // namespace platform::rpc
