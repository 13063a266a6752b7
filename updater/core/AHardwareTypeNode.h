#pragma once

#include <vector>

#include "platform/text/UString.h"
#include "updater/core/AManufacturerNode.h"

// A device type with its manufacturers, sorted by name.
struct AHardwareTypeNode {
    platform::UString name;
    std::vector<AManufacturerNode> manufacturers;

    friend bool operator==(const AHardwareTypeNode&, const AHardwareTypeNode&) = default;
};
