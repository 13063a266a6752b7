#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/core/pnp/DeviceBackend.h"
#include "server/core/pnp/UsbPipes.h"

namespace PnpDevice {

class UsbfsLink;

// A USB interface reached through the kernel's usbfs node of its device
// (/dev/bus/usb/BBB/DDD): each message goes out whole in one bulk transfer, and each
// read gives one 16-byte block of the device's byte stream.
//
// The stream is read one IN packet at a time: a transfer shorter than the packet the
// device sends fails (EOVERFLOW), and one longer than a packet may wait for more and
// lose what it had when its time runs out. A packet's bytes are handed on as 16-byte
// blocks; the rest of a block begun waits for the next packet.
//
// usbfs lets one open file claim an interface; the device's other openers in this
// process share that one (UsbfsLink), as every handle on the device could be opened
// for reading and writing at once where the unit's driver came from. Every opener
// reads every block the device sends, from the moment it opened it, in order.
class UsbfsIo : public IDeviceIo {
  public:
    // How long one IN transfer waits for the device before the next is asked.
    static constexpr unsigned kReadSliceMs = 100;
    // How long a message may take to go out.
    static constexpr unsigned kWriteLimitMs = 5000;
    // The size of each block handed on.
    static constexpr std::size_t kBlockBytes = 16;
    // Blocks kept for an opener that does not read; older ones give way.
    static constexpr std::size_t kKeptBlocks = 4096;

    // The size of each IN transfer for these pipes: one packet of the IN endpoint's
    // (a block when the descriptors give none).
    static std::size_t TransferBytes(const UsbPipes& pipes);

    // Null (errno set) when the node cannot be opened or the interface claimed; then
    // `failure` tells which step failed ("cannot open /dev/bus/usb/001/002").
    static std::unique_ptr<UsbfsIo> Open(const std::string& node, const UsbPipes& pipes,
                                         std::string* failure = nullptr);
    ~UsbfsIo() override;
    UsbfsIo(const UsbfsIo&) = delete;
    UsbfsIo& operator=(const UsbfsIo&) = delete;

    int Write(const std::uint8_t* data, std::size_t length) override;
    long Read(std::uint8_t* data, std::size_t length, int& error) override;
    void Wake() override;
    std::string FirstTransferFailure() const override;

  private:
    friend class UsbfsLink;
    // One IN transfer as the link's reader got it: its bytes, or the error that
    // ended the reader.
    struct Block {
        std::vector<std::uint8_t> bytes;
        int error = 0;
    };

    explicit UsbfsIo(std::shared_ptr<UsbfsLink> link) : link_(std::move(link)) {}
    // Called by the link's reader.
    void take(Block block);

    std::shared_ptr<UsbfsLink> link_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Block> blocks_;
    bool woken_ = false;
};

}  // namespace PnpDevice
