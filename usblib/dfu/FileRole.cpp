#include "usblib/dfu/FileRole.h"

#include "usblib/pnp/DevicePath.h"

namespace dfu {

FileRole FileRoleOf(const std::string& path) {
    const std::string lower = pnp::LowerText(path);
    auto has = [&](const char* part) { return lower.find(part) != std::string::npos; };
    if (has("generic.dfu")) return FileRole::Generic;
    if (has(".dfu") && has("_dsp")) return FileRole::Dsp;
    if (has(".dfu") && has("_bob")) return FileRole::Box;
    if (has(".dfu") && has("nimbra")) return FileRole::Nimbra;
    return FileRole::Plain;
}

}  // namespace dfu
