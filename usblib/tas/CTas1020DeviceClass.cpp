#include "usblib/tas/CTas1020DeviceClass.h"

#include <cstdio>

#include "platform/clock/Clock.h"
#include "usblib/dfu/CDfuDevice.h"
#include "usblib/dfu/DfuSuffix.h"
#include "usblib/pnp/ClassId.h"
#include "usblib/pnp/DevicePath.h"
#include "usblib/system/SystemLibrary.h"
#include "usblib/system/WindowSystem.h"
#include "usblib/system/WindowsVersion.h"
#include "usblib/usb/UsbDescriptors.h"

namespace tas {
namespace {

constexpr std::uint16_t kMakerVendor = dfu::kMakerVendor;
constexpr std::uint16_t kLanguage = 0x0409;

bool containsText(const std::u16string& text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
}

std::optional<std::uint16_t> productOf(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    auto ids = pnp::ParseDevicePath(*path);
    if (!ids) return std::nullopt;
    return ids->product;
}

std::u16string ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace

CTas1020DeviceClass::CTas1020DeviceClass(sys::IUsbHost& host)
    : dfu::CDfuDeviceClass(host),
      hid::CHidDeviceClass(host),
      usb::CUsbTree(host),
      usbHost_(host),
      audio_(host, [this](const std::string& path) { OnAudioArrival(path); }) {
    sys::SystemBinding::current().hid().acquire();
    // The endpoint object comes and goes with every arrival; the mixer's library
    // must not be freed for good when one goes.
    sys::SystemBinding::current().winMm().acquire();
    // Built whole: now the tree's classes may hear events and the worker may run.
    Start();
    audio_.Start();
    worker_ = std::thread([this] { runWorker(); });
}

CTas1020DeviceClass::~CTas1020DeviceClass() {
    // The threads joined below may be asking a phone that stopped answering.
    stopping_ = true;
    polling_ = false;
    workerStop_.Set();
    if (worker_.joinable()) worker_.join();
    audio_.Stop();
    dfu::CDfuDeviceClass::StopMonitor();
    hid::CHidDeviceClass::StopMonitor();
    StopTreeMonitors();
    {
        std::lock_guard guard(mutex_);
        controllers_.clear();
        endpoints_.clear();
        currentName_.clear();
    }
    sys::SystemBinding::current().winMm().release();
    sys::SystemBinding::current().hid().release();
}

// ---- callbacks

Callbacks CTas1020DeviceClass::callbacks() {
    std::lock_guard guard(mutex_);
    return callbacks_;
}

void CTas1020DeviceClass::status(std::uint32_t code, const std::string& text) {
    if (!callbacksEnabled_) return;
    if (auto call = callbacks().status) call(code, ascii(text));
}

void CTas1020DeviceClass::arrival(const std::string& name, const std::u16string& description) {
    if (!callbacksEnabled_) return;
    if (auto call = callbacks().arrival) call(name, description);
}

void CTas1020DeviceClass::removal(const std::string& name, const std::string& path) {
    if (!callbacksEnabled_) return;
    if (auto call = callbacks().removal) call(name, path);
}

void CTas1020DeviceClass::value(std::uint32_t code, std::uint32_t v) {
    if (!callbacksEnabled_) return;
    if (auto call = callbacks().value) call(code, v);
}

void CTas1020DeviceClass::tellOnce(std::map<std::string, std::string>& told, const std::string& key,
                                   const std::string& failure) {
    {
        std::lock_guard guard(mutex_);
        std::string& last = told[key];
        if (last == failure) return;
        last = failure;
    }
    std::fprintf(stderr, "Pendrel: %s\n", failure.c_str());
    status(dfu::kStatusText, failure);
}

void CTas1020DeviceClass::forget(std::map<std::string, std::string>& told, const std::string& key) {
    {
        std::lock_guard guard(mutex_);
        if (told.erase(key) == 0) return;
    }
    // What was told holds no more: an empty text says so.
    status(dfu::kStatusText, "");
}

void CTas1020DeviceClass::noteOpen(const pnp::CDevice& device) {
    if (device.IsOpen()) {
        forget(openFailures_, pnp::UpperPath(device.Path()));
        return;
    }
    if (!device.OpenFailure().empty())
        tellOnce(openFailures_, pnp::UpperPath(device.Path()), device.OpenFailure());
}

void CTas1020DeviceClass::noteEndpoints(const std::string& name,
                                        const mix::CEndpointVolume& endpoints) {
    if (!endpoints.RenderEndpoint().empty() || !endpoints.CaptureEndpoint().empty()) {
        forget(endpointFailures_, name);
        return;
    }
    if (!endpoints.OpenFailure().empty())
        tellOnce(endpointFailures_, name, endpoints.OpenFailure());
}

void CTas1020DeviceClass::Register(Callbacks given, bool force) {
    {
        std::lock_guard guard(mutex_);
        if (given.status) callbacks_.status = std::move(given.status);
        if (given.arrival) callbacks_.arrival = std::move(given.arrival);
        if (given.removal) callbacks_.removal = std::move(given.removal);
        if (given.value) callbacks_.value = std::move(given.value);
    }
    callbacksEnabled_ = true;
    if (registered_ && !force) return;
    rescan();
    registered_ = true;
}

void CTas1020DeviceClass::rescan() {
    Rebuild();
    dfu::CDfuDeviceClass::Enumerate(pnp::kDfuClassIdText, 0, 0);
    hid::CHidDeviceClass::Enumerate(pnp::kHidClassIdText, kMakerVendor, 0);
}

std::string CTas1020DeviceClass::CurrentName() const {
    std::lock_guard guard(mutex_);
    return currentName_;
}

// ---- arrivals and removals

bool CTas1020DeviceClass::IsDfuDevicePath(const std::string& path) {
    if (!pnp::ContainsNoCase(path, "\\\\?\\USB#")) return false;
    auto ids = pnp::ParseDevicePath(path);
    if (!ids) return false;
    if (ids->vendor == 0xFFFF) return ids->product == 0xFFFE;
    if (ids->vendor != kMakerVendor) return false;
    static constexpr std::uint16_t kProducts[] = {
        0xFFFE, 0xFFFD, 0xFFFC, 0xFFFB, 0xFFFA, 0xFFF9, 0xFFF8, 4,  3, 68,
        20,     19,     22,     21,     64,     65,     66,     18, 67};
    for (std::uint16_t product : kProducts)
        if (ids->product == product) return true;
    return false;
}

std::u16string CTas1020DeviceClass::ArrivalDescription(const std::string& name,
                                                       const std::string& path) {
    usb::UsbNodeRecord node;
    platform::UString product;
    if (!FindByLocation(name, node) ||
        !GetString(node, usb::UsbStringKind::Product, 0, kLanguage, product))
        return {};
    std::uint16_t version = 0;
    GetDeviceVersion(path, version);
    char fields[64];
    std::snprintf(fields, sizeof fields, ",0x0409,%zu,", product.size() * 2);
    char tail[16];
    std::snprintf(tail, sizeof tail, ",0x%04X;", version);
    return ascii(name) + u"," + ascii(pnp::UpperPath(path)) + ascii(fields) + product + ascii(tail);
}

void CTas1020DeviceClass::OnDeviceAdded(std::string& name, const std::string& path) {
    if (!ResolveName(path, name)) return;  // not placed in the tree: not reported
    if (IsDfuDevicePath(path)) {
        status(dfu::kStatusReplugDone, "Firmware Update");
        StoreDfuPath(name, path);
        polling_ = false;
        dfuArrived_.Set();
        if (DfuPathOf(name)) arrival(name, ArrivalDescription(name, path));
        return;
    }
    if (!IsHidPath(path)) return;

    // Fresh endpoints for the speakerphone that arrived.
    openEndpoints(name, path);
    StoreHidPath(name, path);
    std::shared_ptr<CTas1020Device> added;
    if (!programming_) {
        std::uint16_t version = 0;
        GetDeviceVersion(path, version);
        added = std::make_shared<CTas1020Device>(usbHost_, pnp::UpperPath(path), name, version);
        added->SetStopRequest(&stopping_);
        noteOpen(*added);
        added->StartNotifications();
        {
            std::lock_guard guard(mutex_);
            controllers_[name] = added;
        }
        std::uint32_t firmware = 0;
        if (added->ReadFirmwareVersion(firmware)) firmwareVersion_ = firmware;
    }
    hidArrived_.Set();
    if (auto hidPath = HidPathOf(name)) {
        mode_ = ClassifyDevice(name);
        // A device already present in download mode is not reported twice.
        if (!DfuPathOf(name)) arrival(name, ArrivalDescription(name, *hidPath));
        {
            std::lock_guard guard(mutex_);
            currentName_ = name;
        }
        polling_ = true;
        workerWake_.Set();
    }
    if (added && !programming_) reportSettings(*added);
}

void CTas1020DeviceClass::reportSettings(CTas1020Device& device) {
    std::uint8_t v = 0;
    for (int field = 0; field < 3; ++field)
        if (device.GetVolume(field, v)) value(static_cast<std::uint32_t>(field), v);
    if (device.GetMIX(v)) value(kValueMix, v);
    if (device.GetLEC(v)) value(kValueLec, v);
}

void CTas1020DeviceClass::OnDeviceRemoved(const std::string& name, const std::string& path) {
    if (path.empty()) return;
    removal(name, path);
    std::shared_ptr<CTas1020Device> gone;
    std::shared_ptr<mix::CEndpointVolume> goneEndpoint;  // let go outside the lock
    {
        std::lock_guard guard(mutex_);
        const bool hid = HidPathOf(name).has_value();
        const bool dfu = DfuPathOf(name).has_value();
        if (hid) polling_ = false;
        // Any interface of a known device going counts as its removal. Waiting for
        // its last one would miss it: the device's new face may arrive on one
        // monitor thread before its old face's other interface has left on another.
        // What the waits rely on is the device coming back to its location.
        if (hid || dfu) removed_.Set();
        if (IsDfuDevicePath(path)) {
            EraseDfuPath(name);
        } else if (IsHidPath(path)) {
            EraseHidPath(name);
            if (auto found = controllers_.find(name); found != controllers_.end()) {
                gone = std::move(found->second);
                controllers_.erase(found);
            }
            if (auto found = endpoints_.find(name); found != endpoints_.end()) {
                goneEndpoint = std::move(found->second);
                endpoints_.erase(found);
            }
            // The device that comes back is told of anew.
            endpointFailures_.erase(name);
        }
    }
    lastType_ = 255;
    // A controller still in use elsewhere goes when its last user lets go.

    // The run-time face of a device leaving download mode may arrive (on the HID class's
    // thread) before its download face has left: held back then as a device already
    // reported, it is reported now that it is the device's only face, or nobody would
    // hear of the device while it is there.
    if (!IsDfuDevicePath(path)) return;
    const std::optional<std::string> hidPath = HidPathOf(name);
    if (!hidPath) return;
    for (const std::string& present :
         usbHost_.presentInterfaces(pnp::ClassIdFromText(pnp::kHidClassIdText)))
        if (pnp::UpperPath(present) == pnp::UpperPath(*hidPath)) {
            // The tree may still hold the download face at the location (its class hears
            // the change on a thread of its own): the run-time face is placed first.
            std::string placed;
            if (ResolveName(*hidPath, placed) && placed == name)
                arrival(name, ArrivalDescription(name, *hidPath));
            return;
        }
}

void CTas1020DeviceClass::DeviceFoundOnPort(const std::string& location, bool arriving) {
    // Passes place the devices they meet on the way as well; only the arriving one
    // is a device coming back, and only the one waited for counts (another
    // speakerphone plugged in meanwhile becomes the current device, not this one).
    if (!arriving) return;
    std::lock_guard guard(mutex_);
    if (location == awaitedName_) refound_.Set();
}

// ---- classification and the mode switch

int CTas1020DeviceClass::ClassifyDevice(const std::string& name) {
    usb::UsbNodeRecord node;
    if (name.empty() || !FindByLocation(name, node)) return kModeUnknown;
    platform::UString product, interface;
    GetString(node, usb::UsbStringKind::Product, 0, kLanguage, product);
    GetString(node, usb::UsbStringKind::Interface, 0, kLanguage, interface);
    if (product.empty() && interface.empty()) return kModeNoStrings;
    for (std::u16string_view brand : {u"Talvo", u"CORVADA", u"ORVANTA", u"Orvanta", u"Kovari"})
        if (containsText(product, brand)) return kModeRunTime;
    if (interface == u"\u0409") return kModeGeneric;
    if (interface == u"RAM") return kModeRam;
    if (interface == u"EEPROM") return kModeEeprom;
    return kModeUnknown;
}

int CTas1020DeviceClass::WaitForRemoval(const std::string& name) {
    removed_.Wait(kDeviceWait);
    return ClassifyDevice(name);
}

int CTas1020DeviceClass::WaitForArrival(const std::string& name) {
    int mode = ClassifyDevice(name);
    if (mode != kModeUnknown) return mode;
    sys::Event::WaitAny({&hidArrived_, &dfuArrived_}, kDeviceWait);
    return ClassifyDevice(name);
}

void CTas1020DeviceClass::awaitLocation(const std::string& name) {
    std::lock_guard guard(mutex_);
    awaitedName_ = name;
}

int CTas1020DeviceClass::WaitForLocation(const std::string& name) {
    awaitLocation(name);
    refound_.Wait(kDeviceWait);
    usb::UsbNodeRecord node;
    if (FindByLocation(name, node)) awaitInterfaces(name);
    return ClassifyDevice(name);
}

void CTas1020DeviceClass::awaitInterfaces(const std::string& name) {
    // The tree may know the device back before its interfaces' own arrivals are in
    // (they come on other monitor threads): give those their time. A device touched
    // before then could leave again unheard: its interface's removal would come
    // under a name never resolved, and the wait for it would run its full time.
    const auto deadline = platform::Clock::current().now() + kDeviceWait;
    while (!HidPathOf(name) && !DfuPathOf(name)) {
        const auto now = platform::Clock::current().now();
        if (now >= deadline) break;
        sys::Event::WaitAny({&hidArrived_, &dfuArrived_}, deadline - now);
    }
}

int CTas1020DeviceClass::PrepareDevice(const std::string& name) {
    const int mode = ClassifyDevice(name);
    if (mode == kModeUnknown) return WaitForArrival(name);
    if (mode == kModeRunTime) {
        // The switch and the wait for the phone to come back in its download mode take
        // many seconds, in which nothing else is said: the client shows this step.
        status(dfu::kStatusText, kSwitchingText);
        return EnterProgrammingMode(name);
    }
    return mode;
}

void CTas1020DeviceClass::resetWaitEvents() {
    hidArrived_.Reset();
    dfuArrived_.Reset();
    removed_.Reset();
    refound_.Reset();
}

int CTas1020DeviceClass::EnterProgrammingMode(const std::string& name) {
    awaitLocation(name);
    usb::UsbNodeRecord node;
    if (!FindByLocation(name, node)) return ClassifyDevice(name);
    awaitInterfaces(name);
    const std::optional<std::string> hidPath = HidPathOf(name);
    bool hidSwitch = false;
    if (hidPath) {
        const std::uint16_t product = node.idProduct();
        const std::uint16_t bcd = node.bcdDevice();
        hidSwitch = (product == 3 && bcd > 0x0018) || (product == 4 && bcd > 0x0013);
        for (std::uint16_t p : {18, 19, 20, 21, 22, 64, 65, 66, 67, 68}) hidSwitch |= product == p;
    }
    auto waitForTheSwitch = [&] {
        WaitForRemoval(name);
        WaitForArrival(name);
        WaitForLocation(name);
    };
    if (!hidSwitch) {
        if (auto dfuPath = DfuPathOf(name)) {
            resetWaitEvents();
            bool switched = false;
            {
                dfu::CDfuDevice device(usbHost_, *dfuPath);
                noteOpen(device);
                switched = device.EnterDfuMode();
            }
            if (switched) waitForTheSwitch();
        }
        return ClassifyDevice(name);
    }
    bool sent = false;
    {
        hid::CHidDevice device(usbHost_, *hidPath);
        noteOpen(device);
        sent = device.WriteReport(kReportSwitch, kLeaveRunTimeCommand);
    }
    if (!sent) return ClassifyDevice(name);
    resetWaitEvents();
    if (!sys::WindowsVersion::isWindows2000() && !sys::WindowsVersion::isWindows6x()) {
        if (CyclePort(node)) waitForTheSwitch();
        return ClassifyDevice(name);
    }
    if (node.idProduct() == 67)
        sys::WindowSystem::broadcastMessage(sys::kLeaveRunTimeMessage, 0, 0);
    else
        status(dfu::kStatusReplug, "Firmware Update");  // the user unplugs and replugs it
    platform::Clock::current().sleepFor(kReplugPause);
    waitForTheSwitch();
    return ClassifyDevice(name);
}

// ---- the worker

bool CTas1020DeviceClass::isPolledDevice(const std::string& name) {
    std::optional<std::uint16_t> product = productOf(DfuPathOf(name));
    if (!product) product = productOf(HidPathOf(name));
    return product && (*product == 3 || *product == 19 || *product == 21 || *product == 68);
}

std::shared_ptr<CTas1020Device> CTas1020DeviceClass::controller(const std::string& name) {
    std::lock_guard guard(mutex_);
    if (name.empty() || controllers_.empty()) return nullptr;
    auto found = controllers_.find(name);
    return found == controllers_.end() ? nullptr : found->second;
}

std::shared_ptr<mix::CEndpointVolume> CTas1020DeviceClass::endpoint() {
    std::lock_guard guard(mutex_);
    auto found = endpoints_.find(currentName_);
    return found == endpoints_.end() ? nullptr : found->second;
}

std::shared_ptr<mix::CEndpointVolume> CTas1020DeviceClass::endpointOf(const std::string& name) {
    std::lock_guard guard(mutex_);
    auto found = endpoints_.find(name);
    return found == endpoints_.end() ? nullptr : found->second;
}

void CTas1020DeviceClass::openEndpoints(const std::string& name, const std::string& hidPath) {
    std::u16string container;
    if (auto value = usbHost_.devNodeProperty(usbHost_.interfaceDevNode(hidPath),
                                              sys::DevNodeProperty::ContainerId))
        container = usb::PropertyText(*value).value_or(platform::UString());
    // The old ones go first: two at once would both watch the same card.
    {
        std::shared_ptr<mix::CEndpointVolume> old;
        std::lock_guard guard(mutex_);
        if (auto found = endpoints_.find(name); found != endpoints_.end()) {
            old = std::move(found->second);
            endpoints_.erase(found);
        }
    }
    auto opened = std::make_shared<mix::CEndpointVolume>(container);
    noteEndpoints(name, *opened);
    // Another thread may have opened them meanwhile: the ones replaced go outside the lock.
    std::lock_guard guard(mutex_);
    std::swap(endpoints_[name], opened);
}

void CTas1020DeviceClass::OnAudioArrival(const std::string& path) {
    std::string name;
    if (!ResolveName(path, name)) return;
    const std::optional<std::string> hidPath = HidPathOf(name);
    if (!hidPath || !controller(name)) return;
    openEndpoints(name, *hidPath);
    // The worker takes the new endpoints' change event and reads them.
    if (CurrentName() == name) workerWake_.Set();
}

void CTas1020DeviceClass::runWorker() {
    // The object whose change event is watched is held while it is watched.
    std::shared_ptr<mix::CEndpointVolume> watched;
    sys::Event* third = &workerStop_;
    auto timeoutStep = [&] {
        if (!polling_) {
            watched.reset();
            third = &workerStop_;
            return;
        }
        watched = endpoint();
        third = watched ? &watched->ChangeEvent() : &workerStop_;
        const std::string current = CurrentName();
        if (isPolledDevice(current) && ClassifyDevice(current) == kModeRunTime) pollDeviceType();
    };
    while (third) {
        switch (sys::Event::WaitAny({&workerWake_, &workerStop_, third}, kWorkerTimeout)) {
            case 0:
                pollEndpointVolumes();
                pollDeviceType();
                timeoutStep();
                break;
            case 1:
                third = nullptr;
                break;
            case 2:
                if (polling_) pollEndpointVolumes();
                break;
            default:
                timeoutStep();
                break;
        }
    }
}

void CTas1020DeviceClass::pollEndpointVolumes() {
    std::shared_ptr<mix::CEndpointVolume> volume = endpoint();
    if (!polling_ || !volume || !callbacksEnabled_) return;
    bool missed = false;
    for (std::uint32_t i = 0; i < 4; ++i) {
        std::uint32_t read = 0;
        const bool done = i == 0   ? volume->GetSpeakerLevel(read)
                          : i == 1 ? volume->GetMicLevel(read)
                          : i == 2 ? volume->GetSpeakerMute(read)
                                   : volume->GetMicMute(read);
        missed |= !done;
        if (!done) continue;
        bool changed = false;
        {
            std::lock_guard guard(mutex_);
            changed = polled_[i] != read;
            polled_[i] = read;
        }
        if (!changed) continue;
        value(kChannelSpeakerLevel + i, read);
    }
    // A read that met a client's request in flight is asked again: the change it was
    // to bring is told by no second event, and the level would stay stale for good.
    if (missed) volume->ChangeEvent().Set();
}

void CTas1020DeviceClass::pollDeviceType() {
    const std::string current = CurrentName();
    std::uint32_t type = 255;
    if (isPolledDevice(current)) {
        std::uint8_t read = 0;
        if (GetType(current, read)) type = read;
    } else {
        type = 0;
    }
    if (lastType_.exchange(type) == type) return;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", type);
    status(dfu::kStatusTypeChanged, text);
}

// ---- audio

bool CTas1020DeviceClass::GetLEC(const std::string& name, std::uint8_t& v) {
    auto device = controller(name);
    return device && device->GetLEC(v);
}
bool CTas1020DeviceClass::SetLEC(const std::string& name, std::uint8_t v) {
    auto device = controller(name);
    return device && device->SetLEC(v);
}
bool CTas1020DeviceClass::GetMIX(const std::string& name, std::uint8_t& v) {
    auto device = controller(name);
    return device && device->GetMIX(v);
}
bool CTas1020DeviceClass::SetMIX(const std::string& name, std::uint8_t v) {
    auto device = controller(name);
    return device && device->SetMIX(v);
}
bool CTas1020DeviceClass::GetType(const std::string& name, std::uint8_t& v) {
    auto device = controller(name);
    return device && device->GetType(v);
}
bool CTas1020DeviceClass::GetDspType(const std::string& name, std::uint8_t& v) {
    auto device = controller(name);
    return device && device->GetDspType(v);
}
bool CTas1020DeviceClass::SetDspType(const std::string& name, std::uint8_t v) {
    auto device = controller(name);
    return device && device->SetDspType(v);
}
bool CTas1020DeviceClass::GetFirmwareVersion(const std::string& name, std::uint32_t& version) {
    auto device = controller(name);
    return device && device->ReadFirmwareVersion(version);
}

bool CTas1020DeviceClass::GetVolume(const std::string& name, std::uint32_t channel,
                                    std::uint8_t& v) {
    if (channel > kChannelMicMute) return false;
    if (channel >= kChannelSpeakerLevel) {
        // Another speakerphone than the polled one answers from its own endpoints.
        if (auto volume = endpointOf(name); volume && name != CurrentName()) {
            std::uint32_t read = 0;
            const bool done = channel == kChannelSpeakerLevel  ? volume->GetSpeakerLevel(read)
                              : channel == kChannelMicLevel    ? volume->GetMicLevel(read)
                              : channel == kChannelSpeakerMute ? volume->GetSpeakerMute(read)
                                                               : volume->GetMicMute(read);
            if (done) v = static_cast<std::uint8_t>(read);
            return done;
        }
        std::lock_guard guard(mutex_);
        v = static_cast<std::uint8_t>(polled_[channel - kChannelSpeakerLevel]);
        return true;
    }
    auto device = controller(name);
    return device && device->GetVolume(static_cast<int>(channel), v);
}

bool CTas1020DeviceClass::SetVolume(const std::string& name, std::uint32_t channel,
                                    std::uint8_t& v) {
    if (channel > kChannelMicMute) return false;
    auto device = controller(name);
    if (channel < kChannelSpeakerLevel)
        return device && device->SetVolume(static_cast<int>(channel), v);
    bool result = false;
    if (channel == kChannelSpeakerLevel && sys::WindowsVersion::isWindows6x() && device) {
        // Only the low two bits land in the field.
        std::uint8_t field = v;
        result = device->SetVolume(0, field);
    }
    // The named speakerphone's own endpoints; a name without any (no speakerphone of
    // that name) reaches the current one's.
    auto volume = endpointOf(name);
    if (!volume) volume = endpoint();
    if (volume) {
        switch (channel) {
            case kChannelSpeakerLevel:
                result = volume->SetSpeakerLevel(v);
                break;
            case kChannelMicLevel:
                result = volume->SetMicLevel(v);
                break;
            case kChannelSpeakerMute:
                result = volume->SetSpeakerMute(v);
                break;
            default:
                result = volume->SetMicMute(v);
                break;
        }
    }
    return result;
}

}  // namespace tas
