/*
 * Translates node types between the program's and the server's numbering, and supplies each type's
 * label and start values. Both directions share one swap, which is its own inverse, so converting
 * there and back returns any valid type unchanged.
 */
#include "program/dialogs/filter/FilterTypeMap.h"

#include <array>

namespace filter {
namespace {

int Normalised(int type) {
    return type >= 1 && type <= 11 ? type : kNodeNone;
}

int Swapped(int type) {
    switch (type) {
        case 8:
            return 9;
        case 9:
            return 8;
        default:
            return Normalised(type);
    }
}

}  // namespace

int ToServerFilterType(int type) {
    return Swapped(type);
}

int FromServerFilterType(int type) {
    return Swapped(type);
}

bool IsCrossover(int type) {
    return type >= kNodeButterworth && type <= kNodeLinkwitzRiley;
}

std::string NodeLabel(int type, int node) {
    // Indexed by the type number, so the order must follow NodeType; the range check in Normalised
    // keeps the index inside the array.
    static const std::array<const char*, 12> kNames = {
        "",    "All Pass", "Low Pass",    "High Pass", "Low Shelving",  "High Shelving",
        "PEQ", "CD Horn",  "Butterworth", "Bessel",    "LinkwitzRiley", "Notch"};
    const int t = Normalised(type);
    if (t == kNodeNone) return {};
    return std::to_string(node) + " " + kNames[static_cast<std::size_t>(t)];
}

}  // namespace filter

namespace filter {

NodeStartValues StartValues(int type) {
    switch (type) {
        case kNodeLowShelving:
        case kNodeHighShelving:
        case kNodeCdHorn:
            return {2000, 0, 0};
        case kNodePeq:
        case kNodeNotch:
            return {1000, 0, 0.33f};
        case kNodeButterworth:
        case kNodeBessel:
        case kNodeLinkwitzRiley:
            // For crossovers the second value is a slope and the third a pass direction, not a
            // gain and a bandwidth.
            return {1000, 12, 2};
        default:
            return {1000, 0, 0};
    }
}

}  // namespace filter
