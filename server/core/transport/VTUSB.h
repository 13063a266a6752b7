#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "server/core/pnp/Device.h"
#include "server/core/pnp/ReadRequestQueue.h"
#include "server/core/transport/VTComm.h"

// The transport of a unit reached over USB: the device named by a device-interface
// path, written with whole packets and read in 16-byte blocks that are joined into
// packets by the word count of the packet header. Only a block that can be a packet's
// header (the start byte, a command id, no more words than a frame holds) starts a
// packet, and it starts one even while another is being joined: one bad header
// cannot make the link wait for bytes that never come.
//
// The device is opened when the transport is made; Open only reports the attachment
// (4, 207), and fails when the device could not be opened or has gone. The device's
// going, a failed write or a failed read reports the detachment once: (2, 103) then
// (4, 206), which the engine takes as the loss of its link.
class CVTUSB : public CVTComm, public PnpDevice::CDevice {
  public:
    static constexpr std::uint8_t kPacketStart = 0x40;
    static constexpr std::size_t kHeaderBytes = 12;
    // A frame holds at most 100 words, its 3 header words included.
    static constexpr std::size_t kMaxPacketBytes = 400;
    // Command ids run from 1 to 219.
    static constexpr unsigned kLastCommand = 219;

    // Whether a 16-byte block can be the first of a packet.
    static bool StartsPacket(const std::uint8_t* block);

    explicit CVTUSB(const std::string& path,
                    PnpDevice::IDeviceBackend& backend = PnpDevice::DefaultBackend());
    ~CVTUSB() override;

    bool Open(const char* connection) override;
    bool Close() override;
    int Write(const void* data, int length) override;
    // The node and the cause when the device could not be opened, or when the first
    // transfer after the open failed.
    std::string GetOpenFailure() const override;

  protected:
    void OnHandleRemoveComplete() override { Shutdown(); }
    bool OnWriteComplete(const std::uint8_t* data, std::size_t count, int error) override;
    bool OnReadComplete(const std::uint8_t* data, std::size_t count, int error) override;

  private:
    // Reports the detachment, ends reading; once, whoever comes first.
    void Shutdown();
    void reportAttachment();
    void reportDetachment();
    // Joins one block to the packet in progress; delivers what is whole.
    void takeBlock(const std::uint8_t* block);

    PnpDevice::CReadRequestQueue queue_;
    std::uint32_t sequence_ = 1;
    // The packet in progress (touched by the reader thread only): its length in bytes
    // and the blocks received of it so far.
    std::size_t expected_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::mutex shutdownMutex_;
    bool shutDown_ = false;
};
