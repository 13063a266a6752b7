#include "server/app/ServerClasses.h"

#include "idl/TANDUServeLib.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/SingletonClassFactory.h"
#include "server/services/COMTANDUClipBoard.h"
#include "server/services/COMTANDUConnection.h"
#include "server/services/COMTANDULocator.h"

std::vector<RpcClassObjects::Entry> ServerClassEntries() {
    using platform::com::ClassFactory;
    using platform::com::SingletonClassFactory;
    return {
        {TANDUServeLib::CLSID_TANDUClipBoard, &SingletonClassFactory<CCOMTANDUClipBoard>::create},
        {TANDUServeLib::CLSID_TANDUConnection, &ClassFactory<CCOMTANDUConnection>::create},
        {TANDUServeLib::CLSID_TANDULocator, &SingletonClassFactory<CCOMTANDULocator>::create},
    };
}
