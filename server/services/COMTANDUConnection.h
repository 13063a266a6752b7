#pragma once

#include <memory>

#include "idl/TANDUServeLib.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/ISupportErrorInfo.h"
#include "platform/com/ObjectRoot.h"
#include "server/core/locator/TANDUConnection.h"

// A read-only view of one connection record, handed out by the locator object. It
// shares the record with the locator object's snapshot, so the record lives as long
// as either holds it. An object a client created itself shows no record: every
// member then returns S_FALSE and sets nothing.
class CCOMTANDUConnection
    : public platform::com::ObjectRoot,
      public platform::com::DispatchImpl<TANDUServeLib::ITANDUConnection>,
      public platform::com::SupportErrorInfoImpl<TANDUServeLib::ITANDUConnection> {
  public:
    using Interfaces = platform::com::InterfaceList<TANDUServeLib::ITANDUConnection,
                                                    platform::com::ISupportErrorInfo>;
    using HRESULT = platform::com::HRESULT;
    using Record = std::shared_ptr<const CTANDUConnection>;

    // A new object showing `record`.
    static HRESULT Create(Record record,
                          platform::com::ComPtr<TANDUServeLib::ITANDUConnection>* out);
    // The record an interface of this class shows; none for another class's object.
    static Record RecordOf(TANDUServeLib::ITANDUConnection* connection);

    // The object type of a protocol device type (0 for an unknown one).
    static TANDUServeLib::eObjectType TypeOfDevice(std::uint32_t deviceType);

    const Record& GetRecord() const { return record_; }

    // ITANDUConnection
    HRESULT get_ConnectionType(TANDUServeLib::EVTConnectionType* value) override;
    HRESULT get_ConnectionString(platform::UString* value) override;
    HRESULT get_TypeID(TANDUServeLib::eObjectType* value) override;
    HRESULT get_Port(std::uint32_t* value) override;
    HRESULT get_Name(platform::UString* value) override;
    HRESULT get_UID(platform::UString* value) override;
    HRESULT get_InUse(platform::com::VariantBool* value) override;
    HRESULT get_UnitFlags(std::int16_t* value) override;

  private:
    // Set once, before the object is handed out.
    Record record_;
};
