/*
 * Holds one constant table that ties each block class's automation identity to the type name and
 * object type it reports, and answers lookups in it. Callers either walk the whole table or search
 * it by object type or class id. Both searches scan from the top and hand out pointers into the
 * table itself, so there is nothing to free, and results stay valid while the program runs.
 */
#include "server/model/BlockClassTable.h"

#include <array>

using namespace TANDUServeLib;

namespace {

// clang-format off
const std::array<BlockClassInfo, 18> kBlockClasses = {{
    {"CCOMTANDUPhoneBook", "TANDUPhoneBook", CLSID_TANDUPhoneBook, IID_ITANDUPhoneBook, "ITANDUBaseObj", "TANDUPhoneBook", ID_TANDUPhoneBook},
    {"CCOMTANDUTelcoRx", "TANDUTelcoRx", CLSID_TANDUTelcoRx, IID_ITANDUTelcoRx, "ITANDUBaseObj", "TANDUTelcoRx", ID_TANDUTelcoRx},
    {"CCOMTANDUInput", "TANDUInput", CLSID_TANDUInput, IID_ITANDUInput, "ITANDUChannelDragDrop", "TANDUInput", ID_TANDUInput},
    {"CCOMTANDUMIC", "TANDUMic", CLSID_TANDUMic, IID_ITANDUMic, "ITANDUChannelDragDrop", "TANDUMic", ID_TANDUMIC},
    {"CCOMTANDUOutput", "TANDUOutput", CLSID_TANDUOutput, IID_ITANDUOutput, "ITANDUChannelDragDrop", "TANDUOutput", ID_TANDUOutput},
    {"CCOMTANDUTelcoTx", "TANDUTelcoTx", CLSID_TANDUTelcoTx, IID_ITANDUTelcoTx, "ITANDUBaseObj", "TANDUTelcoTx", ID_TANDUTelcoTx},
    {"CCOMTANDUCamPreset", "TANDUCamPreset", CLSID_TANDUCamPreset, IID_ITANDUCamPreset, "ITANDUBaseObj", "TANDUCamPreset", ID_TANDUCamPreset},
    {"CCOMTANDUMatrix", "TANDUMatrix", CLSID_TANDUMatrix, IID_ITANDUMatrix, "ITANDUBaseObj", "TANDUMatrix", ID_TANDUMatrix},
    {"CCOMTANDUCamera", "TANDUCamera", CLSID_TANDUCamera, IID_ITANDUCamera, "ITANDUBaseObj", "TANDUCamera", ID_TANDUCamera},
    {"CCOMTANDUFilter", "TANDUFilter", CLSID_TANDUFilter, IID_ITANDUFilter, "ITANDUBaseObj", "TANDUFilter", ID_TANDUFilter},
    {"CCOMTANDUPreset", "TANDUPreset", CLSID_TANDUPreset, IID_ITANDUPreset, "ITANDUBaseObj", "Preset", ID_TANDUPreset},
    {"CCOMTANDUVirtualRef", "TANDUVirtualRef", CLSID_TANDUVirtualRef, IID_ITANDUVirtualRef, "ITANDUBaseObj", "Virtual Reference", ID_TANDUVirtualRef},
    {"CCOMTANDUProcBlock", "TANDUProcBlock", CLSID_TANDUProcBlock, IID_ITANDUProcBlock, "ITANDUChannel", "Processing Block", ID_TANDUProcBlock},
    {"CCOMTANDUUsbIn", "TANDUUsbIn", CLSID_TANDUUsbIn, IID_ITANDUUsbIn, "ITANDUChannel", "Usb In", ID_TANDUUsbIn},
    {"CCOMTANDUUsbOut", "TANDUUsbOut", CLSID_TANDUUsbOut, IID_ITANDUUsbOut, "ITANDUChannel", "Usb Out", ID_TANDUUsbOut},
    {"CCOMTANDUHeadsetIn", "TANDUHeadsetIn", CLSID_TANDUHeadsetIn, IID_ITANDUHeadsetIn, "ITANDUChannel", "Headset In", ID_TANDUHeadsetIn},
    {"CCOMTANDUHeadsetOut", "TANDUHeadsetOut", CLSID_TANDUHeadsetOut, IID_ITANDUHeadsetOut, "ITANDUChannel", "Headset Out", ID_TANDUHeadsetOut},
    {"CCOMTANDUNimbraUsbIn", "TANDUNimbraUsbIn", CLSID_TANDUNimbraUsbIn, IID_ITANDUNimbraUsbIn, "ITANDUChannel", "Usb In", ID_TANDUNimbraUsbIn},
}};
// clang-format on

}  // namespace

std::span<const BlockClassInfo> BlockClasses() {
    // The span views the static array without copying it, so a new row reaches callers once the
    // array's size is raised to match.
    return kBlockClasses;
}

// Unit types such as ID_TANDUQ47 have no row and give null, so check the result before using it.
// ID_TANDUPreset passes ten rows and stops at the eleventh, whose type name is "Preset".
const BlockClassInfo* FindBlockClass(eObjectType typeId) {
    // The loop variable must stay a reference: with a copy, the returned address would dangle.
    for (const BlockClassInfo& info : kBlockClasses) {
        if (info.typeId == typeId) return &info;
    }
    return nullptr;
}

// Only class ids are compared; an interface id has the same C++ type and compiles here, but is not
// matched against the iid column.
const BlockClassInfo* FindBlockClass(const platform::com::Guid& clsid) {
    for (const BlockClassInfo& info : kBlockClasses) {
        if (info.clsid == clsid) return &info;
    }
    return nullptr;
}
