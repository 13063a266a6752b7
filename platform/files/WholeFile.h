#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Reads the whole file at `path` into `text`: 0, or the errno of the open or read
// that failed (ENOENT when missing, EISDIR for a folder), `text` then holding no part.
int ReadWholeFile(const std::filesystem::path& path, std::string& text);

}  // namespace platform
