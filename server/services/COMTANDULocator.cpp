/*
 * Lets COM clients walk a frozen copy of the server's connection list, control the locator behind
 * it and learn the unit type of a document file. put_Lock with true fills snapshot_, and the
 * first, next and count calls read only that copy, so they find nothing until it has been called.
 * snapshotMutex_ guards the copy, while the shared records stay valid for connection objects
 * already handed out. The client calls answer S_FALSE when there is no current CTANDULocator.
 * Events go out to the sinks through events_ and leave the snapshot alone.
 */
#include "server/services/COMTANDULocator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "platform/files/FilePath.h"
#include "server/core/locator/TANDULocator.h"
#include "server/core/service/FireEvent.h"
#include "server/core/service/ServerProcess.h"
#include "server/core/text/TextConvert.h"
#include "server/model/ConfigDocument.h"
#include "server/services/LiveServiceObjects.h"
#include "server/services/ServiceObjectSupport.h"

using platform::com::ComPtr;
using platform::com::HRESULT;
using platform::com::S_FALSE;
using platform::com::S_OK;
using TANDUServeLib::ITANDUConnection;

namespace {

// The first bytes of a file, or fewer when it is shorter; false when it cannot be
// opened for reading (a folder counts as such). The file is only read, and never
// waited for: a pipe or device that has nothing to give yields what it had.
bool ReadFileStart(const std::string& path,
                   std::array<std::uint8_t, CConfigDocument::kProbeBytes>& out, std::size_t& got) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // Opening a folder read-only succeeds on POSIX systems, so the folder has to be recognised
    // here, after the open.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return false;
    }
    got = 0;
    // One read may deliver less than asked for, so reading goes on until the buffer is full. End
    // of file or an error other than EINTR ends the loop, and the result is still true: a file of
    // 3 bytes gives got = 3, and the caller has to compare got with the size it needs.
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

}  // namespace

CCOMTANDULocator::CCOMTANDULocator()
    : events_(*static_cast<TANDUServeLib::ITANDULocator*>(this), objectLock(),
              TANDUServeLib::DIID_ITANDULocatorEvents) {
    // Paired with RemoveServiceObject in the destructor, so the count covers the whole life of the
    // object.
    ServerProcess::AddServiceObject();
}

HRESULT CCOMTANDULocator::finalConstruct() {
    // Not from the constructor: a raise on another thread could reach the object
    // before the class that completes it has been made.
    LiveServiceObjects::SetLocator(this);
    return S_OK;
}

CCOMTANDULocator::~CCOMTANDULocator() {
    // Repeats the call in finalRelease for an object that is destroyed without having gone through
    // it.
    LiveServiceObjects::ClearLocator(this);
    ServerProcess::RemoveServiceObject();
}

// The object is withdrawn from LiveServiceObjects first, so that no new raise finds it while its
// sinks and snapshot are being dropped.
void CCOMTANDULocator::finalRelease() {
    LiveServiceObjects::ClearLocator(this);
    events_.clear();
    std::lock_guard guard(snapshotMutex_);
    snapshot_.clear();
}

bool CCOMTANDULocator::TryAddRef() {
    return service_objects::TryAddRefCached(refCount_, kDestroyedCount);
}

HRESULT CCOMTANDULocator::Refuse(const char* text, unsigned code) {
    return service_objects::ReportError(text, code, TANDUServeLib::IID_ITANDULocator,
                                        TANDUServeLib::CLSID_TANDULocator);
}

// Returns a copy of the list, so the lock is held only while copying. A walk over the result is
// not disturbed when put_Lock swaps in a new snapshot meanwhile.
CCOMTANDULocator::Snapshot CCOMTANDULocator::TakeSnapshot() {
    std::lock_guard guard(snapshotMutex_);
    return snapshot_;
}

// CONN_NONE works as a wildcard that matches every record; another value has to equal the record's
// own connection type.
bool CCOMTANDULocator::OfType(const CTANDUConnection& record, EVTConnectionType connType) {
    return connType == TANDUServeLib::CONN_NONE ||
           record.GetConnectionType() == static_cast<std::uint32_t>(connType);
}

