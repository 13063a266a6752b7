#include "server/core/transport/VTUSB.h"

#include "server/core/threads/VTErrors.h"
#include "server/core/threads/VTLibrary.h"

namespace {

constexpr std::size_t kBlock = PnpDevice::ReadRequest::kBlockBytes;

}  // namespace

CVTUSB::CVTUSB(const std::string& path, PnpDevice::IDeviceBackend& backend)
    : CVTComm(kVTConnectionUsb), CDevice(backend, path) {
    if (!IsOpen()) return;  // stays closed: Open fails
    StartReading(&queue_, kBlock);
    StartMonitor();
    reportAttachment();
}

CVTUSB::~CVTUSB() {
    // The reader and the monitor call into this object: they end before it does.
    Shutdown();
    StopMonitor();
}

void CVTUSB::reportAttachment() {
    NotifyStatus(kVTStateLink, kVTStatusLinesBack);
    setState(kVTStateOpen);
}

void CVTUSB::reportDetachment() {
    // Only the step from open to closed is reported, so the link is lost once.
    if (!moveState(kVTStateOpen, kVTStateClosing)) return;
    NotifyStatus(kVTStateClosing, kVTStatusCloseBegin);
    setState(kVTStateClosed);
    NotifyStatus(kVTStateLink, kVTStatusLinesLost);
}

bool CVTUSB::Open(const char*) {
    {
        std::lock_guard lock(shutdownMutex_);
        if (!IsOpen() || shutDown_) {
            setState(kVTStateClosed);
            vtSetLastError(kVTErrorUnableToConnect);
            return false;
        }
    }
    reportAttachment();
    return true;
}

std::string CVTUSB::GetOpenFailure() const {
    return IsOpen() ? GetFirstTransferFailure() : GetFailedOpen().Text();
}

bool CVTUSB::Close() {
    reportDetachment();
    return true;
}

int CVTUSB::Write(const void* data, int length) {
    if (data == nullptr || length <= 0) return 0;
    if (GetState() == kVTStateClosed) return 0;
    if (!CDevice::Write(data, static_cast<std::size_t>(length))) return -1;
    return length;
}

bool CVTUSB::OnWriteComplete(const std::uint8_t*, std::size_t, int error) {
    if (error == 0) return true;
    reportDetachment();
    return false;
}

bool CVTUSB::OnReadComplete(const std::uint8_t* data, std::size_t count, int error) {
    if (error == PnpDevice::kErrorOperationAborted) {
        queue_.Drain();
        setState(kVTStateClosed);
        return false;
    }
    if (error != 0 || count != kBlock) {
        // The device closed its end or sent what is no block: the link is gone, and
        // the listener must hear it rather than wait on a reader that has ended.
        reportDetachment();
        return false;
    }
    takeBlock(data);
    PnpDevice::ReadRequest next;
    next.sequence = ++sequence_;
    queue_.Push(next);
    queue_.PopFront();
    return true;
}

bool CVTUSB::StartsPacket(const std::uint8_t* block) {
    if (block[0] != kPacketStart) return false;
    // The command id (bytes 6, 7) and the word count after the header (bytes 8, 9),
    // both big-endian: a data block that happens to begin with the start byte rarely
    // passes both.
    const unsigned command = static_cast<unsigned>(block[6]) << 8 | block[7];
    const std::size_t words = static_cast<std::size_t>(block[8]) << 8 | block[9];
    return command >= 1 && command <= kLastCommand && words * 4 + kHeaderBytes <= kMaxPacketBytes;
}

void CVTUSB::takeBlock(const std::uint8_t* block) {
    if (StartsPacket(block)) {
        // A new header ends a packet cut short: the unit has moved on, and so does the
        // join.
        buffer_.clear();
        expected_ = (static_cast<std::size_t>(block[8]) << 8 | block[9]) * 4 + kHeaderBytes;
    } else if (buffer_.empty()) {
        // No packet is in progress and this block starts none: it goes on once.
        NotifyData(block, static_cast<int>(kBlock));
        return;
    }
    buffer_.insert(buffer_.end(), block, block + kBlock);
    if (buffer_.size() < expected_) return;
    // The whole packet with the rest of its last block; the next block starts afresh.
    std::vector<std::uint8_t> packet;
    packet.swap(buffer_);
    expected_ = 0;
    NotifyData(packet.data(), static_cast<int>(packet.size()));
}

void CVTUSB::Shutdown() {
    std::lock_guard lock(shutdownMutex_);
    if (shutDown_) return;
    shutDown_ = true;
    reportDetachment();
    queue_.Drain();
    StopReading();
}
