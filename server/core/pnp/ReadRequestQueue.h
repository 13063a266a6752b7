#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace PnpDevice {

// One read asked of a device.
struct ReadRequest {
    static constexpr std::size_t kBlockBytes = 16;

    std::uint32_t sequence = 0;
    std::uint32_t length = kBlockBytes;
    std::uint32_t transferred = 0;
    std::array<std::uint8_t, kBlockBytes> data{};
};

// The reads a device's reader works through, first in first out; owned by the device's
// user, which queues the next read from each completion. Locked for every step.
class CReadRequestQueue {
  public:
    void Push(const ReadRequest& request);
    // A copy of the front request, if any.
    std::optional<ReadRequest> Front() const;
    void PopFront();
    std::size_t Count() const;
    void Drain();

  private:
    mutable std::mutex mutex_;
    std::deque<ReadRequest> requests_;
};

}  // namespace PnpDevice
