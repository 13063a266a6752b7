/*
 * Runs one end of a connection on which objects are called over a socket: a ServerContext makes
 * the end that serves calls and sends events, an Executor the end that makes calls and receives
 * events. Objects sent out stay in exports_ under a handle until the peer has released each
 * sending; objects received become RemoteObjects listed in imports_. Outgoing calls encode a frame
 * and wait in request; incoming frames enter through dispatch, which completes a waiting call or
 * has serve run the work on the pool. Where both locks are needed, exportMutex_ is taken before
 * adviseMutex_.
 */
#include "platform/rpc/Channel.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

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

// The default clock of a connection's bounds: real time, whatever clock a test has
// installed for the rest of the process. Never destroyed: connections may end while
// the process exits.
Clock& systemClock() {
    static auto* const clock = new SystemClock;
    return *clock;
}

}  // namespace

// Takes over fd, which the destructor closes.
Channel::Channel(int fd, const ServerContext& server)
    : fd_(fd),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      server_(server),
      clock_(server.clock ? *server.clock : systemClock()),
      outbox_(fd, kMaxQueuedBytes, clock_) {}

Channel::Channel(int fd, Executor executor)
    : fd_(fd),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      executor_(std::move(executor)),
      clock_(systemClock()),
      outbox_(fd, kMaxQueuedBytes, clock_) {}

