#include "platform/rpc/Channel.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/com/IConnectionPointContainer.h"
#include "platform/rpc/RemoteObject.h"

namespace platform::rpc {

using com::ComPtr;
using com::HRESULT;
using com::IDispatch;
using com::Variant;
using wire::FrameType;
using wire::Message;
using wire::ObjRef;

namespace {

// How long a peer that stops reading may hold one of our writes (and the connection's
// writer lock) before the connection is given up: a kernel bound on the socket, since
// a blocked send has nothing else to wake it.
void limitSendTime(int fd, std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

Channel::Channel(int fd, const ServerContext& server) : fd_(fd), server_(server) {
    // An event's wait for its acknowledgement is bounded; so is its write.
    limitSendTime(fd_, server_.eventAckTimeout);
}

Channel::Channel(int fd, Executor executor) : fd_(fd), executor_(std::move(executor)) {
    limitSendTime(fd_, kClientSendLimit);
}

Channel::~Channel() {
    ::close(fd_);
}

std::uint32_t Channel::nextCallId() {
    // Zero stays free: the call id of frames that get no answer.
    std::uint32_t id = 0;
    while (id == 0) id = callIds_.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}

void Channel::close() {
    ::shutdown(fd_, SHUT_RDWR);
}

bool Channel::send(const std::vector<std::uint8_t>& frame) {
    std::lock_guard guard(writeMutex_);
    if (closed()) return false;
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::shutdown(fd_, SHUT_RDWR);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool Channel::readExact(std::uint8_t* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd_, data + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

void Channel::readLoop() {
    std::vector<std::uint8_t> body;
    for (;;) {
        std::array<std::uint8_t, wire::kHeaderSize> header{};
        if (!readExact(header.data(), header.size())) break;
        const auto length = wire::decodeHeader(header);
        if (!length) break;
        body.resize(*length);
        if (!readExact(body.data(), body.size())) break;
        Message message;
        if (!wire::decodeBody(body, *this, message)) break;
        if (!dispatch(std::move(message))) break;
    }
    rundown();
}

// ---- marshaling ----

ObjRef Channel::marshal(IDispatch* object) {
    if (!object) return {};
    if (auto* remote = dynamic_cast<RemoteObject*>(object);
        remote && remote->channelAddress() == this) {
        // The peer's own object goes back as its own handle.
        return {ObjRef::Origin::Receiver, remote->id()};
    }
    ComPtr<com::IUnknown> identity;
    if (com::failed(object->QueryInterface(com::IUnknown::kIid, identity.put())) || !identity)
        return {};
    std::lock_guard guard(exportMutex_);
    if (closed()) return {};
    auto found = exportIds_.find(identity.get());
    std::uint64_t id = 0;
    if (found != exportIds_.end()) {
        id = found->second;
    } else {
        id = nextExportId_++;
        exportIds_.emplace(identity.get(), id);
        exports_.emplace(id, Export{ComPtr<IDispatch>(object), identity, 0});
    }
    ++exports_[id].refs;
    return {ObjRef::Origin::Sender, id};
}

bool Channel::unmarshal(const ObjRef& ref, ComPtr<IDispatch>& out) {
    out.reset();
    switch (ref.origin) {
        case ObjRef::Origin::Null:
            return true;
        case ObjRef::Origin::Receiver:
            out = findExport(ref.id);
            return static_cast<bool>(out);
        case ObjRef::Origin::Sender:
            break;
    }
    std::lock_guard guard(importMutex_);
    auto found = imports_.find(ref.id);
    if (found != imports_.end() && found->second->tryAddRef()) {
        found->second->addTransfer();
        out = ComPtr<IDispatch>::adopt(found->second);
        return true;
    }
    auto* object = new RemoteObject(weak_from_this(), ref.id);
    object->setChannelAddress(this);
    imports_[ref.id] = object;
    out = ComPtr<IDispatch>::adopt(object);
    return true;
}

ComPtr<IDispatch> Channel::findExport(std::uint64_t handle) {
    std::lock_guard guard(exportMutex_);
    auto found = exports_.find(handle);
    return found == exports_.end() ? ComPtr<IDispatch>() : found->second.object;
}

bool Channel::releaseExport(std::uint64_t handle, std::uint32_t count) {
    Export released;
    {
        std::lock_guard guard(exportMutex_);
        auto found = exports_.find(handle);
        // Releasing more than was handed over is a broken peer.
        if (found == exports_.end() || found->second.refs < count) return false;
        found->second.refs -= count;
        if (found->second.refs != 0) return true;
        released = std::move(found->second);
        exportIds_.erase(released.identity.get());
        exports_.erase(found);
    }
    // The object may go here, outside the lock.
    return true;
}

void Channel::dropImport(RemoteObject* object, std::uint64_t id, std::uint32_t transfers) {
    {
        std::lock_guard guard(importMutex_);
        auto found = imports_.find(id);
        if (found != imports_.end() && found->second == object) imports_.erase(found);
    }
    if (closed()) return;
    std::vector<std::uint8_t> frame;
    if (wire::encodeRelease(id, transfers, frame)) send(frame);
}

std::size_t Channel::exportCount() const {
    std::lock_guard guard(exportMutex_);
    return exports_.size();
}

std::size_t Channel::adviseCount() const {
    std::lock_guard guard(adviseMutex_);
    return advised_.size();
}

// ---- requests and replies ----

HRESULT Channel::request(std::uint32_t callId, const std::vector<std::uint8_t>& frame,
                         Message& reply, std::optional<std::chrono::milliseconds> timeout) {
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard guard(pendingMutex_);
        if (closed()) return RPC_E_DISCONNECTED;
        pending_.emplace(callId, pending);
    }
    bool done = false;
    if (send(frame)) {
        std::unique_lock lock(pendingMutex_);
        Clock& clock = Clock::current();
        const auto deadline =
            clock.deadlineAfter(timeout ? Clock::Duration(*timeout) : Clock::Duration::max());
        done = clock.waitUntil(lock, pendingDone_, deadline,
                               [&] { return pending->done || closed(); });
    }
    std::lock_guard guard(pendingMutex_);
    pending_.erase(callId);
    if (!pending->done) return closed() || !timeout ? RPC_E_DISCONNECTED : RPC_E_TIMEOUT;
    (void)done;
    reply = std::move(pending->reply);
    return com::S_OK;
}

void Channel::complete(Message&& reply) {
    {
        std::lock_guard guard(pendingMutex_);
        auto found = pending_.find(reply.callId);
        // A late answer to a call that timed out has nobody waiting: dropped.
        if (found == pending_.end()) return;
        found->second->reply = std::move(reply);
        found->second->done = true;
    }
    pendingDone_.notify_all();
}

void Channel::reply(std::uint32_t callId, HRESULT hr, std::uint32_t cookie, const Variant* result,
                    const std::optional<com::ErrorInfo>& error, std::span<const Variant> args) {
    std::vector<std::uint8_t> frame;
    if (!wire::encodeReply(callId, hr, cookie, result, error, args, this, frame)) {
        // Too large to carry: the caller learns of it instead of waiting forever.
        wire::encodeReply(callId, com::E_OUTOFMEMORY, 0, nullptr, std::nullopt, {}, nullptr, frame);
    }
    send(frame);
}

HRESULT Channel::createInstance(const com::Guid& clsid, ComPtr<IDispatch>* out) {
    com::clearErrorInfo();
    if (!out) return com::E_POINTER;
    out->reset();
    const std::uint32_t callId = nextCallId();
    std::vector<std::uint8_t> frame;
    wire::encodeCreateInstance(callId, clsid, frame);
    Message answer;
    HRESULT hr = request(callId, frame, answer, std::nullopt);
    if (com::failed(hr)) return hr;
    if (answer.error) com::setErrorInfo(*answer.error);
    if (com::failed(answer.hr)) return answer.hr;
    if (answer.hasResult) com::fromVariant(answer.result, *out);
    return *out ? answer.hr : com::E_NOINTERFACE;
}

HRESULT Channel::invoke(std::uint64_t handle, com::DispId dispId, com::InvokeKind kind,
                        std::span<Variant> args, Variant* result) {
    const std::uint32_t callId = nextCallId();
    std::vector<std::uint8_t> frame;
    if (!wire::encodeInvoke(FrameType::Invoke, callId, handle, dispId, kind, result != nullptr,
                            args, *this, frame)) {
        return com::E_OUTOFMEMORY;
    }
    Message answer;
    const HRESULT hr = request(callId, frame, answer, std::nullopt);
    if (com::failed(hr)) return hr;
    // Out values may only go where the caller asked for one.
    for (const auto& [index, value] : answer.outs) {
        if (index >= args.size() || !args[index].byRef()) {
            close();
            return RPC_E_DISCONNECTED;
        }
    }
    for (auto& [index, value] : answer.outs) args[index].assign(std::move(value));
    if (result && answer.hasResult) *result = std::move(answer.result);
    if (com::failed(answer.hr) && answer.error) {
        com::setErrorInfo(std::move(*answer.error));
    } else {
        com::clearErrorInfo();
    }
    return answer.hr;
}

HRESULT Channel::findConnectionPoint(std::uint64_t handle, const com::Guid& iid) {
    const std::uint32_t callId = nextCallId();
    std::vector<std::uint8_t> frame;
    wire::encodeFindConnectionPoint(callId, handle, iid, frame);
    Message answer;
    const HRESULT hr = request(callId, frame, answer, std::nullopt);
    return com::failed(hr) ? hr : answer.hr;
}

HRESULT Channel::advise(std::uint64_t handle, const com::Guid& iid, com::IUnknown* sink,
                        std::uint32_t* cookie) {
    if (!sink) return com::E_POINTER;
    ComPtr<IDispatch> dispatch;
    if (com::failed(sink->QueryInterface(iid, dispatch.put())) &&
        com::failed(sink->QueryInterface(IDispatch::kIid, dispatch.put()))) {
        return com::CONNECT_E_CANNOTCONNECT;
    }
    const std::uint32_t callId = nextCallId();
    std::vector<std::uint8_t> frame;
    wire::encodeAdvise(callId, handle, iid, dispatch.get(), *this, frame);
    Message answer;
    const HRESULT hr = request(callId, frame, answer, std::nullopt);
    if (com::failed(hr)) return hr;
    if (com::succeeded(answer.hr)) *cookie = answer.cookie;
    return answer.hr;
}

HRESULT Channel::unadvise(std::uint64_t handle, const com::Guid& iid, std::uint32_t cookie) {
    const std::uint32_t callId = nextCallId();
    std::vector<std::uint8_t> frame;
    wire::encodeUnadvise(callId, handle, iid, cookie, frame);
    Message answer;
    const HRESULT hr = request(callId, frame, answer, std::nullopt);
    return com::failed(hr) ? hr : answer.hr;
}

HRESULT Channel::notify(std::uint64_t handle, com::DispId dispId, com::InvokeKind kind,
                        std::span<Variant> args) {
    const std::uint32_t callId = nextCallId();
    std::vector<std::uint8_t> frame;
    if (!wire::encodeInvoke(FrameType::Notify, callId, handle, dispId, kind, false, args, *this,
                            frame)) {
        return com::E_OUTOFMEMORY;
    }
    Message answer;
    return request(callId, frame, answer, server_.eventAckTimeout);
}

// ---- incoming frames ----

bool Channel::dispatch(Message&& message) {
    switch (message.type) {
        case FrameType::Release:
            return releaseExport(message.handle, message.count);
        case FrameType::Reply:
            if (isServer()) return false;
            complete(std::move(message));
            return true;
        case FrameType::Ack:
            if (!isServer()) return false;
            complete(std::move(message));
            return true;
        default:
            return isServer() ? serverRequest(std::move(message))
                              : clientRequest(std::move(message));
    }
}

bool Channel::clientRequest(Message&& message) {
    if (message.type != FrameType::Notify) return false;
    // The target is resolved now, before later frames can release it.
    ComPtr<IDispatch> target = findExport(message.handle);
    std::vector<std::uint8_t> ack;
    wire::encodeAck(message.callId, ack);
    send(ack);
    if (!target) return true;
    auto call = [target = std::move(target), message = std::move(message)]() mutable {
        target->Invoke(message.dispId, message.kind, message.args, nullptr);
    };
    if (executor_) {
        executor_(std::move(call));
    }
    return true;
}

bool Channel::serverRequest(Message&& message) {
    ComPtr<IDispatch> target;
    switch (message.type) {
        case FrameType::CreateInstance:
            break;
        case FrameType::Invoke:
        case FrameType::Advise:
        case FrameType::Unadvise:
        case FrameType::FindConnectionPoint:
            target = findExport(message.handle);
            if (!target) {
                reply(message.callId, CO_E_OBJNOTCONNECTED);
                return true;
            }
            break;
        default:
            return false;
    }
    auto self = shared_from_this();
    const std::uint32_t callId = message.callId;
    auto run = [self, target = std::move(target), message = std::move(message)]() mutable {
        // A client that is gone gets no more of its calls run.
        if (self->closed()) return;
        switch (message.type) {
            case FrameType::CreateInstance: {
                com::clearErrorInfo();
                ComPtr<IDispatch> object;
                const HRESULT hr = self->server_.classes->createInstance(
                    message.guid, IDispatch::kIid, object.put());
                const Variant result(object);
                std::optional<com::ErrorInfo> error = com::takeErrorInfo();
                if (com::succeeded(hr)) error.reset();
                self->reply(message.callId, hr, 0, &result, error);
                break;
            }
            case FrameType::Invoke: {
                com::clearErrorInfo();
                Variant result;
                const HRESULT hr = target->Invoke(message.dispId, message.kind, message.args,
                                                  message.wantResult ? &result : nullptr);
                std::optional<com::ErrorInfo> error = com::takeErrorInfo();
                if (com::succeeded(hr)) error.reset();
                self->reply(message.callId, hr, 0, &result, error, message.args);
                break;
            }
            case FrameType::FindConnectionPoint:
            case FrameType::Advise:
            case FrameType::Unadvise: {
                ComPtr<com::IConnectionPointContainer> container;
                ComPtr<com::IConnectionPoint> point;
                HRESULT hr =
                    target->QueryInterface(com::IConnectionPointContainer::kIid, container.put());
                if (com::succeeded(hr)) hr = container->FindConnectionPoint(message.guid, &point);
                if (com::failed(hr)) hr = com::CONNECT_E_NOCONNECTION;
                std::uint32_t cookie = 0;
                if (com::succeeded(hr) && message.type == FrameType::Advise) {
                    hr = point->Advise(message.object.get(), &cookie);
                    if (com::succeeded(hr)) {
                        std::unique_lock guard(self->adviseMutex_);
                        if (self->closed()) {
                            guard.unlock();
                            point->Unadvise(cookie);
                            hr = RPC_E_DISCONNECTED;
                        } else {
                            self->advised_.push_back({point, cookie});
                        }
                    }
                } else if (com::succeeded(hr) && message.type == FrameType::Unadvise) {
                    // Only a sink this client advised may be taken away by it.
                    bool mine = false;
                    {
                        std::lock_guard guard(self->adviseMutex_);
                        for (auto it = self->advised_.begin(); it != self->advised_.end(); ++it) {
                            if (it->point == point && it->cookie == message.cookie) {
                                self->advised_.erase(it);
                                mine = true;
                                break;
                            }
                        }
                    }
                    hr = mine ? point->Unadvise(message.cookie) : com::CONNECT_E_NOCONNECTION;
                }
                // The sink reference this call held goes before the answer, so a
                // client that sees the answer sees the counts of it.
                message.object.reset();
                self->reply(message.callId, hr, cookie);
                break;
            }
            default:
                break;
        }
    };
    if (!server_.pool->post(std::move(run))) reply(callId, RPC_E_DISCONNECTED);
    return true;
}

void Channel::rundown() {
    {
        std::scoped_lock guard(writeMutex_, pendingMutex_, exportMutex_, adviseMutex_);
        closed_.store(true, std::memory_order_release);
    }
    ::shutdown(fd_, SHUT_RDWR);
    pendingDone_.notify_all();

    std::vector<Advised> advised;
    {
        std::lock_guard guard(adviseMutex_);
        advised.swap(advised_);
    }
    for (auto& entry : advised) entry.point->Unadvise(entry.cookie);
    advised.clear();

    std::unordered_map<std::uint64_t, Export> exports;
    {
        std::lock_guard guard(exportMutex_);
        exports.swap(exports_);
        exportIds_.clear();
    }
    exports.clear();

    std::lock_guard guard(importMutex_);
    imports_.clear();
}

}  // namespace platform::rpc
