#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "server/core/pnp/DeviceMonitor.h"
#include "server/core/pnp/ReadRequestQueue.h"

namespace PnpDevice {

// Read errors passed to OnReadComplete: a read given up because reading was stopped.
inline constexpr int kErrorOperationAborted = 995;
// A device that was never opened.
inline constexpr int kErrorInvalidHandle = 6;

// One device opened by its interface path: whole-message writes on the caller's
// thread, and a reader thread that works through a queue of read requests, handing
// each completed read to OnReadComplete. The device's removal reaches
// OnHandleRemoveComplete on the monitor thread once the owner has called StartMonitor.
//
// A reader blocked on the device is woken and joined, never killed. A derived class
// whose callbacks use its own members stops reading and the monitor in its own
// destructor.
class CDevice : public CDeviceMonitor {
  public:
    CDevice(IDeviceBackend& backend, std::string path);
    ~CDevice() override;

    bool IsOpen() const { return io_ != nullptr; }
    // Why the device did not open (an empty step when it did).
    const OpenFailure& GetFailedOpen() const { return openFailure_; }
    // Why the first transfer after the open failed; empty when none failed first.
    std::string GetFirstTransferFailure() const {
        return io_ ? io_->FirstTransferFailure() : std::string();
    }
    const std::string& GetPath() const { return path_; }

    // Writes one whole message; answers what OnWriteComplete answers.
    bool Write(const void* data, std::size_t length);

    // Drains the queue, queues one request of `requestLength` when that is the block
    // size (any other queues nothing, so the reader ends at once) and starts the reader.
    // False when the device is not open or a reader runs already.
    bool StartReading(CReadRequestQueue* queue, std::uint32_t requestLength);
    // Wakes and joins the reader. From the reader itself it only asks it to end.
    void StopReading();
    bool IsReading() const { return reading_.load(); }

  protected:
    virtual bool OnWriteComplete(const std::uint8_t* /*data*/, std::size_t /*count*/,
                                 int /*error*/) {
        return true;
    }
    // `count` is the size of the message read (0 when the device closed its end),
    // `error` 0 or the system's error (kErrorOperationAborted for a stop). The reader
    // goes on with the queue's front request when this answers true and the queue is
    // not empty.
    virtual bool OnReadComplete(const std::uint8_t* /*data*/, std::size_t /*count*/,
                                int /*error*/) {
        return true;
    }

  private:
    void ReadLoop(CReadRequestQueue* queue);
    void JoinReader();

    const std::string path_;
    OpenFailure openFailure_;  // before io_, whose opening fills it
    const std::unique_ptr<IDeviceIo> io_;
    std::mutex readerMutex_;
    std::thread reader_;
    std::atomic<std::thread::id> readerId_{};
    std::atomic<bool> stopRead_{false};
    std::atomic<bool> reading_{false};
    std::uint32_t sequence_ = 0;
};

}  // namespace PnpDevice
