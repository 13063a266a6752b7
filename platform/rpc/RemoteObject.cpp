#include "platform/rpc/RemoteObject.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/rpc/Channel.h"
#include "platform/rpc/RpcErrors.h"

namespace platform::rpc {

namespace {

// A connection point of a remote object: advising and unadvising go to the peer,
// which keeps the sink (served back from this process) in its own list.
class RemoteConnectionPoint final : public com::IConnectionPoint {
  public:
    RemoteConnectionPoint(com::ComPtr<RemoteObject> owner, std::weak_ptr<Channel> channel,
                          const com::Guid& iid)
        : owner_(std::move(owner)), channel_(std::move(channel)), iid_(iid) {}

    com::HRESULT QueryInterface(const com::Guid& iid, void** out) override {
        if (!out) return com::E_POINTER;
        if (iid == com::IUnknown::kIid || iid == com::IConnectionPoint::kIid) {
            *out = static_cast<com::IConnectionPoint*>(this);
            AddRef();
            return com::S_OK;
        }
        *out = nullptr;
        return com::E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override {
        // Acquire-release ordering makes the thread that drops the last reference see the other
        // threads' writes before it deletes.
        const std::uint32_t count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) delete this;
        return count;
    }
    com::HRESULT GetConnectionInterface(com::Guid* iid) override {
        if (!iid) return com::E_POINTER;
        *iid = iid_;
        return com::S_OK;
    }
    com::HRESULT Advise(com::IUnknown* sink, std::uint32_t* cookie) override {
        if (!cookie) return com::E_POINTER;
        *cookie = 0;
        const auto channel = channel_.lock();
        if (!channel) return RPC_E_DISCONNECTED;
        return channel->advise(owner_->id(), iid_, sink, cookie);
    }
    com::HRESULT Unadvise(std::uint32_t cookie) override {
        const auto channel = channel_.lock();
        if (!channel) return RPC_E_DISCONNECTED;
        return channel->unadvise(owner_->id(), iid_, cookie);
    }

  private:
    ~RemoteConnectionPoint() = default;

    // Keeps the remote object referenced while the connection point lives, so its id is not given
    // back to the peer in between.
    com::ComPtr<RemoteObject> owner_;
    std::weak_ptr<Channel> channel_;
    const com::Guid iid_;
    // Starts at one: the reference that adopt takes over in FindConnectionPoint.
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace

bool RemoteObject::tryAddRef() {
    std::uint32_t count = refs_.load(std::memory_order_relaxed);
    while (count != 0) {
        // A failed exchange reloads count. If it was read as 2 and another thread released
        // meanwhile, the retry sees 1 and stores 2; if it sees 0 the loop ends. A plain increment
        // would hand out an object already being deleted.
        if (refs_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

com::HRESULT RemoteObject::QueryInterface(const com::Guid& iid, void** out) {
    if (!out) return com::E_POINTER;
    // IUnknown is answered through the IDispatch base each time, so callers comparing identity get
    // one and the same pointer.
    if (iid == com::IUnknown::kIid || iid == com::IDispatch::kIid) {
        *out = static_cast<com::IDispatch*>(this);
    } else if (iid == com::IConnectionPointContainer::kIid) {
        *out = static_cast<com::IConnectionPointContainer*>(this);
    } else {
        *out = nullptr;
        return com::E_NOINTERFACE;
    }
    AddRef();
    return com::S_OK;
}

std::uint32_t RemoteObject::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t RemoteObject::Release() {
    const std::uint32_t count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        if (const auto channel = channel_.lock()) {
            // Gives back all transfers at once: the count starts at 1, so two addTransfer calls
            // make it 3. This must come before the delete, since it passes this object and its
            // fields.
            channel->dropImport(this, id_, transfers_.load(std::memory_order_acquire));
        }
        delete this;
    }
    return count;
}

com::HRESULT RemoteObject::Invoke(com::DispId dispId, com::InvokeKind kind,
                                  std::span<com::Variant> args, com::Variant* result) {
    // Whatever this call returns, an earlier call's error text is not its own.
    com::clearErrorInfo();
    const auto channel = channel_.lock();
    // The channel object can outlive its connection, so a successful lock alone does not prove
    // that the peer can be reached.
    if (!channel || channel->closed()) return RPC_E_DISCONNECTED;
    if (channel->isServer()) {
        // The client runs such a call later, on its own thread, after acknowledging it:
        // nothing can come back. A call that wants something back is refused rather
        // than answered with an empty success.
        bool outValues = false;
        for (const auto& arg : args) outValues = outValues || arg.byRef();
        // Property access is refused even with a null result, because only a method call can go
        // out as a notification.
        if (result || outValues || kind != com::InvokeKind::Method) {
            com::setErrorInfo(
                {u"An object of a client process takes only calls that return "
                 u"nothing, such as events.",
                 u"", com::IDispatch::kIid});
            return RPC_E_CALL_REJECTED;
        }
        return channel->notify(id_, dispId, kind, args);
    }
    return channel->invoke(id_, dispId, kind, args, result);
}

com::HRESULT RemoteObject::FindConnectionPoint(const com::Guid& iid,
                                               com::ComPtr<com::IConnectionPoint>* out) {
    if (!out) return com::E_POINTER;
    out->reset();
    const auto channel = channel_.lock();
    if (!channel || channel->closed()) return RPC_E_DISCONNECTED;
    // Objects of a client are called by the server, never advised on.
    if (channel->isServer()) return com::CONNECT_E_NOCONNECTION;
    // The peer is asked first, so an interface it does not offer fails here and not later in
    // Advise.
    const com::HRESULT hr = channel->findConnectionPoint(id_, iid);
    if (com::failed(hr)) return hr;
    *out = com::ComPtr<com::IConnectionPoint>::adopt(
        new RemoteConnectionPoint(com::ComPtr<RemoteObject>(this), channel_, iid));
    return com::S_OK;
}

}  // namespace platform::rpc
