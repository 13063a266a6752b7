/*
 * Turns register, bit-field, volume and version requests into pairs of HID reports: one written to
 * select or store, one read back for the result. The field getters and setters go through
 * ReadRegister and UpdateRegisterBits, so the recursive transaction_ lock covers each exchange.
 * Volume calls first have to claim busy_, and fall back on the cached value when another volume
 * call holds it. Caches change only after the device access succeeded.
 */
#include "usblib/tas/CTas1020Device.h"

namespace tas {
namespace {

// An empty mask gives 0, so shifts by this result stay valid.
int lowestBit(std::uint8_t mask) {
    for (int bit = 0; bit < 8; ++bit)
        if (mask & (1u << bit)) return bit;
    return 0;
}

// With data 0xA5 and mask 0xF0 this gives 0x0A.
std::uint8_t extract(std::uint8_t data, std::uint8_t mask) {
    return static_cast<std::uint8_t>((data & mask) >> lowestBit(mask));
}

constexpr std::uint8_t kMaskMix = 0x04, kMaskLec = 0x08, kMaskType = 0xF0;

}  // namespace

CTas1020Device::CTas1020Device(sys::IUsbHost& host, std::string path, std::string name,
                               std::uint16_t deviceVersion)
    : CHidDevice(host, std::move(path)), name_(std::move(name)), deviceVersion_(deviceVersion) {}

// Called here while this class's members still exist; the base destructor runs only after they are
// gone.
CTas1020Device::~CTas1020Device() {
    StopMonitor();
}

bool CTas1020Device::ReadRegister(std::uint8_t address, std::uint8_t& data) {
    std::lock_guard guard(transaction_);
    std::uint32_t value = 0;
    if (!WriteReport(kReportRegister, std::uint32_t(address) << 16)) return false;
    if (!ReadReport(kReportRegister, value)) return false;
    // The register's value sits in bits 8 to 15 of the answer. On failure `data` keeps what the
    // caller had in it.
    data = static_cast<std::uint8_t>(value >> 8);
    return true;
}

bool CTas1020Device::WriteRegister(std::uint8_t address, std::uint8_t data) {
    std::lock_guard guard(transaction_);
    std::uint32_t value = 0;
    // Address 1 with data 0x35 is sent as 0x01013500; a read request for the same address is
    // 0x00010000.
    if (!WriteReport(kReportRegister,
                     0x01000000u + (std::uint32_t(address) << 16) + (std::uint32_t(data) << 8)))
        return false;
    // The device may take the request and still not hold the value.
    return ReadReport(kReportRegister, value) && static_cast<std::uint8_t>(value >> 8) == data;
}

bool CTas1020Device::UpdateRegisterBits(std::uint8_t address, std::uint8_t mask,
                                        std::uint8_t value) {
    // Held across the read and the write, so no other register access can change the bits outside
    // the mask in between. Both calls lock it again, which needs the recursive mutex.
    std::lock_guard guard(transaction_);
    std::uint8_t old = 0;
    if (!ReadRegister(address, old)) return false;
    // Old 0x35, mask 0xF0 and value 0x0A give 0xA0 | 0x05 = 0xA5. Bits of `value` too high for the
    // mask are dropped.
    std::uint8_t updated = static_cast<std::uint8_t>(((value << lowestBit(mask)) & mask) |
                                                     (old & static_cast<std::uint8_t>(~mask)));
    // An unchanged register counts as success without a write, which also covers an empty mask.
    if (updated == old) return true;
    return WriteRegister(address, updated);
}

bool CTas1020Device::readField(Field field, std::uint8_t& value) {
    std::uint8_t data = 0;
    if (!ReadRegister(field.address, data)) return false;
    value = extract(data, field.mask);
    return true;
}

bool CTas1020Device::GetLEC(std::uint8_t& value) {
    if (!readField({kRegisterControl, kMaskLec}, value)) return false;
    lec_ = value;
    return true;
}

bool CTas1020Device::SetLEC(std::uint8_t value) {
    // Reduced to 0 or 1 first: a 2 shifted to bit 3 would fall outside the mask and clear the bit.
    std::uint8_t bit = value != 0 ? 1 : 0;
    if (!UpdateRegisterBits(kRegisterControl, kMaskLec, bit)) return false;
    lec_ = bit;
    return true;
}

bool CTas1020Device::GetMIX(std::uint8_t& value) {
    if (!readField({kRegisterControl, kMaskMix}, value)) return false;
    mix_ = value;
    return true;
}

bool CTas1020Device::SetMIX(std::uint8_t value) {
    std::uint8_t bit = value != 0 ? 1 : 0;
    if (!UpdateRegisterBits(kRegisterControl, kMaskMix, bit)) return false;
    mix_ = bit;
    return true;
}

bool CTas1020Device::GetType(std::uint8_t& value) {
    if (!readField({kRegisterControl, kMaskType}, value)) return false;
    type_ = value;
    return true;
}

bool CTas1020Device::GetDspType(std::uint8_t& value) {
    return ReadRegister(kRegisterDspType, value);
}

bool CTas1020Device::SetDspType(std::uint8_t value) {
    return UpdateRegisterBits(kRegisterDspType, 0xFF, value);
}

CTas1020Device::Field CTas1020Device::volumeField(int field) {
    switch (field) {
        case 0:
            return {kRegisterControl, 0x03};
        case 1:
            return {kRegisterVolumes, 0x0F};
        case 2:
            return {kRegisterVolumes, 0xF0};
        default:
            // Under the empty mask a read yields 0 and a write changes nothing, yet register 0 is
            // still read, so a device failure is reported.
            return {kRegisterControl, 0x00};
    }
}

std::atomic<std::uint8_t>* CTas1020Device::volumeCache(int field) {
    return field >= 0 && field < 3 ? &volumes_[field] : nullptr;
}

bool CTas1020Device::GetVolume(int field, std::uint8_t& value) {
    std::atomic<std::uint8_t>* cache = volumeCache(field);
    int idle = 0;
    if (!busy_.compare_exchange_strong(idle, 1)) {
        value = cache ? cache->load() : 0;
        return true;
    }
    bool done = readField(volumeField(field), value);
    if (done && cache) *cache = value;
    // Released after the cache is updated, and on failure too, or later volume calls would be
    // answered from the cache for good.
    busy_ = 0;
    return done;
}

bool CTas1020Device::SetVolume(int field, std::uint8_t& value) {
    std::atomic<std::uint8_t>* cache = volumeCache(field);
    int idle = 0;
    if (!busy_.compare_exchange_strong(idle, 1)) {
        value = cache ? cache->load() : 0;
        return false;
    }
    Field f = volumeField(field);
    bool done = UpdateRegisterBits(f.address, f.mask, value);
    if (done && cache) *cache = value;
    busy_ = 0;
    return done;
}

bool CTas1020Device::ReadFirmwareVersion(std::uint32_t& version) {
    std::lock_guard guard(transaction_);
    std::uint32_t ignored = 0;
    if (!WriteReport(kReportVersion, 0x01FFFFFF)) return false;
    // The result of this read is not checked; success depends on the two writes and the second
    // read.
    ReadReport(kReportVersion, ignored);
    return WriteReport(kReportVersion, 0x02000000) && ReadReport(kReportVersion, version);
}

}  // namespace tas
