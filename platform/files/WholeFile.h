#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace platform {

// How much a whole file may hold: a settings or description file past it is not one.
inline constexpr std::size_t kWholeFileLimit = std::size_t{64} << 20;

// What the reader refuses itself, beside the system's errno values.
inline constexpr int kNotARegularFile = -1;  // a FIFO, a device, a socket (a folder: EISDIR)
inline constexpr int kFileTooLarge = -2;     // more bytes than the limit

// Reads the whole file at `path` into `text`: 0, or the errno of the open or read
// that failed (ENOENT when missing, EISDIR for a folder), or one of the refusals
// above, `text` then holding no part. Nothing waits: a FIFO is refused, not opened
// for good, and no more than `limit` bytes are ever read.
int ReadWholeFile(const std::filesystem::path& path, std::string& text,
                  std::size_t limit = kWholeFileLimit);

// The text of a failure of ReadWholeFile ("is not a regular file (a FIFO)" for a
// refusal, the system's text of an errno).
std::string WholeFileErrorText(int error, std::size_t limit = kWholeFileLimit);

}  // namespace platform
