#include "usblib/dfu/FileRole.h"

#include "usblib/pnp/DevicePath.h"

namespace dfu {

// The file's own name decides: the folders above it are the user's or the
// extraction's (named after the package) and say nothing about the file.
FileRole FileRoleOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string lower =
        pnp::LowerText(slash == std::string::npos ? path : path.substr(slash + 1));
    auto has = [&](const char* part) { return lower.find(part) != std::string::npos; };
    if (has("generic.dfu")) return FileRole::Generic;
    if (has(".dfu") && has("_dsp")) return FileRole::Dsp;
    if (has(".dfu") && has("_bob")) return FileRole::Box;
    if (has(".dfu") && has("nimbra")) return FileRole::Nimbra;
    return FileRole::Plain;
}

}  // namespace dfu
