#pragma once

#include <cstdint>

#include "server/blocks/InputSettings.h"
#include "server/blocks/TLineBlock.h"

// One line input of a unit (group 7): the line block's members and the stereo mix's row;
// its settings are the InputSettings record.
class CCOMTANDUInput : public TLineBlock<CCOMTANDUInput, TANDUServeLib::ITANDUInput,
                                         TANDUServeLib::CLSID_TANDUInput> {
  public:
    static constexpr const char* kTypeName = "TANDUInput";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUInput;
    static constexpr std::uint32_t kGroup = blocks::kGroupLineInputs;
    static constexpr const char* kInvalidText = "Invalid Input object";
    static const rows::PropertyTable& Properties();
    static void InitSettings(std::uint8_t* record, std::uint8_t deviceType, int channel) {
        InitInputSettings(record, deviceType, channel);
    }
    static bool IsValidSettings(int, const std::uint8_t* record, std::uint8_t deviceType) {
        return IsValidInputSettings(record, deviceType);
    }
    static void SwapSettings(std::uint8_t* record) { SwapInputSettings(record); }
};
