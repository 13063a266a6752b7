#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "usblib/dfu/DfuJob.h"
#include "usblib/pnp/CDevice.h"

namespace dfu {

// DFU 1.1 states; 11 is none of them and stands for "unknown".
inline constexpr std::uint8_t kAppIdle = 0;
inline constexpr std::uint8_t kAppDetach = 1;
inline constexpr std::uint8_t kDfuIdle = 2;
inline constexpr std::uint8_t kDnloadIdle = 5;
inline constexpr std::uint8_t kManifestSync = 6;
inline constexpr std::uint8_t kManifest = 7;
inline constexpr std::uint8_t kManifestWaitReset = 8;
inline constexpr std::uint8_t kDfuError = 10;
inline constexpr std::uint8_t kUnknownState = 11;

// The DFU driver's I/O control codes.
inline constexpr std::uint32_t kIoctlReset = 0x222004;
inline constexpr std::uint32_t kIoctlDetach = 0x22200C;
inline constexpr std::uint32_t kIoctlDownload = 0x222010;
inline constexpr std::uint32_t kIoctlUpload = 0x222014;
inline constexpr std::uint32_t kIoctlGetStatus = 0x222018;
inline constexpr std::uint32_t kIoctlClearStatus = 0x22201C;
inline constexpr std::uint32_t kIoctlGetState = 0x222020;
inline constexpr std::uint32_t kIoctlAbort = 0x222024;

// The answer to DFU_GETSTATUS; a failed request reads status 0, state 11.
struct DfuStatus {
    std::uint8_t status = 0;
    std::uint32_t pollTimeout = 0;  // milliseconds, 24 bits
    std::uint8_t state = kUnknownState;
    std::uint8_t string = 0;
};

// One device served by the DFU driver: the DFU requests, the switch into download
// mode, the return to dfuIDLE and the download of one file.
class CDfuDevice final : public pnp::CDevice {
  public:
    CDfuDevice(sys::IUsbHost& host, std::string path);
    ~CDfuDevice() override;

    std::uint8_t Detach(std::uint32_t timeout);
    // Answers the request's own result; the status is read whatever it was.
    std::uint32_t Download(DfuStatus& status, std::uint16_t block,
                           std::span<const std::uint8_t> data);
    // Reads up to `length` bytes; true when at least one and no more came back.
    bool Upload(std::uint16_t block, std::uint16_t length, std::vector<std::uint8_t>& data);
    void GetStatus(DfuStatus& status);
    void ClearStatus(DfuStatus& status);
    std::uint8_t GetState();
    void Abort(DfuStatus& status);
    std::uint32_t Reset();

    bool EnterDfuMode();
    bool ReturnToIdle(std::uint8_t state);
    // Downloads the job's file; true once the device has manifested it.
    bool Program(const CDfuJob& job, bool resetAllowed, bool force);

    static constexpr std::uint32_t kDetachTimeout = 256;
    static constexpr std::uint32_t kLongestPollWait = 10000;

  private:
    std::uint32_t request(std::uint32_t code, std::span<const std::uint8_t> input,
                          std::vector<std::uint8_t>& output, std::size_t capacity);
    void progress(const CDfuJob& job, std::size_t offset, std::size_t length);
};

}  // namespace dfu
