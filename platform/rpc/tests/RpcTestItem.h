#pragma once

#include <array>
#include <functional>
#include <mutex>

#include "idl/RpcTestLib.h"
#include "platform/com/ConnectionPointContainerImpl.h"
#include "platform/com/ISupportErrorInfo.h"
#include "platform/com/ObjectRoot.h"
#include "platform/rpc/RpcServer.h"

namespace RpcTestLib {

using platform::com::ConnectionPointContainerImpl;
using platform::com::DispatchImpl;
using platform::com::IConnectionPointContainer;
using platform::com::InterfaceList;
using platform::com::ISupportErrorInfo;
using platform::com::ObjectRoot;
using platform::com::SupportErrorInfoImpl;

// The test class: stores what it is given and answers it back, refuses with error
// information, answers S_FALSE, raises its event, calls objects it is given, and
// reports the server's counts.
class RpcTestItem : public ObjectRoot,
                    public DispatchImpl<IRpcItem>,
                    public ConnectionPointContainerImpl<RpcTestItem>,
                    public SupportErrorInfoImpl<IRpcItem> {
  public:
    using Interfaces = InterfaceList<IRpcItem, IConnectionPointContainer, ISupportErrorInfo>;

    // The server's open connections (set by the server process).
    static inline std::function<std::int32_t()> connectionCount;

    auto connectionPoints() { return std::array{&events_}; }
    void finalRelease() { events_.clear(); }

    HRESULT get_Short(std::int16_t* value) override;
    HRESULT put_Short(std::int16_t value) override;
    HRESULT get_Long(std::int32_t* value) override;
    HRESULT put_Long(std::int32_t value) override;
    HRESULT get_Single(float* value) override;
    HRESULT put_Single(float value) override;
    HRESULT get_Flag(VariantBool* value) override;
    HRESULT put_Flag(VariantBool value) override;
    HRESULT get_Text(UString* value) override;
    HRESULT put_Text(const UString& value) override;
    HRESULT get_Shorts(std::vector<std::int16_t>* value) override;
    HRESULT put_Shorts(const std::vector<std::int16_t>& value) override;
    HRESULT get_Floats(std::vector<float>* value) override;
    HRESULT put_Floats(const std::vector<float>& value) override;
    HRESULT Swap(SRpcCell* Cell) override;
    HRESULT Measure(std::int16_t Channel, float* Level, UString* Name, std::int32_t* Count,
                    VariantBool* value) override;
    HRESULT Create(ComPtr<IRpcItem>* value) override;
    HRESULT IsSelf(IRpcItem* Other, VariantBool* value) override;
    HRESULT Link(IRpcItem* Other, ComPtr<IRpcItem>* value) override;
    HRESULT Refuse(std::int16_t Code) override;
    HRESULT Maybe(std::int32_t* Value) override;
    HRESULT Raise(std::int32_t What, const UString& Text, std::int32_t* value) override;
    HRESULT CallBack(IDispatch* Target, std::int32_t What, std::int32_t* value) override;
    HRESULT get_LockCount(std::int32_t* value) override;
    HRESULT get_SinkCount(std::int32_t* value) override;
    HRESULT WaitLockCount(std::int32_t Count, std::int32_t TimeoutMs, VariantBool* value) override;
    HRESULT get_ConnectionCount(std::int32_t* value) override;
    HRESULT Echo(const Variant& Any, Variant* value) override;
    // Calls member `What` of the target for a result; answers the call's outcome.
    HRESULT Ask(IDispatch* Target, std::int32_t What, std::int32_t* value) override;

  private:
    std::mutex mutex_;
    std::int16_t short_ = 0;
    std::int32_t long_ = 0;
    float single_ = 0;
    VariantBool flag_{};
    UString text_;
    std::vector<std::int16_t> shorts_;
    std::vector<float> floats_;
    SRpcCell cell_{};
    ConnectionPoint events_{*static_cast<IRpcItem*>(this), objectLock(), DIID_IRpcItemEvents};
};

// Registers both classes of the library (RpcItem for each client, RpcShared single).
HRESULT registerTestClasses(platform::rpc::RpcServer& server);

}  // namespace RpcTestLib
