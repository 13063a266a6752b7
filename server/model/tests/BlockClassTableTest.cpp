/*
 * Compares the table of block classes with a list written out here and with the type library's
 * class records. For each class the table entry is looked up by type id; its class id then leads
 * back to the same entry and on to the library's record, whose default interface, base interface
 * and event source have to agree. A class added to the table has to be added to this list too,
 * because the sizes are compared.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "server/model/BlockClassTable.h"

namespace {

using namespace TANDUServeLib;

TEST(BlockClassTableTest, EveryBlockClassHasItsTypeAndTheLibrarysIdentity) {
    struct Expected {
        const char* coclass;
        const char* typeName;
        eObjectType typeId;
    };
    // Type names are not unique: "Usb In" stands for both TANDUUsbIn and TANDUNimbraUsbIn, so the
    // lookup goes by type id.
    const Expected expected[] = {
        {"TANDUPhoneBook", "TANDUPhoneBook", ID_TANDUPhoneBook},
        {"TANDUTelcoRx", "TANDUTelcoRx", ID_TANDUTelcoRx},
        {"TANDUInput", "TANDUInput", ID_TANDUInput},
        {"TANDUMic", "TANDUMic", ID_TANDUMIC},
        {"TANDUOutput", "TANDUOutput", ID_TANDUOutput},
        {"TANDUTelcoTx", "TANDUTelcoTx", ID_TANDUTelcoTx},
        {"TANDUCamPreset", "TANDUCamPreset", ID_TANDUCamPreset},
        {"TANDUMatrix", "TANDUMatrix", ID_TANDUMatrix},
        {"TANDUCamera", "TANDUCamera", ID_TANDUCamera},
        {"TANDUFilter", "TANDUFilter", ID_TANDUFilter},
        {"TANDUPreset", "Preset", ID_TANDUPreset},
        {"TANDUVirtualRef", "Virtual Reference", ID_TANDUVirtualRef},
        {"TANDUProcBlock", "Processing Block", ID_TANDUProcBlock},
        {"TANDUUsbIn", "Usb In", ID_TANDUUsbIn},
        {"TANDUUsbOut", "Usb Out", ID_TANDUUsbOut},
        {"TANDUHeadsetIn", "Headset In", ID_TANDUHeadsetIn},
        {"TANDUHeadsetOut", "Headset Out", ID_TANDUHeadsetOut},
        {"TANDUNimbraUsbIn", "Usb In", ID_TANDUNimbraUsbIn},
    };
    ASSERT_EQ(BlockClasses().size(), std::size(expected));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.coclass);
        const BlockClassInfo* info = FindBlockClass(e.typeId);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->coclass, e.coclass);
        EXPECT_STREQ(info->typeName, e.typeName);
        // Compares addresses: both lookups have to reach one entry, not equal copies.
        EXPECT_EQ(FindBlockClass(info->clsid), info);

        const platform::com::CoClassInfo* coclass = findCoClass(info->clsid);
        ASSERT_NE(coclass, nullptr);
        EXPECT_EQ(coclass->name, e.coclass);
        EXPECT_TRUE(coclass->registered);
        ASSERT_NE(coclass->defaultInterface, nullptr);
        EXPECT_EQ(coclass->defaultInterface->iid, info->iid);
        ASSERT_NE(coclass->defaultInterface->base, nullptr);
        EXPECT_EQ(coclass->defaultInterface->base->name, info->baseInterface);
        ASSERT_NE(coclass->source, nullptr);
        EXPECT_EQ(coclass->source->iid, DIID_ITANDUBaseObjEvents);
    }
    // A unit's own type is not a block class, so the lookup gives null.
    EXPECT_EQ(FindBlockClass(ID_TANDUQ45), nullptr);
}

}  // namespace
