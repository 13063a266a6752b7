/*
 * Reads strings and one number by resource id into a struct whose defaults double as fallbacks,
 * then answers device-type questions from those values.
 */
#include "server/core/service/ServerTexts.h"

#include "server/core/service/ResourceFile.h"

namespace {

constexpr unsigned kNotice = 3;
constexpr unsigned kTitle = 4;
constexpr unsigned kConsoleName = 5;
constexpr unsigned kModel19 = 9;
constexpr unsigned kDeviceTypeMask = 10;
constexpr unsigned kModel20 = 16;
constexpr unsigned kModel21 = 17;

}  // namespace

ServerTexts ServerTexts::load(const CResourceFile& resources) {
    ServerTexts texts;
    // The notice has no default in the struct, so its fallback stands here.
    resources.LoadString(kNotice, texts.notice, "Copyright (C) Vantorel.");
    resources.LoadString(kTitle, texts.title, texts.title);
    resources.LoadString(kConsoleName, texts.consoleName, texts.consoleName);
    resources.LoadString(kModel19, texts.modelName19, texts.modelName19);
    resources.LoadString(kModel20, texts.modelName20, texts.modelName20);
    resources.LoadString(kModel21, texts.modelName21, texts.modelName21);
    texts.deviceTypeMask = static_cast<std::uint32_t>(
        resources.LoadNumber(kDeviceTypeMask, static_cast<std::int32_t>(texts.deviceTypeMask)));
    return texts;
}

// The range test comes first because shifting a 32-bit value by a negative count, or by 32 or
// more, is undefined. With mask 0x380000, type 19 shifts to 7 and passes; type 18 shifts to 14 and
// fails.
bool ServerTexts::acceptsDeviceType(int deviceType) const {
    return deviceType >= 0 && deviceType < 32 && (deviceTypeMask >> deviceType) & 1u;
}

// The result refers into this object or to a static empty string, so it must not be kept longer
// than the object.
const std::string& ServerTexts::modelName(int deviceType) const {
    static const std::string none;
    switch (deviceType) {
        case 19: return modelName19;
        case 20: return modelName20;
        case 21: return modelName21;
        default: return none;
    }
}
