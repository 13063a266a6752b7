#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ConnectionPointContainerImpl.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/ISupportErrorInfo.h"
#include "platform/com/ObjectRoot.h"
#include "server/services/COMTANDUConnection.h"

class CTANDULocator;

// The locator service object: clients copy the locator's list of connections into
// a snapshot of their own (Lock = true) and walk it, start and stop the hunters, ask
// for a unit at an address, and learn the unit model of a document. Served as one
// cached instance for all clients (platform::com::CachedObject), which is how the
// server's events reach it; every member answers S_FALSE while the server has no
// locator.
class CCOMTANDULocator : public platform::com::ObjectRoot,
                         public platform::com::DispatchImpl<TANDUServeLib::ITANDULocator>,
                         public platform::com::ConnectionPointContainerImpl<CCOMTANDULocator>,
                         public platform::com::SupportErrorInfoImpl<TANDUServeLib::ITANDULocator> {
  public:
    using Interfaces = platform::com::InterfaceList<TANDUServeLib::ITANDULocator,
                                                    platform::com::IConnectionPointContainer,
                                                    platform::com::ISupportErrorInfo>;
    using HRESULT = platform::com::HRESULT;
    using VariantBool = platform::com::VariantBool;
    using EVTConnectionType = TANDUServeLib::EVTConnectionType;
    using eObjectType = TANDUServeLib::eObjectType;

    static constexpr char kNoNameText[] = "No document name was specified to load.";
    static constexpr char kOpenFailedText[] = "Failed to open file for reading.";
    static constexpr char kUnknownUnitText[] = "Did not recognize any unit.";
    static constexpr char kLockFailedText[] = "Lock Failed";
    // What a hunt request keeps of its address text.
    static constexpr std::size_t kAddressChars = 127;

    CCOMTANDULocator();
    ~CCOMTANDULocator() override;

    auto connectionPoints() { return std::array{&events_}; }

    // ITANDULocator
    HRESULT get_GetFirstConnection(
        EVTConnectionType connType,
        platform::com::ComPtr<TANDUServeLib::ITANDUConnection>* value) override;
    HRESULT get_GetNextConnection(
        EVTConnectionType connType, TANDUServeLib::ITANDUConnection* prevConnection,
        platform::com::ComPtr<TANDUServeLib::ITANDUConnection>* value) override;
    HRESULT get_Active(VariantBool* value) override;
    HRESULT put_Active(VariantBool value) override;
    HRESULT get_GetUnitTypeByDocument(const platform::UString& fileName,
                                      eObjectType* value) override;
    HRESULT AsyncFindNetworkUnit(const platform::UString& address) override;
    HRESULT get_Count(EVTConnectionType connType, std::int16_t* value) override;
    HRESULT get_Lock(VariantBool* value) override;
    HRESULT put_Lock(VariantBool value) override;
    HRESULT AsyncRefresh() override;
    HRESULT get_LocatorBusses(std::int16_t* value) override;
    HRESULT put_LocatorBusses(std::int16_t value) override;

    // ConnectionsChanged on each sink, on the calling thread (the main thread).
    void FireConnectionsChanged();
    // AsyncFoundNetworkUnit(address, unit type) on each sink through the event pool.
    void FireAsyncFoundNetworkUnit(const std::string& address, int unitType);
    // A reference while the object is alive; false once it is going.
    bool TryAddRef();

  protected:
    // Enters the object as the live one once it is whole (see the constructor).
    HRESULT finalConstruct();
    void finalRelease();

  private:
    using Snapshot = std::vector<CCOMTANDUConnection::Record>;

    Snapshot TakeSnapshot();
    static bool OfType(const CTANDUConnection& record, EVTConnectionType connType);
    HRESULT Refuse(const char* text, unsigned code);

    platform::com::ConnectionPoint events_;
    // The snapshot is this object's own, but the one object serves every client's
    // call threads: the list of shared records is swapped and copied under its lock.
    std::mutex snapshotMutex_;
    Snapshot snapshot_;
};
