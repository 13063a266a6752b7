#include "server/core/locator/TANDULocatorUSB.h"

#include <cctype>
#include <optional>

#include "platform/clock/Clock.h"
#include "server/core/locator/TANDULocator.h"
#include "server/core/service/ServerProcess.h"

namespace {

struct ProductType {
    unsigned product;
    int unitType;
};

// Product id to protocol device type: Q47, Q45, Nimbra.
constexpr unsigned kUnitVendorId = 0x7A3C;
constexpr ProductType kProducts[] = {{0x0011, 19}, {0x0017, 20}, {0x0019, 21}};

// The four hexadecimal digits at `at` (either case).
std::optional<unsigned> hexField(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c)) return std::nullopt;
        value = value * 16 +
                static_cast<unsigned>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return value;
}

bool hasWordAt(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    }
    return true;
}

}  // namespace

CTANDULocatorUSB::CTANDULocatorUSB(CTANDULocator* locator, PnpDevice::IDeviceBackend& backend,
                                   UsbHunterSettings settings,
                                   std::function<bool(int)> acceptsDeviceType)
    : CDeviceClass(backend, kUsbAudioInterfaceClass, kUsbUnitVendorFilter, ""),
      locator_(locator),
      settings_(std::move(settings)),
      accepts_(acceptsDeviceType ? std::move(acceptsDeviceType) : [](int type) {
          return ServerProcess::Texts().acceptsDeviceType(type);
      }) {
    Enumerate();
    StartMonitor();
}

CTANDULocatorUSB::~CTANDULocatorUSB() {
    {
        std::lock_guard lock(pauseMutex_);
        ending_ = true;
    }
    pauseWake_.notify_all();
    StopMonitor();
}

int CTANDULocatorUSB::UnitTypeOfHardwareId(std::string_view hardwareId) {
    // Any four characters (the bus prefix), then "VID_xxxx&PID_xxxx&REV_xxxx" in
    // either case, then anything but a line end.
    if (hardwareId.find_first_of("\r\n") != std::string_view::npos) return 0;
    if (!hasWordAt(hardwareId, 4, "VID_") || !hasWordAt(hardwareId, 12, "&PID_") ||
        !hasWordAt(hardwareId, 21, "&REV_")) {
        return 0;
    }
    const auto vendor = hexField(hardwareId, 8);
    const auto product = hexField(hardwareId, 17);
    const auto revision = hexField(hardwareId, 26);
    // Only the maker's vendor id names a unit, whoever asks.
    if (!vendor || !product || !revision || *vendor != kUnitVendorId) return 0;
    for (const auto& known : kProducts) {
        if (known.product == *product) return known.unitType;
    }
    return 0;
}

bool CTANDULocatorUSB::HasRecord(int id) const {
    std::lock_guard lock(mapMutex_);
    return records_.contains(id);
}

bool CTANDULocatorUSB::pause() {
    std::unique_lock lock(pauseMutex_);
    platform::Clock::current().waitFor(lock, pauseWake_, settings_.addRetryWait,
                                       [this] { return ending_.load(); });
    return !ending_.load();
}

void CTANDULocatorUSB::OnAddDevice(int id, const std::string& path) {
    if (locator_ == nullptr) return;
    const int unitType = UnitTypeOfHardwareId(GetHardwareId(path));
    if (unitType == 0 || !accepts_(unitType)) return;
    const auto port = static_cast<std::uint32_t>(id);
    const auto type = static_cast<std::uint32_t>(unitType);
    bool added = false;
    for (int attempt = 0; attempt < settings_.addAttempts && !added; ++attempt) {
        added = locator_->AddConnection(path, kConnUsb, port, type, "", "", "", 0);
        if (!added && !pause()) return;
    }
    if (!added) {
        // The list holds this connection still, most likely because a unit object kept
        // it in use while the device was away: the record is kept all the same, so the
        // device's next removal takes the listing away.
        ServerProcess::LogPlainLine("Could not add USB connection %s to the locator list.",
                                    path.c_str());
    }
    auto record =
        std::make_unique<CTANDUConnection>(nullptr, path, kConnUsb, port, type, "", "", "", 0);
    std::lock_guard lock(mapMutex_);
    records_[id] = std::move(record);
}

void CTANDULocatorUSB::OnDeleteDevice(int id, const std::string&) {
    // Decided by the record: the hardware id of a device that has gone cannot be read.
    std::unique_ptr<CTANDUConnection> record;
    {
        std::lock_guard lock(mapMutex_);
        const auto known = records_.find(id);
        if (known == records_.end()) return;
        record = std::move(known->second);
        records_.erase(known);
    }
    if (locator_ != nullptr) locator_->RemoveConnection(*record);
}
