#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace updater {

// Replaces a file whole: the bytes go to a temporary file beside it, reach the disk,
// and only then is it renamed over the file, so a save cut short by a crash or a
// full disk leaves the old file as it was.
class AtomicFileWriter {
  public:
    // False when the file could not be replaced; the old one is then untouched and
    // no temporary file is left behind. The replaced file keeps its permissions; a new
    // one gets 0666 less the process's umask.
    static bool Replace(const std::filesystem::path& file, std::string_view bytes);

    // Deletes the temporary files of saves of `file` that a process dying in the
    // middle left behind: only files named with our mark (".NAME.~save-XXXXXX"),
    // never a user's copy beside the file. A save that still runs holds a lock on its
    // temporary file and keeps it.
    static void RemoveLeftovers(const std::filesystem::path& file);

    // Called with the count of bytes written so far after each piece written to the
    // temporary file; lets a test stop a process in the middle of a save.
    using WriteObserver = std::function<void(std::size_t written)>;
    static void SetWriteObserver(WriteObserver observer);

    static constexpr std::size_t kPieceSize = 4096;
};

}  // namespace updater
