// Reading and writing a connection: the reader role, the pump that holds it, and the
// waits for answers.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rpc/Channel.h"
#include "platform/rpc/RpcErrors.h"

namespace platform::rpc {

using com::HRESULT;
using wire::FrameType;
using wire::Message;

namespace {

// While something is due (a frame half read, output waiting, an answer with a
// time-out), the socket is polled in slices this long so the clock is looked at.
constexpr int kPollSliceMs = 50;
// The client's reader takes the socket back only once callers have left it alone
// this long, so back-to-back calls keep reading their own replies. A pause in real
// time, not a time-out: events that arrive meanwhile wait for at most this long.
constexpr std::chrono::milliseconds kCallerQuiet{2};

bool runsOnServerReader(FrameType type) {
    switch (type) {
        case FrameType::CreateInstance:
        case FrameType::Invoke:
        case FrameType::Advise:
        case FrameType::Unadvise:
        case FrameType::FindConnectionPoint:
        case FrameType::Release:
            return true;
        default:
            return false;
    }
}

}  // namespace

void Channel::readLoop() {
    if (isServer()) {
        serverLoop();
    } else {
        backgroundLoop();
    }
    rundown();
}

void Channel::serverLoop() {
    for (;;) {
        {
            std::unique_lock lock(stateMutex_);
            ++roleWanted_;
            stateChanged_.wait(lock, [&] { return closed() || !roleHeld_; });
            --roleWanted_;
            if (closed()) return;
            takeRole(Holder::Reader);
        }
        // The message's values may hold objects of the client, whose release sends a
        // frame and, when that fails, closes the channel under the state lock: the
        // message lives and goes outside that lock.
        Message message;
        const PumpEnd end = pump(Holder::Reader, nullptr, std::nullopt, &message);
        // The call runs with the role free: a wait of its own for this client reads.
        {
            std::lock_guard guard(stateMutex_);
            releaseRole(Holder::Reader);
        }
        if (end == PumpEnd::Closed) return;
        if (end != PumpEnd::Inline) continue;
        if (!serve(std::move(message))) close();
    }
}

void Channel::backgroundLoop() {
    std::unique_lock lock(stateMutex_);
    for (;;) {
        if (closed()) return;
        const auto sinceCall = std::chrono::steady_clock::now() - lastCall_;
        if (roleHeld_ || roleWanted_ > 0 || sinceCall < kCallerQuiet) {
            backgroundWake_.wait_for(lock, kCallerQuiet);
            continue;
        }
        takeRole(Holder::Background);
        lock.unlock();
        const PumpEnd end = pump(Holder::Background, nullptr, std::nullopt, nullptr);
        lock.lock();
        releaseRole(Holder::Background);
        if (end == PumpEnd::Closed) return;
    }
}

void Channel::takeRole(Holder holder) {
    roleHeld_ = true;
    holderYields_ = holder == Holder::Background;
    yieldAsked_ = false;
    // Time without anyone reading does not count against a frame half read.
    partialSince_.reset();
}

void Channel::releaseRole(Holder holder) {
    roleHeld_ = false;
    holderYields_ = false;
    if (holder == Holder::Waiter) lastCall_ = std::chrono::steady_clock::now();
    if (roleWanted_ > 0) stateChanged_.notify_all();
}

void Channel::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

Channel::PumpEnd Channel::pump(Holder holder, const Pending* waitingFor,
                               std::optional<Clock::TimePoint> deadline, Message* inlineOut) {
    Clock& clock = clock_;
    for (;;) {
        // Whole frames already read come first (a previous holder may have left some).
        for (;;) {
            std::span<const std::uint8_t> body;
            const FrameBuffer::Next next = in_.next(body);
            if (next == FrameBuffer::Next::None) break;
            Message message;
            if (next == FrameBuffer::Next::Malformed || !wire::decodeBody(body, *this, message)) {
                close();
                return PumpEnd::Closed;
            }
            if (holder == Holder::Reader && runsOnServerReader(message.type)) {
                *inlineOut = std::move(message);
                return PumpEnd::Inline;
            }
            if (!dispatch(std::move(message))) {
                close();
                return PumpEnd::Closed;
            }
        }
        if (!in_.partial()) {
            partialSince_.reset();
        } else if (!partialSince_) {
            partialSince_ = clock.now();
        }
        {
            std::lock_guard guard(stateMutex_);
            if (closed()) return PumpEnd::Closed;
            if (waitingFor && waitingFor->done) return PumpEnd::Done;
            if (holder == Holder::Background && roleWanted_ > 0) return PumpEnd::Yield;
        }

        const bool output = outbox_.pending();
        pollfd fds[2] = {{fd_, static_cast<short>(POLLIN | (output ? POLLOUT : 0)), 0},
                         {wakeFd_, POLLIN, 0}};
        const bool due = output || partialSince_ || deadline;
        if (::poll(fds, 2, due ? kPollSliceMs : -1) < 0 && errno != EINTR) {
            close();
            return PumpEnd::Closed;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        if ((fds[0].revents & POLLOUT) && !outbox_.flush()) {
            close();
            return PumpEnd::Closed;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (in_.fill(fd_) == FrameBuffer::Fill::End) {
                close();
                return PumpEnd::Closed;
            }
        }

        const Clock::TimePoint now = clock.now();
        if (partialSince_ && now - *partialSince_ >= kFrameTimeLimit) {
            // A frame begun but not finished: the peer is stuck or hostile.
            close();
            return PumpEnd::Closed;
        }
        if (outbox_.pending() && now - outbox_.stalledSince() >= kSendStallLimit) {
            // The peer has stopped reading.
            close();
            return PumpEnd::Closed;
        }
        if (deadline && now >= *deadline) return PumpEnd::TimedOut;
    }
}

bool Channel::sendFrame(const std::vector<std::uint8_t>& frame) {
    if (closed()) return false;
    bool wasEmpty = false;
    switch (outbox_.write(frame, &wasEmpty)) {
        case Outbox::Result::Sent:
            return true;
        case Outbox::Result::Queued:
            // The reader polls for room once it knows there is something to send.
            if (wasEmpty) wake();
            return true;
        case Outbox::Result::Overflow:
            // More waits for this peer than it may have: it does not read.
        case Outbox::Result::Failed:
            break;
    }
    close();
    return false;
}

HRESULT Channel::request(std::uint32_t callId, const std::vector<std::uint8_t>& frame,
                         Message& reply, std::optional<std::chrono::milliseconds> timeout) {
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard guard(stateMutex_);
        if (closed()) return RPC_E_DISCONNECTED;
        pending_.emplace(callId, pending);
    }
    Clock& clock = clock_;
    std::optional<Clock::TimePoint> deadline;
    if (timeout) deadline = clock.deadlineAfter(*timeout);
    bool timedOut = false;
    if (sendFrame(frame)) {
        std::unique_lock lock(stateMutex_);
        while (!pending->done && !closed()) {
            if (!roleHeld_) {
                takeRole(Holder::Waiter);
                lock.unlock();
                const PumpEnd end = pump(Holder::Waiter, pending.get(), deadline, nullptr);
                lock.lock();
                releaseRole(Holder::Waiter);
                if (end == PumpEnd::TimedOut) {
                    timedOut = !pending->done;
                    break;
                }
                continue;
            }
            ++roleWanted_;
            if (holderYields_ && !yieldAsked_) {
                // The client's reader thread steps aside for a caller.
                yieldAsked_ = true;
                wake();
            }
            const bool answered =
                clock.waitUntil(lock, stateChanged_, deadline.value_or(Clock::TimePoint::max()),
                                [&] { return pending->done || closed() || !roleHeld_; });
            --roleWanted_;
            if (!answered) {
                timedOut = true;
                break;
            }
        }
    }
    std::unique_lock lock(stateMutex_);
    pending_.erase(callId);
    if (pending->done) {
        reply = std::move(pending->reply);
        return com::S_OK;
    }
    lock.unlock();
    if (timedOut) {
        // A peer that does not answer within the bound is stuck: a client missing an
        // acknowledgement would make every later event wait as long, a server missing
        // an activation's creation would hold the activation. The connection goes, and
        // a client's sinks with it.
        close();
        return RPC_E_TIMEOUT;
    }
    return RPC_E_DISCONNECTED;
}

void Channel::complete(Message&& reply) {
    std::lock_guard guard(stateMutex_);
    auto found = pending_.find(reply.callId);
    // A late answer to a call that timed out has nobody waiting: dropped.
    if (found == pending_.end()) return;
    found->second->reply = std::move(reply);
    found->second->done = true;
    stateChanged_.notify_all();
}

void Channel::close() {
    {
        std::lock_guard guard(stateMutex_);
        if (closed()) return;
        closed_.store(true, std::memory_order_release);
        stateChanged_.notify_all();
        backgroundWake_.notify_all();
    }
    ::shutdown(fd_, SHUT_RDWR);
    wake();
}

}  // namespace platform::rpc