HRESULT CCOMTANDULocator::get_GetFirstConnection(EVTConnectionType connType,
                                                 ComPtr<ITANDUConnection>* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    // Emptied before any search, because S_OK is also the answer when no record matches; the
    // client tells the two cases apart by the empty pointer.
    value->reset();
    if (CTANDULocator::Current() == nullptr) return S_FALSE;
    for (const auto& record : TakeSnapshot()) {
        if (OfType(*record, connType)) return CCOMTANDUConnection::Create(record, value);
    }
    return S_OK;
}

HRESULT CCOMTANDULocator::get_GetNextConnection(EVTConnectionType connType,
                                                ITANDUConnection* prevConnection,
                                                ComPtr<ITANDUConnection>* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    value->reset();
    if (CTANDULocator::Current() == nullptr) return S_FALSE;
    const CCOMTANDUConnection::Record previous = CCOMTANDUConnection::RecordOf(prevConnection);
    // A null pointer or an object of another class gives no record, and so does a connection
    // object the client created itself. There is no position to go on from then.
    if (!previous) return S_FALSE;
    const Snapshot snapshot = TakeSnapshot();
    // The place is found with IsSame and not by address, since a later put_Lock builds new record
    // objects for the same connections. With records A, B, C and previous A, i stops at 0 and the
    // search starts at 1. If previous is no longer listed, i ends at 3, the next loop does not run
    // and the result is S_OK with an empty pointer.
    std::size_t i = 0;
    while (i < snapshot.size() && !snapshot[i]->IsSame(*previous)) ++i;
    for (++i; i < snapshot.size(); ++i) {
        if (OfType(*snapshot[i], connType)) return CCOMTANDUConnection::Create(snapshot[i], value);
    }
    return S_OK;
}

HRESULT CCOMTANDULocator::get_Active(VariantBool* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTANDULocator* locator = CTANDULocator::Current();
    if (locator == nullptr) return S_FALSE;
    *value = VariantBool{static_cast<std::int16_t>(locator->IsActive() ? 1 : 0)};
    return S_OK;
}

HRESULT CCOMTANDULocator::put_Active(VariantBool value) {
    CTANDULocator* locator = CTANDULocator::Current();
    if (locator == nullptr) return S_FALSE;
    locator->SetActive(value.isTrue());
    return S_OK;
}

HRESULT CCOMTANDULocator::get_GetUnitTypeByDocument(const platform::UString& fileName,
                                                    eObjectType* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    if (CTANDULocator::Current() == nullptr) return S_FALSE;
    // The path whole, as the file system names it.
    const platform::FilePath path = platform::filePathOf(fileName);
    // A refused path is reported with its own text, before the check for a missing name can
    // replace it with the general one.
    if (!path.refusal.empty())
        return service_objects::ReportError(path.refusal, service_objects::kRefusedCode,
                                            TANDUServeLib::IID_ITANDULocator,
                                            TANDUServeLib::CLSID_TANDULocator);
    if (!path.taken()) return Refuse(kNoNameText, service_objects::kRefusedCode);
    std::array<std::uint8_t, CConfigDocument::kProbeBytes> header{};
    std::size_t got = 0;
    if (!ReadFileStart(path.bytes, header, got))
        return Refuse(kOpenFailedText, service_objects::kFailedCode);
    // The order matters: the header is checked only when it was read in full, and byte 5 is taken
    // as the kind only once the check has passed. A short file, a foreign header and a kind
    // without a type all end as ID_TANDUNone and get the same error.
    const eObjectType type = got == header.size() && CConfigDocument::CheckDocumentHeader(header)
                                 ? CConfigDocument::TypeOfKind(header[5])
                                 : TANDUServeLib::ID_TANDUNone;
    if (type == TANDUServeLib::ID_TANDUNone)
        return Refuse(kUnknownUnitText, service_objects::kFailedCode);
    *value = type;
    return S_OK;
}

