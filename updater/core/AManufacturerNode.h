#pragma once

#include <vector>

#include "platform/text/UString.h"
#include "updater/core/AHardwareRecord.h"

// A manufacturer of one device type with its models, sorted by model name.
struct AManufacturerNode {
    platform::UString name;
    std::vector<AHardwareRecord> models;

    friend bool operator==(const AManufacturerNode&, const AManufacturerNode&) = default;
};
