#pragma once

#include <mspack.h>

namespace dfu {

// The file layer the cabinet reader works through: plain descriptors, and a file it
// writes is created without following a symbolic link in its place and must be a
// regular file, so a link planted in an extraction folder cannot redirect a write.
mspack_system* CabinetFileSystem();

}  // namespace dfu
