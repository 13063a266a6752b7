/*
 * Opens one device by its path, writes to it on the caller's thread and reads from it on a thread
 * of its own. StartReading prepares the queue and starts ReadLoop, which takes the front request,
 * blocks in the device's Read and hands the outcome to OnReadComplete. StopReading sets the stop
 * flag before it wakes the device, and the loop needs that order to tell a stop from a stray wake.
 */
#include "server/core/pnp/Device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace PnpDevice {

std::string OpenFailure::Text() const {
    std::string text = step;
    if (error == 0) return text;
    char buffer[128];
    // This form of strerror_r returns the text, which need not lie in `buffer`, so the result is
    // used and not the buffer.
    text += std::string(": ") + ::strerror_r(error, buffer, sizeof buffer);
    switch (error) {
        case EACCES:
        case EPERM:
            text += ": install the udev rules, see the README";
            break;
        case EBUSY:
            text += ": another program holds it";
            break;
        default:
            break;
    }
    return text;
}

CDevice::CDevice(IDeviceBackend& backend, std::string path)
    : CDeviceMonitor(backend),
      path_(std::move(path)),
      io_(backend.OpenDevice(path_, openFailure_)) {
    if (io_) RegisterHandleNotification(path_);
}

CDevice::~CDevice() {
    StopReading();
    StopMonitor();
    UnregisterHandleNotification();
}

bool CDevice::Write(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!io_) return OnWriteComplete(bytes, 0, kErrorInvalidHandle);
    const int error = io_->Write(bytes, length);
    return OnWriteComplete(bytes, error == 0 ? length : 0, error);
}

bool CDevice::StartReading(CReadRequestQueue* queue, std::uint32_t requestLength) {
    std::lock_guard lock(readerMutex_);
    if (!io_ || queue == nullptr || reading_.load()) return false;
    // Assigning a new thread to one that is still joinable would terminate the process.
    if (reader_.joinable()) reader_.join();  // one that ended by itself
    queue->Drain();
    if (requestLength == ReadRequest::kBlockBytes) {
        ReadRequest first;
        first.sequence = ++sequence_;
        first.length = requestLength;
        queue->Push(first);
    }
    // Both flags are set before the thread exists: a reader that ends at once clears `reading_`,
    // and setting it afterwards would make later starts fail.
    stopRead_ = false;
    reading_ = true;
    reader_ = std::thread([this, queue] { ReadLoop(queue); });
    readerId_ = reader_.get_id();
    return true;
}

void CDevice::StopReading() {
    stopRead_ = true;
    if (io_) io_->Wake();
    // A thread cannot join itself, so a stop asked for inside OnReadComplete leaves the join to a
    // later StartReading or StopReading.
    if (readerId_.load() == std::this_thread::get_id()) return;
    JoinReader();
}

void CDevice::JoinReader() {
    std::lock_guard lock(readerMutex_);
    if (reader_.joinable()) reader_.join();
    readerId_ = std::thread::id{};
}

void CDevice::ReadLoop(CReadRequestQueue* queue) {
    while (true) {
        auto request = queue->Front();
        if (!request) break;
        long got = IDeviceIo::kWoken;
        int error = 0;
        if (!stopRead_) {
            const std::size_t want =
                std::min<std::size_t>(request->length, request->data.size());
            got = io_->Read(request->data.data(), want, error);
        }
        if (got == IDeviceIo::kWoken) {
            // Woken for nothing but a stop: wait again.
            if (!stopRead_) continue;
            OnReadComplete(request->data.data(), 0, kErrorOperationAborted);
            break;
        }
        // For a message that did not fit, this is its whole size and exceeds the bytes held in the
        // request.
        const std::size_t count = got < 0 ? 0 : static_cast<std::size_t>(got);
        const bool goOn = OnReadComplete(request->data.data(), count, got < 0 ? error : 0);
        // A failed read or a device that closed its end ends the reader.
        if (got <= 0 || !goOn) break;
    }
    reading_ = false;
}

}  // namespace PnpDevice
