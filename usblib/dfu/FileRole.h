#pragma once

#include <string>

namespace dfu {

// What a file of a firmware update is, by its own name (never by the folders it
// lies in): the generic image, a DSP file, a box file, a Nimbra file, or a plain file.
enum class FileRole { Generic, Dsp, Box, Nimbra, Plain };

FileRole FileRoleOf(const std::string& path);

}  // namespace dfu
