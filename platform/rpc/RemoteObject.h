#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/com/IConnectionPointContainer.h"
#include "platform/com/IDispatch.h"

namespace platform::rpc {

class Channel;

// Stands in for an object of the peer process: Invoke goes over the connection (a
// call and its reply from a client; an acknowledged call from the server), and
// IConnectionPointContainer advises sinks on the peer's object. The connection is
// held weakly: once it is gone every call fails with RPC_E_DISCONNECTED.
//
// It counts the references the peer handed over with the object ("transfers") and
// gives them all back in one release when its own last reference goes.
class RemoteObject final : public com::IDispatch, public com::IConnectionPointContainer {
  public:
    RemoteObject(std::weak_ptr<Channel> channel, std::uint64_t id)
        : channel_(std::move(channel)), id_(id) {}

    std::uint64_t id() const { return id_; }
    const Channel* channelAddress() const { return address_; }
    void setChannelAddress(const Channel* channel) { address_ = channel; }

    // Adds a reference unless the last one is already gone (the object is then on
    // its way out and a new stand-in is made).
    bool tryAddRef();
    void addTransfer() { transfers_.fetch_add(1, std::memory_order_relaxed); }

    com::HRESULT QueryInterface(const com::Guid& iid, void** out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    com::HRESULT Invoke(com::DispId dispId, com::InvokeKind kind, std::span<com::Variant> args,
                        com::Variant* result) override;
    com::HRESULT FindConnectionPoint(const com::Guid& iid,
                                     com::ComPtr<com::IConnectionPoint>* out) override;

  private:
    ~RemoteObject() = default;

    std::weak_ptr<Channel> channel_;
    const Channel* address_ = nullptr;
    const std::uint64_t id_;
    std::atomic<std::uint32_t> refs_{1};
    std::atomic<std::uint32_t> transfers_{1};
};

}  // namespace platform::rpc