HRESULT CCOMTANDULocator::AsyncFindNetworkUnit(const platform::UString& address) {
    CTANDULocator* locator = CTANDULocator::Current();
    if (locator == nullptr) return S_FALSE;
    // The converted text is kept because a refusal is looked up with the same text the search was
    // given.
    const std::string text = service_objects::ToServerText(address, kAddressChars);
    const long result = locator->FindNetworkUnit(text);
    if (result == 0) return S_OK;
    // OLE_E_ADVF (0x80040000 + 1) with a text that tells the user why.
    return Refuse(locator->NetworkFindRefusal(text).c_str(), service_objects::kFailedCode);
}

// Counts the snapshot and not the live list, so the number agrees with what a walk of the same
// type finds until the next put_Lock with true.
HRESULT CCOMTANDULocator::get_Count(EVTConnectionType connType, std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    if (CTANDULocator::Current() == nullptr) return S_FALSE;
    std::int16_t count = 0;
    for (const auto& record : TakeSnapshot())
        if (OfType(*record, connType)) ++count;
    *value = count;
    return S_OK;
}

HRESULT CCOMTANDULocator::get_Lock(VariantBool* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTANDULocator* locator = CTANDULocator::Current();
    if (locator == nullptr) return S_FALSE;
    *value = VariantBool{static_cast<std::int16_t>(locator->IsLocked() ? 1 : 0)};
    return S_OK;
}

HRESULT CCOMTANDULocator::put_Lock(VariantBool value) {
    CTANDULocator* locator = CTANDULocator::Current();
    if (locator == nullptr) return S_FALSE;
    // The list is held only while it is copied, so there is nothing to let go.
    if (!value.isTrue()) return S_OK;
    Snapshot fresh;
    // When the lock fails, fresh stays empty and is still swapped in below. The old snapshot is
    // gone then, and later walks find nothing instead of outdated records.
    const bool locked = locator->Lock();
    if (locked) {
        // The records are moved out of the locator's list, so this has to be finished before
        // Unlock.
        for (CTANDUConnection& record : locator->GetLockedList())
            fresh.push_back(std::make_shared<const CTANDUConnection>(std::move(record)));
        locator->Unlock();
    }
    {
        // Taken only after the locator has been unlocked, so this method never holds both locks at
        // once.
        std::lock_guard guard(snapshotMutex_);
        snapshot_.swap(fresh);
    }
    // The records of the old snapshot go here, outside the lock (connection objects
    // still showing one keep it).
    fresh.clear();
    if (!locked) return Refuse(kLockFailedText, service_objects::kLockFailedCode);
    return S_OK;
}

HRESULT CCOMTANDULocator::AsyncRefresh() {
    CTANDULocator* locator = CTANDULocator::Current();
    if (locator == nullptr) return S_FALSE;
    locator->Refresh();
    return S_OK;
}

HRESULT CCOMTANDULocator::get_LocatorBusses(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTANDULocator* locator = CTANDULocator::Current();
    if (locator == nullptr) return S_FALSE;
    *value = static_cast<std::int16_t>(locator->GetBusses());
    return S_OK;
}

HRESULT CCOMTANDULocator::put_LocatorBusses(std::int16_t value) {
    CTANDULocator* locator = CTANDULocator::Current();
    if (locator == nullptr) return S_FALSE;
    // Values outside 0 to 7 leave the busses as they are.
    locator->SetBusses(value);
    return S_OK;
}

// Only tells the sinks. A client sees the changed list after it has set Lock to true again.
void CCOMTANDULocator::FireConnectionsChanged() {
    TANDUServeLib::ITANDULocatorEventsFire::ConnectionsChanged(events_);
}

// unitType is already an eObjectType number and is cast without going through TypeOfDevice. The
// arguments, address first and type second, are built once and shared by all sinks.
void CCOMTANDULocator::FireAsyncFoundNetworkUnit(const std::string& address, int unitType) {
    const std::array<platform::com::Variant, 2> args{
        platform::com::Variant(charsToComText(address.c_str())),
        platform::com::Variant(static_cast<TANDUServeLib::eObjectType>(unitType))};
    events_.forEachSink([&](platform::com::IDispatch* sink) {
        ::FireEvent(sink, TANDUServeLib::ITANDULocatorEventsSink::Dispid::AsyncFoundNetworkUnit,
                    args, "AsyncFoundNetworkUnit");
    });
}