Channel::~Channel() {
    ::close(fd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// fetch_add returns the value before the addition, hence the + 1. When the sum wraps to 0 the loop
// draws again, so 4294967295 is followed by 1. Relaxed order is enough, as nothing but the number
// itself is shared through the counter.
std::uint32_t Channel::nextCallId() {
    // Zero stays free: the call id of frames that get no answer.
    std::uint32_t id = 0;
    while (id == 0) id = callIds_.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}

// ---- marshaling ----

ObjRef Channel::marshal(IDispatch* object) {
    // Turns an object into the reference that goes into a frame. A null object, one that gives no
    // IUnknown and one sent after closing all get an empty reference.
    if (!object) return {};
    if (auto* remote = dynamic_cast<RemoteObject*>(object);
        remote && remote->channelAddress() == this) {
        // The peer's own object goes back as its own handle.
        return {ObjRef::Origin::Receiver, remote->id()};
    }
    // COM identity is the IUnknown pointer: an object reached through two of its interfaces gives
    // the same pointer here and so gets the same handle.
    ComPtr<com::IUnknown> identity;
    if (com::failed(object->QueryInterface(com::IUnknown::kIid, identity.put())) || !identity)
        return {};
    std::lock_guard guard(exportMutex_);
    // Tested under the lock: rundown closes first and empties the table under this lock
    // afterwards, so an export is either refused here or dropped there.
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
    // Counts each sending, whether the handle is new or not: an object sent three times has refs 3
    // and stays until the peer's releases add up to 3.
    ++exports_[id].refs;
    return {ObjRef::Origin::Sender, id};
}

// The origin is told from the sender's side, so Receiver means an object of this end coming back.
// False means that the peer named a handle this end does not hold; a null reference is valid and
// leaves out empty.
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
    // An entry holds no reference of its own, so its object may already be ending. When tryAddRef
    // refuses, a new RemoteObject takes over the slot.
    if (found != imports_.end() && found->second->tryAddRef()) {
        // The peer counted this sending too, so it has to be part of the number that dropImport
        // later gives back.
        found->second->addTransfer();
        out = ComPtr<IDispatch>::adopt(found->second);
        return true;
    }
    auto* object = new RemoteObject(weak_from_this(), ref.id);
    // Lets marshal recognise the object as the peer's own and send it back by its handle.
    object->setChannelAddress(this);
    imports_[ref.id] = object;
    out = ComPtr<IDispatch>::adopt(object);
    return true;
}

// Returns a counted pointer, so the object outlives a release that arrives once the lock is gone.
// An unknown handle gives an empty one.
ComPtr<IDispatch> Channel::findExport(std::uint64_t handle) {
    std::lock_guard guard(exportMutex_);
    auto found = exports_.find(handle);
    return found == exports_.end() ? ComPtr<IDispatch>() : found->second.object;
}

// Takes count off the handle's references and lets the object go at zero. With refs 3, a count of
// 2 leaves 1 and the object stays, while a count of 4 is refused and changes nothing.
bool Channel::releaseExport(std::uint64_t handle, std::uint32_t count) {
    Export released;
    std::vector<Advised> sinks;
    {
        std::lock_guard guard(exportMutex_);
        auto found = exports_.find(handle);
        // Releasing more than was handed over is a broken peer.
        if (found == exports_.end() || found->second.refs < count) return false;
        found->second.refs -= count;
        if (found->second.refs != 0) return true;
        released = std::move(found->second);
        // The key is read from released, as the table's entry has just been moved from.
        exportIds_.erase(released.identity.get());
        exports_.erase(found);
        // The sinks the client advised on this object go with its last reference: it
        // can no longer take them away itself, and they must not keep the object.
        std::lock_guard adviseGuard(adviseMutex_);
        for (auto it = advised_.begin(); it != advised_.end();) {
            if (it->handle == handle) {
                sinks.push_back(std::move(*it));
                it = advised_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the locks: the object may go here, and its sinks' stand-ins with it.
    for (auto& sink : sinks) sink.point->Unadvise(sink.cookie);
    return true;
}

// Forgets a received object and gives all its counted transfers back to the peer in one frame,
// sent after the lock is gone.
void Channel::dropImport(RemoteObject* object, std::uint64_t id, std::uint32_t transfers) {
    {
        std::lock_guard guard(importMutex_);
        auto found = imports_.find(id);
        // unmarshal may have put a newer object under this id in the meantime, and that entry must
        // stay.
        if (found != imports_.end() && found->second == object) imports_.erase(found);
    }
    if (closed()) return;
    std::vector<std::uint8_t> frame;
    if (wire::encodeRelease(id, transfers, frame)) sendFrame(frame);
}

std::size_t Channel::exportCount() const {
    std::lock_guard guard(exportMutex_);
    return exports_.size();
}

std::size_t Channel::adviseCount() const {
    std::lock_guard guard(adviseMutex_);
    return advised_.size();
}

// ---- requests of the client ----

void Channel::reply(std::uint32_t callId, HRESULT hr, std::uint32_t cookie, const Variant* result,
                    const std::optional<com::ErrorInfo>& error, std::span<const Variant> args) {
    std::vector<std::uint8_t> frame;
    // Passing this lets objects among the values be marshaled as exports. The fallback below
    // carries neither values nor objects, which keeps it small.
    if (!wire::encodeReply(callId, hr, cookie, result, error, args, this, frame)) {
        // Too large to carry: the caller learns of it instead of waiting forever.
        wire::encodeReply(callId, com::E_OUTOFMEMORY, 0, nullptr, std::nullopt, {}, nullptr, frame);
    }
    sendFrame(frame);
}

// Two failures are told apart: the hr of request concerns the exchange itself, answer.hr is the
// server's result. Error details are stored before the second test, so they reach the caller of a
// failed creation. A success that brings no object becomes E_NOINTERFACE.
HRESULT Channel::createInstance(const com::Guid& clsid, ComPtr<IDispatch>* out,
                                std::optional<std::chrono::milliseconds> timeout) {
    com::clearErrorInfo();
    if (!out) return com::E_POINTER;
    out->reset();
    const std::uint32_t callId = nextCallId();
    std::vector<std::uint8_t> frame;
    wire::encodeCreateInstance(callId, clsid, frame);
    Message answer;
    HRESULT hr = request(callId, frame, answer, timeout);
    if (com::failed(hr)) return hr;
    if (answer.error) com::setErrorInfo(*answer.error);
    if (com::failed(answer.hr)) return answer.hr;
    if (answer.hasResult) com::fromVariant(answer.result, *out);
    return *out ? answer.hr : com::E_NOINTERFACE;
}

// Sends the call, waits for the answer and copies the result and out values back. When the
// exchange itself fails, args and result are left as they were.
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
        // Each index is checked before any value is stored, so a bad answer leaves args unchanged.
        // With two arguments, index 2 is refused, and so is an index whose argument is not by
        // reference.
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
        // Cleared when the answer brings no error, so the caller cannot take an earlier call's
        // details for this one's.
        com::clearErrorInfo();
    }
    return answer.hr;
}

// Asks only whether the remote object offers iid. The server keeps no point from this call, so
// advise and unadvise name the iid again.
HRESULT Channel::findConnectionPoint(std::uint64_t handle, const com::Guid& iid) {
    const std::uint32_t callId = nextCallId();
    std::vector<std::uint8_t> frame;
    wire::encodeFindConnectionPoint(callId, handle, iid, frame);
    Message answer;
    const HRESULT hr = request(callId, frame, answer, std::nullopt);
    return com::failed(hr) ? hr : answer.hr;
}

// The sink goes out as an export of this end, and its events come back as Notify frames for that
// handle. cookie must not be null and is written only on success.
HRESULT Channel::advise(std::uint64_t handle, const com::Guid& iid, com::IUnknown* sink,
                        std::uint32_t* cookie) {
    if (!sink) return com::E_POINTER;
    ComPtr<IDispatch> dispatch;
    // The event interface is tried first; a sink that offers just IDispatch will do as well.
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

// The cookie has to come from advise on this same channel: the server looks it up among the sinks
// this client advised.
HRESULT Channel::unadvise(std::uint64_t handle, const com::Guid& iid, std::uint32_t cookie) {
    const std::uint32_t callId = nextCallId();
    std::vector<std::uint8_t> frame;
    wire::encodeUnadvise(callId, handle, iid, cookie, frame);
    Message answer;
    const HRESULT hr = request(callId, frame, answer, std::nullopt);
    return com::failed(hr) ? hr : answer.hr;
}

// Sends an event to a client's sink and waits for its Ack. The client acknowledges before its
// handler runs, so success means that the event arrived, not that it was handled, and a slow
// handler does not use up eventAckTimeout.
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
    // Reply and Notify are accepted by a client only, Ack and the call frames by a server only,
    // Release by both. False reports a frame sent to the wrong end, a release that does not add up
    // or a full call queue.
    switch (message.type) {
        case FrameType::Reply:
            if (isServer()) return false;
            complete(std::move(message));
            return true;
        case FrameType::Ack:
            if (!isServer()) return false;
            complete(std::move(message));
            return true;
        case FrameType::Release:
            // A release may end an object, whose end may wait for others: on the
            // server it runs where calls run, never on a thread that reads for others.
            if (isServer()) return postToPool(std::move(message));
            return releaseExport(message.handle, message.count);
        case FrameType::Notify: {
            if (isServer()) return false;
            // The target is resolved now, before later frames can release it.
            ComPtr<IDispatch> target = findExport(message.handle);
            std::vector<std::uint8_t> ack;
            wire::encodeAck(message.callId, ack);
            // Sent even when the sink is unknown: an event may cross the sink's release on the
            // way, and the server should not wait for its timeout then.
            sendFrame(ack);
            if (!target || !executor_) return true;
            // The closure owns target, so a release that arrives before the executor gets to it
            // does not end the sink.
            executor_([target = std::move(target), message = std::move(message)]() mutable {
                target->Invoke(message.dispId, message.kind, message.args, nullptr);
            });
            return true;
        }
        default:
            return isServer() && postToPool(std::move(message));
    }
}

bool Channel::postToPool(Message&& message) {
    // A client may have only so many calls waiting: one that floods is cut off.
    if (queuedCalls_.fetch_add(1, std::memory_order_acq_rel) >= kMaxQueuedCalls) {
        queuedCalls_.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    // Both are read before message is moved into run, as the refusal below still needs them.
    const std::uint32_t callId = message.callId;
    const bool answers = message.type != FrameType::Release;
    // run holds a shared pointer to the channel, which therefore lives until the queued call is
    // done.
    auto run = [self = shared_from_this(), message = std::move(message)]() mutable {
        if (!self->serve(std::move(message))) self->close();
        self->queuedCalls_.fetch_sub(1, std::memory_order_acq_rel);
    };
    // A refusal by the pool is not the client's doing, so the result is still true and a call gets
    // an answer at once; a Release expects none.
    if (!server_.pool->post(std::move(run))) {
        queuedCalls_.fetch_sub(1, std::memory_order_acq_rel);
        if (answers) reply(callId, RPC_E_DISCONNECTED);
    }
    return true;
}

// Runs one queued frame on a pool thread; on false the caller closes the connection. Several calls
// of one client can run at once, so target is a counted pointer that keeps its object for the
// length of the call.
bool Channel::serve(Message&& message) {
    // A client that is gone gets no more of its calls run.
    if (closed()) return true;
    if (message.type == FrameType::Release) return releaseExport(message.handle, message.count);
    ComPtr<IDispatch> target;
    if (message.type != FrameType::CreateInstance) {
        target = findExport(message.handle);
        if (!target) {
            // An unknown handle fails this call alone; the connection stays up.
            reply(message.callId, CO_E_OBJNOTCONNECTED);
            return true;
        }
    }
    switch (message.type) {
        case FrameType::CreateInstance: {
            if (server_.stopping && server_.stopping->load(std::memory_order_acquire)) {
                // Ending: the client's activation starts a fresh server instead.
                reply(message.callId, CO_E_SERVER_STOPPING);
                return true;
            }
            // Cleared first, so that the details taken below come from this creation and not from
            // earlier work.
            com::clearErrorInfo();
            ComPtr<IDispatch> object;
            const HRESULT hr =
                server_.classes->createInstance(message.guid, IDispatch::kIid, object.put());
            // reply marshals this object, which enters it in exports_ and so keeps it after the
            // local pointer is gone.
            const Variant result(object);
            std::optional<com::ErrorInfo> error = com::takeErrorInfo();
            if (com::succeeded(hr)) error.reset();
            reply(message.callId, hr, 0, &result, error);
            return true;
        }
        case FrameType::Invoke: {
            com::clearErrorInfo();
            Variant result;
            // The target writes its out values into message.args, which is why args are passed on
            // to reply afterwards.
            const HRESULT hr = target->Invoke(message.dispId, message.kind, message.args,
                                              message.wantResult ? &result : nullptr);
            std::optional<com::ErrorInfo> error = com::takeErrorInfo();
            if (com::succeeded(hr)) error.reset();
            reply(message.callId, hr, 0, &result, error, message.args);
            return true;
        }
        case FrameType::FindConnectionPoint:
        case FrameType::Advise:
        case FrameType::Unadvise: {
            ComPtr<com::IConnectionPointContainer> container;
            ComPtr<com::IConnectionPoint> point;
            HRESULT hr =
                target->QueryInterface(com::IConnectionPointContainer::kIid, container.put());
            if (com::succeeded(hr)) hr = container->FindConnectionPoint(message.guid, &point);
            // An object without connection points and one without this iid are reported with the
            // same code.
            if (com::failed(hr)) hr = com::CONNECT_E_NOCONNECTION;
            std::uint32_t cookie = 0;
            if (com::succeeded(hr) && message.type == FrameType::Advise) {
                // Called with no lock held, as the object's code may come back into this channel.
                hr = point->Advise(message.object.get(), &cookie);
                if (com::succeeded(hr)) {
                    bool kept = false;
                    {
                        // Kept only while the client still holds the object (its last
                        // release may have come meanwhile) and the connection lives.
                        std::lock_guard exportGuard(exportMutex_);
                        std::lock_guard adviseGuard(adviseMutex_);
                        // rundown closes before it empties advised_ under adviseMutex_, so a sink
                        // entered while this test holds is still found and taken off there.
                        if (!closed() && exports_.contains(message.handle)) {
                            advised_.push_back({message.handle, point, cookie});
                            kept = true;
                        }
                    }
                    if (!kept) {
                        point->Unadvise(cookie);
                        hr = RPC_E_DISCONNECTED;
                    }
                }
            } else if (com::succeeded(hr) && message.type == FrameType::Unadvise) {
                // Only a sink this client advised may be taken away by it.
                bool mine = false;
                {
                    std::lock_guard guard(adviseMutex_);
                    for (auto it = advised_.begin(); it != advised_.end(); ++it) {
                        // Each point gives out its own cookies, so two points may use the same
                        // number and both parts have to match.
                        if (it->point == point && it->cookie == message.cookie) {
                            advised_.erase(it);
                            mine = true;
                            break;
                        }
                    }
                }
                // The entry was erased under the lock, so of two requests for one sink only the
                // first reaches the point.
                hr = mine ? point->Unadvise(message.cookie) : com::CONNECT_E_NOCONNECTION;
            }
            // The sink reference this call held goes before the answer, so a client
            // that sees the answer sees the counts of it.
            message.object.reset();
            reply(message.callId, hr, cookie);
            return true;
        }
        default:
            return false;
    }
}

// Lets go of everything held for the peer. close comes first so that marshal and serve, which test
// closed() under the table locks, cannot add to a table already emptied.
void Channel::rundown() {
    close();
    std::vector<Advised> advised;
    {
        std::lock_guard guard(adviseMutex_);
        // Swapped out so that Unadvise runs without the lock; the exports below are handled the
        // same way, because an object that ends may call into the channel.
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

    // Calls still waiting for an answer fail now.
    {
        // Without the lock, a waiter that has tested its condition but is not yet asleep could
        // miss the notification.
        std::lock_guard guard(stateMutex_);
        stateChanged_.notify_all();
    }
    std::lock_guard guard(importMutex_);
    // The entries are plain pointers, so no object ends here. A RemoteObject that is still held
    // finds no entry in dropImport later and, with the channel closed, sends nothing.
    imports_.clear();
}

}  // namespace platform::rpc
