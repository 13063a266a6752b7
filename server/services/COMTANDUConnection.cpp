/*
 * Turns a shared connection record into COM property reads. Create stores the record before the
 * caller gets the interface, and nothing here changes record_ afterwards, so the getters read it
 * without a lock. Each getter runs Check first and then converts one field to its COM type.
 * RecordOf goes the other way, from an interface a client passes back to its record, so a caller
 * can find its place in a list again.
 */
#include "server/services/COMTANDUConnection.h"

#include "platform/com/ComObject.h"
#include "server/core/text/TextConvert.h"

using platform::com::HRESULT;
using platform::com::S_FALSE;
using platform::com::S_OK;
using TANDUServeLib::eObjectType;

namespace {

// S_FALSE without a record, E_POINTER without a place for the value.
template <class T>
HRESULT Check(const CCOMTANDUConnection::Record& record, T* value) {
    // The pointer is tested first, so a null value gives E_POINTER even without a record. S_FALSE
    // counts as success in COM, which is why the getters compare with S_OK instead of using
    // failed().
    if (value == nullptr) return platform::com::E_POINTER;
    return record ? S_OK : S_FALSE;
}

}  // namespace

HRESULT CCOMTANDUConnection::Create(Record record,
                                    platform::com::ComPtr<TANDUServeLib::ITANDUConnection>* out) {
    if (out == nullptr) return platform::com::E_POINTER;
    platform::com::ComPtr<platform::com::ComObject<CCOMTANDUConnection>> object;
    const HRESULT hr = platform::com::ComObject<CCOMTANDUConnection>::create(&object);
    if (platform::com::failed(hr)) return hr;
    // Every failure has returned by now, and on those paths *out is left as it was.
    object->record_ = std::move(record);
    *out = platform::com::ComPtr<TANDUServeLib::ITANDUConnection>(object.get());
    return S_OK;
}

CCOMTANDUConnection::Record CCOMTANDUConnection::RecordOf(
    TANDUServeLib::ITANDUConnection* connection) {
    // What a client hands back is an object of this process; only ours carry a record.
    const auto* mine = dynamic_cast<const CCOMTANDUConnection*>(connection);
    // A null connection also yields no record, since dynamic_cast of null gives null.
    return mine != nullptr ? mine->record_ : nullptr;
}

// Device type 20 gives ID_TANDUQ45. A number outside 19 to 21 gives ID_TANDUNone, which get_TypeID
// still reports with S_OK.
eObjectType CCOMTANDUConnection::TypeOfDevice(std::uint32_t deviceType) {
    switch (deviceType) {
        case 19:
            return TANDUServeLib::ID_TANDUQ47;
        case 20:
            return TANDUServeLib::ID_TANDUQ45;
        case 21:
            return TANDUServeLib::ID_TANDUNimbra;
        default:
            return TANDUServeLib::ID_TANDUNone;
    }
}

HRESULT CCOMTANDUConnection::get_ConnectionType(TANDUServeLib::EVTConnectionType* value) {
    if (const HRESULT hr = Check(record_, value); hr != S_OK) return hr;
    *value = static_cast<TANDUServeLib::EVTConnectionType>(record_->GetConnectionType());
    return S_OK;
}

HRESULT CCOMTANDUConnection::get_ConnectionString(platform::UString* value) {
    if (const HRESULT hr = Check(record_, value); hr != S_OK) return hr;
    *value = charsToComText(record_->GetConnectionString().c_str());
    return S_OK;
}

HRESULT CCOMTANDUConnection::get_TypeID(eObjectType* value) {
    if (const HRESULT hr = Check(record_, value); hr != S_OK) return hr;
    *value = TypeOfDevice(record_->GetDeviceType());
    return S_OK;
}

HRESULT CCOMTANDUConnection::get_Port(std::uint32_t* value) {
    if (const HRESULT hr = Check(record_, value); hr != S_OK) return hr;
    *value = record_->GetPort();
    return S_OK;
}

HRESULT CCOMTANDUConnection::get_Name(platform::UString* value) {
    if (const HRESULT hr = Check(record_, value); hr != S_OK) return hr;
    // Zero-filled and one longer than kLabelChars, to leave room for the terminator.
    char label[CTANDUConnection::kLabelChars + 1] = {};
    record_->GetLabel(label, sizeof label);
    *value = charsToComText(label);
    return S_OK;
}

HRESULT CCOMTANDUConnection::get_UID(platform::UString* value) {
    if (const HRESULT hr = Check(record_, value); hr != S_OK) return hr;
    *value = charsToComText(record_->GetUID().c_str());
    return S_OK;
}

HRESULT CCOMTANDUConnection::get_InUse(platform::com::VariantBool* value) {
    if (const HRESULT hr = Check(record_, value); hr != S_OK) return hr;
    *value = platform::com::VariantBool{static_cast<std::int16_t>(record_->IsInUse() ? 1 : 0)};
    return S_OK;
}

HRESULT CCOMTANDUConnection::get_UnitFlags(std::int16_t* value) {
    if (const HRESULT hr = Check(record_, value); hr != S_OK) return hr;
    *value = record_->GetUnitFlags();
    return S_OK;
}
