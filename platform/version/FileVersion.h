#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

enum class FileVersionResult {
    Found,
    NoRecord,    // a readable file without a version record
    Unreadable,  // the file or its record cannot be read
};

// Reads the version record the build embeds into every program and shared library
// of the suite (ELF files, little-endian).
FileVersionResult readFileVersion(const std::filesystem::path& file,
                                  std::array<std::uint16_t, 4>& parts);

// "1.2.3.4"; "0.0.0.0" for a file without a record; "" when it cannot be read.
std::string fileVersionText(const std::filesystem::path& file);

}  // namespace platform
