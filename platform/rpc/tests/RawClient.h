#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "RpcTestEnvironment.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/rpc/Wire.h"

namespace platform::rpc::test {

// A client that speaks raw frames, to play one that misbehaves: it reads only when
// told to. Its sinks are its objects 1, 2, ... in the order it advises them; it notes
// the handle of the last object the server handed it.
class RawClient final : public wire::ObjectMarshaler {
  public:
    explicit RawClient(const std::filesystem::path& path)
        : fd_(connectUnixSocket(path, kConnectLimit)) {}
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    int fd() const { return fd_; }
    std::uint64_t received() const { return received_; }

    bool send(const std::vector<std::uint8_t>& frame) const {
        return ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(frame.size());
    }
    // The next frame the server sends, if it begins within `limit`. When there is none,
    // readFailure() says what came instead.
    bool read(wire::Message& message, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        readFailure_.clear();
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0) {
            readFailure_ = "no frame began within " + std::to_string(limit.count()) + " ms";
            return false;
        }
        std::array<std::uint8_t, wire::kHeaderSize> header{};
        const ssize_t got = ::recv(fd_, header.data(), header.size(), MSG_WAITALL);
        if (got != std::ssize(header)) {
            readFailure_ = got == 0 ? "the server closed the connection"
                                    : "a frame's header was cut off after " +
                                          std::to_string(std::max<ssize_t>(got, 0)) + " bytes";
            return false;
        }
        const auto length = wire::decodeHeader(header);
        if (!length) {
            readFailure_ = "a header that names no valid length";
            return false;
        }
        std::vector<std::uint8_t> body(*length);
        const ssize_t bodyGot = ::recv(fd_, body.data(), body.size(), MSG_WAITALL);
        if (bodyGot != std::ssize(body)) {
            readFailure_ = "a frame's body of " + std::to_string(body.size()) +
                           " bytes was cut off after " +
                           std::to_string(std::max<ssize_t>(bodyGot, 0));
            return false;
        }
        if (!wire::decodeBody(body, *this, message)) {
            readFailure_ =
                "a body of " + std::to_string(body.size()) + " bytes that does not decode";
            return false;
        }
        return true;
    }
    // Why the last read() found no frame; empty after one that did.
    const std::string& readFailure() const { return readFailure_; }
    bool exchange(const std::vector<std::uint8_t>& frame, wire::Message& reply) {
        return send(frame) && read(reply);
    }
    // A new object of the class: its handle, 0 when refused.
    std::uint64_t create(const com::Guid& clsid) {
        std::vector<std::uint8_t> frame;
        wire::Message reply;
        wire::encodeCreateInstance(nextCall_++, clsid, frame);
        if (!exchange(frame, reply) || reply.hr != com::S_OK) return 0;
        return received_;
    }
    // Advises its next sink on the object; the cookie, 0 when refused.
    std::uint32_t advise(std::uint64_t handle, const com::Guid& iid) {
        std::vector<std::uint8_t> frame;
        wire::Message reply;
        wire::encodeAdvise(nextCall_++, handle, iid, &placeholder_, *this, frame);
        if (!exchange(frame, reply) || reply.hr != com::S_OK) return 0;
        return reply.cookie;
    }
    // The server has closed the connection within `limit` (what it sent before is
    // read and dropped).
    bool closedWithin(std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0)
                return false;
            char chunk[65536];
            if (::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT) <= 0) return true;
        }
    }

    wire::ObjRef marshal(com::IDispatch*) override {
        return {wire::ObjRef::Origin::Sender, nextSink_++};
    }
    bool unmarshal(const wire::ObjRef& ref, com::ComPtr<com::IDispatch>& out) override {
        received_ = ref.id;
        out.reset();
        return true;
    }

  private:
    // Stands for a sink in a frame; the marshaler names it, nothing calls it.
    struct Placeholder final : com::IDispatch {
        com::HRESULT QueryInterface(const com::Guid&, void**) override {
            return com::E_NOINTERFACE;
        }
        std::uint32_t AddRef() override { return 1; }
        std::uint32_t Release() override { return 1; }
        com::HRESULT Invoke(com::DispId, com::InvokeKind, std::span<com::Variant>,
                            com::Variant*) override {
            return com::E_NOTIMPL;
        }
    };

    int fd_;
    std::uint32_t nextCall_ = 1;
    std::uint64_t nextSink_ = 1;
    std::uint64_t received_ = 0;
    std::string readFailure_;
    Placeholder placeholder_;
};

}  // namespace platform::rpc::test
