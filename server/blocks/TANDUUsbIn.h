#pragma once

#include <cstdint>

#include "server/blocks/TUsbInBlock.h"
#include "server/blocks/UsbInSettings.h"

// The USB input of a Q45 or Q47 (group 29, channel 1): everything is the USB input
// block's; its settings are the UsbInSettings record, and documents never hold a call.
class CCOMTANDUUsbIn : public TUsbInBlock<CCOMTANDUUsbIn, TANDUServeLib::ITANDUUsbIn,
                                          TANDUServeLib::CLSID_TANDUUsbIn> {
  public:
    static constexpr const char* kTypeName = "Usb In";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUUsbIn;
    static constexpr const char* kInvalidText = blocks::kInvalidUsbInObject;
    static constexpr bool kDocumentsHoldCall = false;
    static const rows::PropertyTable& Properties();
    static void InitSettings(std::uint8_t* record) { InitUsbInSettings(record); }
    static bool IsValidSettings(const std::uint8_t* record) { return IsValidUsbInSettings(record); }
};
