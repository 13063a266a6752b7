/*
 * Models the firmware side of a speakerphone: a DFU state machine answering driver requests and a
 * small register controller answering HID feature reports. Requests change the DFU state at once,
 * but a change of mode is only noted, in pendingDownload or manifested_; reappear() carries it out
 * when the owner enumerates the device again. Downloaded blocks gather in image_, and the persona
 * parsed from them rewrites setup, from which face() builds what the device shows next. There is
 * no locking here, so callers must serialise access.
 */
#include "sim/usb/SimPhone.h"

#include <optional>

#include "usblib/system/IDeviceHandle.h"

namespace sim::usb {
namespace {

constexpr std::uint8_t kAppIdle = 0, kAppDetach = 1, kDfuIdle = 2, kDnloadIdle = 5,
                       kManifestSync = 6, kManifest = 7, kManifestWaitReset = 8, kDfuError = 10;
// bStatus values of DFU 1.1.
constexpr std::uint8_t kOk = 0x00, kErrWrite = 0x03, kErrUnknown = 0x0E, kErrStalledPacket = 0x0F;

constexpr std::uint32_t kReset = 0x222004, kDetach = 0x22200C, kDownload = 0x222010,
                        kUpload = 0x222014, kGetStatus = 0x222018, kClearStatus = 0x22201C,
                        kGetState = 0x222020, kAbort = 0x222024;

// Attribute bits of the functional descriptor.
constexpr std::uint8_t kTolerant = 0x04, kWillDetach = 0x08;

}  // namespace

SimPhone::SimPhone(const SimSpeakerphone& s)
    : setup(s), downloadMode(s.downloadMode), state_(s.downloadMode ? kDfuIdle : kAppIdle) {}

SimDevice SimPhone::face() const {
    return downloadMode ? setup.downloadFace() : setup.runtimeFace();
}

void SimPhone::reappear() {
    // Booting comes first because it sets downloadMode from the image; a pending switch to
    // download mode then still wins. With neither, the device returns in the mode it had.
    if (manifested_) boot();
    if (pendingDownload) downloadMode = true;
    pendingDownload = false;
    replugScheduled = false;
    state_ = downloadMode ? kDfuIdle : kAppIdle;
    status_ = kOk;
    syncPollsLeft_ = 0;
}

void SimPhone::boot() {
    manifested_ = false;
    SimSpeakerphone& s = setup;
    std::optional<SimPersona> persona = ParseSimFirmware(image_);
    // An image without a readable persona boots to run-time mode too, and at most changes
    // bcdDevice.
    if (!persona) {
        downloadMode = false;
        if (s.bcdAfterDownload != 0) s.bcdDevice = s.bcdAfterDownload;
        return;
    }
    downloadMode = !persona->runtime;
    if (persona->runtime) {
        if (persona->product) s.product = persona->product;
        if (persona->bcdDevice) s.bcdDevice = persona->bcdDevice;
        if (!persona->productText.empty()) s.productText = persona->productText;
        if (!persona->interfaceText.empty()) s.interfaceText = persona->interfaceText;
    } else {
        if (persona->product) s.downloadProduct = persona->product;
        if (persona->bcdDevice) s.downloadBcd = persona->bcdDevice;
        if (!persona->productText.empty()) s.downloadProductText = persona->productText;
        if (!persona->interfaceText.empty()) s.downloadInterfaceText = persona->interfaceText;
    }
    if (persona->firmwareVersion) s.firmwareVersion = persona->firmwareVersion;
}

std::vector<std::uint8_t> SimPhone::statusAnswer() {
    const std::uint32_t poll = setup.dfuFaults.pollTimeout;
    // Six bytes: status, a 24-bit poll time, state and a string index. A poll time of 1000 (0x3E8)
    // goes out as E8 03 00.
    return {status_,
            static_cast<std::uint8_t>(poll),
            static_cast<std::uint8_t>(poll >> 8),
            static_cast<std::uint8_t>(poll >> 16),
            state_,
            0};
}

std::uint32_t SimPhone::dfuRequest(std::uint32_t code, std::span<const std::uint8_t> input,
                                   std::vector<std::uint8_t>& output, std::size_t capacity,
                                   bool& reenumerate) {
    SimDfuFaults& faults = setup.dfuFaults;
    // Refused before the request is looked at, so neither the DFU state nor the activity counters
    // change.
    if (faults.failRequests > 0) {
        --faults.failRequests;
        return sys::kErrorGenFailure;
    }
    auto reply = [&](std::vector<std::uint8_t> bytes) {
        if (bytes.size() > capacity) bytes.resize(capacity);
        output = std::move(bytes);
    };
    // A request the state does not allow stalls, and the device is in dfuERROR.
    auto stall = [&] {
        state_ = kDfuError;
        status_ = kErrStalledPacket;
        return sys::kErrorGenFailure;
    };
    const bool tolerant = (setup.dfuAttributes & kTolerant) != 0;
    switch (code) {
        case kReset:
            ++activity.resets;
            // A reset in appDETACH leads to download mode. The flag is set here and acted on in
            // reappear(), which the caller has to run when reenumerate is set.
            if (state_ == kAppDetach) pendingDownload = true;
            reenumerate = true;
            return sys::kErrorSuccess;
        case kDetach:
            ++activity.detaches;
            if (input.size() >= 4)
                activity.detachTimeout = input[0] | std::uint32_t(input[1]) << 8 |
                                         std::uint32_t(input[2]) << 16 |
                                         std::uint32_t(input[3]) << 24;
            if (state_ != kAppIdle) return stall();
            state_ = kAppDetach;
            return sys::kErrorSuccess;
        case kDownload: {
            if (input.size() < 4) return sys::kErrorInvalidParameter;
            // The input starts with the block number and the data length, two bytes each: a
            // 256-byte block needs 260 bytes.
            const std::uint16_t block = static_cast<std::uint16_t>(input[0] | input[1] << 8);
            const std::uint16_t length = static_cast<std::uint16_t>(input[2] | input[3] << 8);
            if (input.size() < 4u + length) return sys::kErrorInvalidParameter;
            // Logged ahead of the block faults and the state check, so a refused block and its
            // retry both appear.
            activity.blockNumbers.push_back(block);
            activity.downloadRecords.emplace_back(input.begin(), input.end());
            if (static_cast<int>(block) == faults.failRequestAtBlock) {
                // Disarmed after one use, so a retry of the same block gets past this point.
                faults.failRequestAtBlock = -1;
                return sys::kErrorGenFailure;
            }
            // Nothing to manifest without data, and no download outside these states.
            if (!(state_ == kDfuIdle && length > 0) && state_ != kDnloadIdle) return stall();
            if (length == 0) {
                state_ = kManifestSync;
                syncPollsLeft_ = faults.manifestSyncPolls;
                return sys::kErrorSuccess;
            }
            // Data arriving in dfuIDLE begins a new image; block numbers are not compared with
            // each other.
            if (state_ == kDfuIdle) image_.clear();
            // The request itself succeeds and the block's data is dropped; the host learns of the
            // error from the next status.
            if (static_cast<int>(block) == faults.errorAtBlock) {
                state_ = kDfuError;
                status_ = kErrWrite;
                return sys::kErrorSuccess;
            }
            image_.insert(image_.end(), input.begin() + 4, input.begin() + 4 + length);
            activity.image = image_;
            state_ = kDnloadIdle;
            // Only the status turns bad: the data is stored and the state stays dfuDNLOAD-IDLE, so
            // a host that looks at the state alone would carry on.
            if (static_cast<int>(block) == faults.badStatusAtBlock) status_ = kErrUnknown;
            return sys::kErrorSuccess;
        }
        case kUpload:
            if (state_ != kDfuIdle) return stall();
            reply({});
            return sys::kErrorSuccess;
        case kGetStatus: {
            if (state_ == kManifestSync) {
                // With manifestSyncPolls at 2, two polls answer MANIFEST-SYNC and the third moves
                // on.
                if (syncPollsLeft_ > 0) {
                    --syncPollsLeft_;
                } else {
                    state_ = tolerant ? kManifest : kManifestWaitReset;
                    if (faults.manifestState != 0) state_ = faults.manifestState;
                    manifested_ = true;
                }
                reply(statusAnswer());
                // A device that detaches by itself boots once it has said so.
                if (manifested_ && (setup.dfuAttributes & kWillDetach)) reenumerate = true;
                return sys::kErrorSuccess;
            }
            // The answer is built before the state moves. For a tolerant device the poll that
            // leaves MANIFEST-SYNC reports MANIFEST, the next one reports MANIFEST again, and the
            // one after that dfuIDLE.
            reply(statusAnswer());
            // Manifestation done: a tolerant device is ready for more.
            if (state_ == kManifest && tolerant) state_ = kDfuIdle;
            return sys::kErrorSuccess;
        }
        case kClearStatus:
            if (state_ != kDfuError) return stall();
            ++activity.clears;
            state_ = kDfuIdle;
            status_ = kOk;
            return sys::kErrorSuccess;
        case kGetState:
            reply({state_});
            return sys::kErrorSuccess;
        case kAbort:
            ++activity.aborts;
            if (state_ != kDfuIdle && state_ != kDnloadIdle) return stall();
            state_ = kDfuIdle;
            status_ = kOk;
            return sys::kErrorSuccess;
        default:
            return sys::kErrorInvalidFunction;
    }
}

bool SimPhone::featureReport(bool set, std::span<std::uint8_t> report) {
    if (report.size() < 5) return false;
    ++(set ? activity.featureSets : activity.featureGets);
    if (set)
        activity.reportsSet.emplace_back(report.begin(), report.begin() + 5);
    else
        activity.reportsGot.push_back(report[0]);
    const std::uint32_t value = std::uint32_t(report[1]) << 24 | std::uint32_t(report[2]) << 16 |
                                std::uint32_t(report[3]) << 8 | report[4];
    const std::uint8_t id = report[0];
    // A negative refusedRegister lets the fault hit any report. Otherwise only id 4 counts: a set
    // names its register in bits 16 to 23, while a get carries none and goes by the last one
    // selected.
    const bool aboutRefused =
        setup.refusedRegister < 0 ||
        (id == 4 && (set ? static_cast<int>((value >> 16) & 0xFF) : selectedRegister_) ==
                            setup.refusedRegister);
    if (setup.failFeatureReports > 0 && aboutRefused) {
        --setup.failFeatureReports;
        return false;
    }
    if (set) {
        if (id == 2 && value == 0xFD000000) {
            ++activity.switchCommands;
            pendingDownload = true;
            return true;
        }
        if (id == 3) {
            // The version is read in two steps: this set loads it and a later get of id 3 returns
            // it. Any other value loads 0.
            versionReport_ = value == 0x02000000 ? setup.firmwareVersion : 0;
            return true;
        }
        if (id == 4) {
            // The value holds operation, address and data from the top byte down: 0x01020500
            // writes 5 to register 2. The address is selected whatever the operation, and a stuck
            // register accepts the write without storing it.
            const std::uint8_t address = static_cast<std::uint8_t>(value >> 16);
            selectedRegister_ = address;
            if ((value >> 24) == 0x01 && address < setup.registers.size() &&
                address != setup.stuckRegister)
                setup.registers[address] = static_cast<std::uint8_t>(value >> 8);
            return true;
        }
        return false;
    }
    std::uint32_t answer = 0;
    if (id == 3) {
        answer = versionReport_;
    } else if (id == 4) {
        const std::uint8_t address = selectedRegister_;
        // Register 1 holding 0x77 answers 0x00017700; an address past the registers reads as 0.
        const std::uint8_t data = address < setup.registers.size() ? setup.registers[address] : 0;
        answer = std::uint32_t(address) << 16 | std::uint32_t(data) << 8;
    } else {
        return false;
    }
    report[1] = static_cast<std::uint8_t>(answer >> 24);
    report[2] = static_cast<std::uint8_t>(answer >> 16);
    report[3] = static_cast<std::uint8_t>(answer >> 8);
    report[4] = static_cast<std::uint8_t>(answer);
    return true;
}

}  // namespace sim::usb
