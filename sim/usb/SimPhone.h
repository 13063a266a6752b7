#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/usb/SimDevice.h"

namespace sim::usb {

// What a speakerphone was asked, kept for tests.
struct PhoneActivity {
    std::vector<std::uint16_t> blockNumbers;  // every download request, in order
    std::vector<std::uint8_t> image;          // the data of the current download
    int resets = 0;
    int detaches = 0;
    std::uint32_t detachTimeout = 0;
    int aborts = 0;
    int clears = 0;
    int featureSets = 0;
    int featureGets = 0;
    int switchCommands = 0;  // told to leave run-time mode
    // The feature reports as they went over the wire: each set's five bytes, and the
    // report id of each get.
    std::vector<std::vector<std::uint8_t>> reportsSet;
    std::vector<std::uint8_t> reportsGot;
    // The whole input of every download request, in order.
    std::vector<std::vector<std::uint8_t>> downloadRecords;
};

// What stays with a speakerphone across its re-enumerations: the controller behind
// its HID reports and the DFU 1.1 state machine behind the driver's requests.
class SimPhone {
  public:
    explicit SimPhone(const SimSpeakerphone& setup);

    // The face the device shows in its present mode.
    SimDevice face() const;

    // One DFU driver request. `reenumerate` is set when the device goes away and
    // comes back because of it (a reset, or booting by itself once manifested).
    std::uint32_t dfuRequest(std::uint32_t code, std::span<const std::uint8_t> input,
                             std::vector<std::uint8_t>& output, std::size_t capacity,
                             bool& reenumerate);
    // One feature report; false when the device refuses it.
    bool featureReport(bool set, std::span<std::uint8_t> report);

    // The device enumerates again: a manifested image boots, a device told to leave
    // run-time mode comes back in download mode.
    void reappear();

    SimSpeakerphone setup;
    bool downloadMode = false;
    bool pendingDownload = false;  // the switch command came; takes effect at re-enumeration
    bool replugScheduled = false;
    PhoneActivity activity;

  private:
    void boot();
    std::vector<std::uint8_t> statusAnswer();

    std::uint8_t selectedRegister_ = 0;
    std::uint32_t versionReport_ = 0;
    std::uint8_t state_ = 0;
    std::uint8_t status_ = 0;
    int syncPollsLeft_ = 0;
    bool manifested_ = false;
    std::vector<std::uint8_t> image_;
};

}  // namespace sim::usb
