#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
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
    // The next frame the server sends, if it begins within `limit`.
    bool read(wire::Message& message, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0) return false;
        std::array<std::uint8_t, wire::kHeaderSize> header{};
        if (::recv(fd_, header.data(), header.size(), MSG_WAITALL) != 4) return false;
        const auto length = wire::decodeHeader(header);
        if (!length) return false;
        std::vector<std::uint8_t> body(*length);
        if (::recv(fd_, body.data(), body.size(), MSG_WAITALL) != std::ssize(body)) return false;
        return wire::decodeBody(body, *this, message);
    }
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
    Placeholder placeholder_;
};

}  // namespace platform::rpc::test
