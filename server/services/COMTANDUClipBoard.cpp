#include "server/services/COMTANDUClipBoard.h"

#include <vector>

#include "platform/files/FilePath.h"
#include "server/core/service/ServerProcess.h"
#include "server/model/ConfigDocument.h"
#include "server/model/ObjectClipboard.h"
#include "server/services/LiveServiceObjects.h"
#include "server/services/ServiceObjectSupport.h"

using platform::com::HRESULT;
using platform::com::S_OK;
using TANDUServeLib::CLSID_TANDUClipBoard;
using TANDUServeLib::IID_ITANDUClipBoard;

CCOMTANDUClipBoard::CCOMTANDUClipBoard()
    : events_(*static_cast<TANDUServeLib::ITANDUClipBoard*>(this), objectLock(),
              TANDUServeLib::DIID_ITANDUClipBoardEvents) {
    ServerProcess::AddServiceObject();
}

HRESULT CCOMTANDUClipBoard::finalConstruct() {
    // Not from the constructor: a raise on another thread could reach the object
    // before the class that completes it has been made.
    LiveServiceObjects::SetClipboard(this);
    return S_OK;
}

CCOMTANDUClipBoard::~CCOMTANDUClipBoard() {
    // Normally done by finalRelease; an object that never lived leaves here.
    LiveServiceObjects::ClearClipboard(this);
    ServerProcess::RemoveServiceObject();
}

void CCOMTANDUClipBoard::finalRelease() {
    // No raise may reach the object from here on.
    LiveServiceObjects::ClearClipboard(this);
    events_.clear();
}

bool CCOMTANDUClipBoard::TryAddRef() {
    return service_objects::TryAddRefCached(refCount_, kDestroyedCount);
}

HRESULT CCOMTANDUClipBoard::Clear() {
    if (const auto store = ObjectClipboard::Current()) store->RemoveAll();
    FireClipboardChanged();
    return S_OK;
}

HRESULT CCOMTANDUClipBoard::get_CanPaste(TANDUServeLib::eObjectType typeId,
                                         platform::com::VariantBool* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    const auto store = ObjectClipboard::Current();
    // Any address: no key is compared.
    const bool holds = store && store->Contains(static_cast<std::uint32_t>(typeId), 4, 0, 0, 0, 0);
    *value = platform::com::VariantBool{static_cast<std::int16_t>(holds ? 1 : 0)};
    return S_OK;
}

HRESULT CCOMTANDUClipBoard::SaveAsDocument(const platform::UString& docName) {
    // The path whole, as the file system names it.
    const platform::FilePath path = platform::filePathOf(docName);
    if (!path.refusal.empty()) {
        return service_objects::ReportError(path.refusal, service_objects::kRefusedCode,
                                            IID_ITANDUClipBoard, CLSID_TANDUClipBoard);
    }
    if (!path.taken()) {
        return service_objects::ReportError(kNoNameText, service_objects::kRefusedCode,
                                            IID_ITANDUClipBoard, CLSID_TANDUClipBoard);
    }
    const auto store = ObjectClipboard::Current();
    if (!store) {
        return service_objects::ReportError(kNoStoreText, service_objects::kFailedCode,
                                            IID_ITANDUClipBoard, CLSID_TANDUClipBoard);
    }
    std::vector<std::uint8_t> bytes(store->GetStreamSize());
    if (store->Write(bytes) != bytes.size()) {
        return service_objects::ReportError(kCopyFailedText, service_objects::kFailedCode,
                                            IID_ITANDUClipBoard, CLSID_TANDUClipBoard);
    }
    // Through a temporary file renamed over the target, so a failed save never leaves
    // half a file behind.
    if (!CConfigDocument::WriteFileAtomically(path.bytes, bytes)) {
        return service_objects::ReportError(kOpenFailedText, service_objects::kFailedCode,
                                            IID_ITANDUClipBoard, CLSID_TANDUClipBoard);
    }
    return S_OK;
}

void CCOMTANDUClipBoard::FireClipboardChanged() {
    TANDUServeLib::ITANDUClipBoardEventsFire::ClipboardChanged(events_);
}
