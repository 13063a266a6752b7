#include "usblib/dfu/CDfuDevice.h"

#include <algorithm>
#include <atomic>

#include "platform/clock/Clock.h"
#include "usblib/dfu/CDfuFile.h"
#include "usblib/system/WindowSystem.h"

namespace dfu {
namespace {

// The last position sent to any progress bar, for the whole process.
std::atomic<std::uint32_t> lastPosition{0};

std::vector<std::uint8_t> blockRecord(std::uint16_t block, std::span<const std::uint8_t> data) {
    // Sized once (the driver is handed the data length + 5, the last byte 0): growing a
    // 4-byte vector by the data makes GCC's optimiser see a copy past its end that never
    // happens (-Warray-bounds at -O2).
    std::vector<std::uint8_t> record(4 + data.size() + 1);
    record[0] = static_cast<std::uint8_t>(block);
    record[1] = static_cast<std::uint8_t>(block >> 8);
    record[2] = static_cast<std::uint8_t>(data.size());
    record[3] = static_cast<std::uint8_t>(data.size() >> 8);
    std::copy(data.begin(), data.end(), record.begin() + 4);
    return record;
}

}  // namespace

CDfuDevice::CDfuDevice(sys::IUsbHost& host, std::string path) : CDevice(host, std::move(path)) {}

CDfuDevice::~CDfuDevice() {
    StopMonitor();
}

std::uint32_t CDfuDevice::request(std::uint32_t code, std::span<const std::uint8_t> input,
                                  std::vector<std::uint8_t>& output, std::size_t capacity) {
    try {
        return Control(code, input, output, capacity);
    } catch (...) {
        output.clear();
        return sys::kErrorGenFailure;
    }
}

std::uint8_t CDfuDevice::Detach(std::uint32_t timeout) {
    const std::uint8_t input[4] = {
        static_cast<std::uint8_t>(timeout), static_cast<std::uint8_t>(timeout >> 8),
        static_cast<std::uint8_t>(timeout >> 16), static_cast<std::uint8_t>(timeout >> 24)};
    std::vector<std::uint8_t> none;
    request(kIoctlDetach, input, none, 0);
    return GetState();
}

std::uint32_t CDfuDevice::Download(DfuStatus& status, std::uint16_t block,
                                   std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> none;
    const std::uint32_t result = request(kIoctlDownload, blockRecord(block, data), none, 0);
    GetStatus(status);
    return result;
}

bool CDfuDevice::Upload(std::uint16_t block, std::uint16_t length,
                        std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> record = blockRecord(block, std::vector<std::uint8_t>(length));
    record.resize(4 + 1);
    record[2] = static_cast<std::uint8_t>(length);
    record[3] = static_cast<std::uint8_t>(length >> 8);
    if (request(kIoctlUpload, record, data, length) != sys::kErrorSuccess) return false;
    return !data.empty() && data.size() <= length;
}

void CDfuDevice::GetStatus(DfuStatus& status) {
    std::vector<std::uint8_t> answer;
    status = DfuStatus{};
    if (request(kIoctlGetStatus, {}, answer, 6) != sys::kErrorSuccess || answer.size() < 6) return;
    status.status = answer[0];
    status.pollTimeout = answer[1] | std::uint32_t(answer[2]) << 8 | std::uint32_t(answer[3]) << 16;
    status.state = answer[4];
    status.string = answer[5];
    // The device asks for time before the next request; beyond 10 s it is not believed.
    if (status.status == 0 && status.pollTimeout >= 1 && status.pollTimeout <= kLongestPollWait &&
        status.state != kAppIdle)
        platform::Clock::current().sleepFor(std::chrono::milliseconds(status.pollTimeout));
}

void CDfuDevice::ClearStatus(DfuStatus& status) {
    std::vector<std::uint8_t> none;
    request(kIoctlClearStatus, {}, none, 0);
    GetStatus(status);
}

std::uint8_t CDfuDevice::GetState() {
    std::vector<std::uint8_t> answer;
    if (request(kIoctlGetState, {}, answer, 1) != sys::kErrorSuccess || answer.empty())
        return kUnknownState;
    return answer[0];
}

void CDfuDevice::Abort(DfuStatus& status) {
    std::vector<std::uint8_t> none;
    request(kIoctlAbort, {}, none, 0);
    GetStatus(status);
}

std::uint32_t CDfuDevice::Reset() {
    std::vector<std::uint8_t> none;
    return request(kIoctlReset, {}, none, 0);
}

bool CDfuDevice::EnterDfuMode() {
    const std::uint8_t state = GetState();
    if (state == kAppIdle) {
        Detach(kDetachTimeout);
        Reset();
        return true;
    }
    if (state == kAppDetach) {
        Reset();
        return true;
    }
    return state >= kDfuIdle && state <= kDfuError;
}

bool CDfuDevice::ReturnToIdle(std::uint8_t state) {
    // Each step moves the device on; a device that keeps answering the same state
    // without ever reaching dfuIDLE is given up after a few rounds.
    for (int round = 0; round < 8; ++round) {
        DfuStatus status;
        switch (state) {
            case kDfuIdle:
                return true;
            case kDnloadIdle:
                Abort(status);
                break;
            case kManifestSync:
                GetStatus(status);
                break;
            case kManifest:  // a tolerant device goes back to dfuIDLE once manifested
                GetStatus(status);
                if (status.state == kManifest) return false;
                break;
            case kDfuError:
                ClearStatus(status);
                break;
            default:
                return false;
        }
        state = status.state;
    }
    return false;
}

void CDfuDevice::progress(const CDfuJob& job, std::size_t offset, std::size_t length) {
    if (job.progressWindow == 0 || length == 0) return;
    const std::uint32_t position = static_cast<std::uint32_t>(
        job.rangeStart + std::int64_t(job.rangeEnd - job.rangeStart) *
                             static_cast<std::int64_t>(offset) / static_cast<std::int64_t>(length));
    if (lastPosition.exchange(position) == position) return;
    sys::WindowSystem::sendMessage(job.progressWindow, sys::kProgressSetPos, position, 0);
}

bool CDfuDevice::Program(const CDfuJob& job, bool resetAllowed, bool force) {
    const auto& functional = job.node.dfuFunctional;
    if (!functional && !force) return false;
    const std::uint8_t attributes = functional ? (*functional)[2] : 0;
    if ((attributes & 0x01) == 0 && !force) return false;
    const std::uint8_t state = GetState();
    if (!(state == kDfuIdle || (state == kUnknownState && force))) return false;

    std::vector<std::uint8_t> buffer;
    const std::size_t length =
        CDfuFile(job.filePath).ReadImage(buffer, job.node.idVendor(), job.node.idProduct());
    const std::size_t transferSize =
        functional ? static_cast<std::size_t>((*functional)[5] | (*functional)[6] << 8) : 0;
    // Even forced, an empty image or a transfer size of 0 downloads nothing: sending
    // just the end block would have the device manifest no firmware at all.
    if (length == 0 || transferSize == 0) return false;

    std::uint16_t block = 0;
    std::size_t offset = 0;
    DfuStatus status;
    while (offset < length) {
        const std::size_t size = std::min(transferSize, length - offset);
        const std::span<const std::uint8_t> data(buffer.data() + offset, size);
        offset = std::min(offset + transferSize, length);
        // A block the driver did not take is lost even when the device's state
        // looks fine: going on would manifest an image with a hole in it.
        const std::uint32_t sent = Download(status, block, data);
        ++block;
        if (sent != sys::kErrorSuccess || status.state != kDnloadIdle || status.status != 0) {
            // Sending the end block now would manifest part of an image: back to
            // dfuIDLE instead (CLRSTATUS out of dfuERROR, ABORT out of a download).
            if (status.state == kDfuError) {
                DfuStatus cleared;
                ClearStatus(cleared);
                ReturnToIdle(cleared.state);
            } else {
                ReturnToIdle(status.state);
            }
            return false;
        }
        progress(job, offset, length);
    }
    Download(status, block, {});
    const bool tolerant = (attributes & 0x04) != 0;
    const bool success = status.status == 0 && (tolerant ? status.state == kManifest
                                                         : status.state == kManifestWaitReset);
    if (!success) {
        ReturnToIdle(status.state);
        return false;
    }
    if (job.resetAfter && resetAllowed) Reset();
    return true;
}

}  // namespace dfu
