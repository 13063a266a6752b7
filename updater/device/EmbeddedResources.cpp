/*
 * Serves embedded bytes by number: 373 gives the generic image, others nothing.
 */
#include "updater/device/EmbeddedResources.h"

#include "usblib/tas/GenericImage.h"

namespace updater {

std::span<const std::uint8_t> FindBinaryResource(int id) {
    if (id == kGenericImageResource) return tas::GenericImage();
    return {};
}

}  // namespace updater
