/*
 * Ties the class ids of the type library to the factories that make the server's objects.
 * ServerClassEntries() builds a fresh list at each call and keeps no state. An entry pairs an id
 * with the address of a static create function, so building the list makes no factory yet; that
 * happens when the holder of the list calls the function. The program's main passes the list
 * straight to RpcClassObjects.
 */
#include "server/app/ServerClasses.h"

#include "idl/TANDUServeLib.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/SingletonClassFactory.h"
#include "server/blocks/TANDUCamPreset.h"
#include "server/blocks/TANDUCamera.h"
#include "server/blocks/TANDUFilter.h"
#include "server/blocks/TANDUHeadsetIn.h"
#include "server/blocks/TANDUHeadsetOut.h"
#include "server/blocks/TANDUInput.h"
#include "server/blocks/TANDUMatrix.h"
#include "server/blocks/TANDUMic.h"
#include "server/blocks/TANDUNimbraUsbIn.h"
#include "server/blocks/TANDUOutput.h"
#include "server/blocks/TANDUPhoneBook.h"
#include "server/blocks/TANDUPreset.h"
#include "server/blocks/TANDUProcBlock.h"
#include "server/blocks/TANDUTelcoRx.h"
#include "server/blocks/TANDUTelcoTx.h"
#include "server/blocks/TANDUUsbIn.h"
#include "server/blocks/TANDUUsbOut.h"
#include "server/blocks/TANDUVirtualRef.h"
#include "server/services/COMTANDUClipBoard.h"
#include "server/services/COMTANDUConnection.h"
#include "server/services/COMTANDULocator.h"
#include "server/units/TANDUNimbra.h"
#include "server/units/TANDUQ45.h"
#include "server/units/TANDUQ47.h"

std::vector<RpcClassObjects::Entry> ServerClassEntries() {
    using namespace TANDUServeLib;
    using platform::com::ClassFactory;
    using platform::com::SingletonClassFactory;
    // The template chosen in a line decides how instances are shared: with ClassFactory in place
    // of SingletonClassFactory, the locator would be made anew for each request instead of being
    // one for all. A new class needs its header above and a line here. Check both halves of a
    // line, since the compiler accepts an id paired with the wrong class, and the spellings differ
    // in places: CLSID_TANDUMic belongs with CCOMTANDUMIC.
    return {
        {CLSID_TANDUClipBoard, &SingletonClassFactory<CCOMTANDUClipBoard>::create},
        {CLSID_TANDUConnection, &ClassFactory<CCOMTANDUConnection>::create},
        {CLSID_TANDULocator, &SingletonClassFactory<CCOMTANDULocator>::create},
        {CLSID_TANDUPhoneBook, &ClassFactory<CCOMTANDUPhoneBook>::create},
        {CLSID_TANDUCamPreset, &ClassFactory<CCOMTANDUCamPreset>::create},
        {CLSID_TANDUCamera, &ClassFactory<CCOMTANDUCamera>::create},
        {CLSID_TANDUMic, &ClassFactory<CCOMTANDUMIC>::create},
        {CLSID_TANDUMatrix, &ClassFactory<CCOMTANDUMatrix>::create},
        {CLSID_TANDUFilter, &ClassFactory<CCOMTANDUFilter>::create},
        {CLSID_TANDUInput, &ClassFactory<CCOMTANDUInput>::create},
        {CLSID_TANDUOutput, &ClassFactory<CCOMTANDUOutput>::create},
        {CLSID_TANDUTelcoRx, &ClassFactory<CCOMTANDUTelcoRx>::create},
        {CLSID_TANDUTelcoTx, &ClassFactory<CCOMTANDUTelcoTx>::create},
        {CLSID_TANDUPreset, &ClassFactory<CCOMTANDUPreset>::create},
        {CLSID_TANDUUsbIn, &ClassFactory<CCOMTANDUUsbIn>::create},
        {CLSID_TANDUUsbOut, &ClassFactory<CCOMTANDUUsbOut>::create},
        {CLSID_TANDUProcBlock, &ClassFactory<CCOMTANDUProcBlock>::create},
        {CLSID_TANDUVirtualRef, &ClassFactory<CCOMTANDUVirtualRef>::create},
        {CLSID_TANDUHeadsetIn, &ClassFactory<CCOMTANDUHeadsetIn>::create},
        {CLSID_TANDUHeadsetOut, &ClassFactory<CCOMTANDUHeadsetOut>::create},
        {CLSID_TANDUQ47, &ClassFactory<CCOMTANDUQ47>::create},
        {CLSID_TANDUQ45, &ClassFactory<CCOMTANDUQ45>::create},
        {CLSID_TANDUNimbraUsbIn, &ClassFactory<CCOMTANDUNimbraUsbIn>::create},
        {CLSID_TANDUNimbra, &ClassFactory<CCOMTANDUNimbra>::create},
    };
}
