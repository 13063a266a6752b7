// The firmware update and recovery of the central device class: the whole,
// blocking run on the caller's thread.
#include <filesystem>
#include <fstream>

#include "platform/clock/Clock.h"
#include "platform/instance/InstanceLock.h"
#include "usblib/dfu/CCabinetPackage.h"
#include "usblib/dfu/CDfuDevice.h"
#include "usblib/dfu/CDfuFile.h"
#include "usblib/dfu/FileRole.h"
#include "usblib/dfu/PrivateFolder.h"
#include "usblib/pnp/DevicePath.h"
#include "usblib/system/WindowSystem.h"
#include "usblib/tas/CTas1020DeviceClass.h"
#include "usblib/tas/GenericImage.h"

namespace tas {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kResetPause = 5000ms;
constexpr auto kFinalPause = 10000ms;
constexpr auto kCheckPause = 1000ms;
constexpr int kVersionChecks = 10;

std::uint16_t fileVersion(const std::string& path) {
    std::uint16_t version = 0;
    if (!dfu::CDfuFile(path).GetVersion(version)) return 0;
    return version;
}

std::uint64_t fileSize(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::uint32_t>(size);  // the low 32 bits, as counted
}

}  // namespace

bool CTas1020DeviceClass::Update(const std::string& name, const std::string& file,
                                 std::uint32_t progressWindow) {
    const bool result = runUpdate(name, file, progressWindow, false);
    status(dfu::kStatusResult, result ? "0x00000001" : "0x00000000");
    return result;
}

bool CTas1020DeviceClass::runUpdate(const std::string& name, const std::string& file,
                                    std::uint32_t progressWindow, bool recovering) {
    usb::UsbNodeRecord node;
    if (name.empty() || file.empty() || !FindByLocation(name, node)) return false;

    // One update at a time, across processes too.
    std::optional<platform::InstanceLock> lock;
    try {
        lock.emplace(kUpdateLockName);
    } catch (const std::exception&) {
        return false;
    }
    const platform::InstanceLock::Result taken = lock->tryAcquire();
    if (taken == platform::InstanceLock::Result::kFailed) return false;
    if (taken == platform::InstanceLock::Result::kHeldElsewhere) {
        sys::WindowSystem::showMessageBox(u"Another instance of the application is running",
                                          u"Warning", sys::kMessageBoxWarning);
        return false;
    }

    // Only the run that holds the lock sets the run's flags: a run refused meanwhile
    // must not change them under the one going on.
    recovery_ = recovering;
    struct RecoveryEnds {
        std::atomic<bool>& flag;
        ~RecoveryEnds() { flag = false; }
    } recoveryEnds{recovery_};
    polling_ = false;
    {
        std::lock_guard guard(mutex_);
        currentName_ = name;
    }
    awaitLocation(name);

    // The files: a package's members, extracted into a folder of our own, or the file.
    std::vector<std::string> files;
    std::optional<dfu::PrivateFolder> privateFolder;
    std::optional<dfu::CCabinetPackage> package;
    std::uint16_t setId = 0;
    if (dfu::CCabinetPackage probe(file, false); probe.GetVersion(setId)) {
        privateFolder.emplace();
        package.emplace(file, true);
        if (privateFolder->Path().empty() || !package->Extract(privateFolder->Path(), files))
            files.clear();
    } else {
        files.push_back(file);
    }
    std::uint64_t total = 0;
    for (const std::string& path : files) total += fileSize(path);

    dfu::CDfuJob job;
    job.node = node;
    job.status = [this](std::uint32_t code, const std::string& text) { status(code, text); };
    job.progressWindow = progressWindow;
    if (progressWindow != 0)
        sys::WindowSystem::sendMessage(progressWindow, sys::kProgressSetRange, 0, 0x00640000);
    status(dfu::kStatusText, "Firmware upgrade started...");

    auto waitForRestart = [&](std::chrono::milliseconds pause) {
        status(dfu::kStatusText, "Waiting for device to become ready...");
        platform::Clock::current().sleepFor(pause);
        WaitForRemoval(name);
        WaitForArrival(name);
        WaitForLocation(name);
    };

    bool result = false;
    bool force = false;
    std::optional<std::uint16_t> expectedMain, expectedDsp;
    std::uint16_t rangeStart = 0;
    for (const std::string& path : files) {
        if (job.resetAfter) waitForRestart(kResetPause);
        FindByLocation(name, job.node);
        const int mode = PrepareDevice(name);
        FindByLocation(name, job.node);
        const std::uint16_t rangeEnd = static_cast<std::uint16_t>(
            rangeStart + (total == 0 ? 0 : fileSize(path) * 100 / total));
        job.filePath = path;
        job.rangeStart = rangeStart;
        job.rangeEnd = rangeEnd;
        job.resetAfter = false;
        const std::uint16_t version = fileVersion(path);
        switch (dfu::FileRoleOf(path)) {
            case dfu::FileRole::Generic:
                // A device already running this generic firmware needs it not again.
                if (job.node.bcdDevice() == version && mode == kModeGeneric) {
                    rangeStart = rangeEnd;
                    result = true;
                    continue;
                }
                force = true;
                job.resetAfter = true;
                break;
            case dfu::FileRole::Dsp:
                expectedDsp = version;
                job.resetAfter = true;
                break;
            case dfu::FileRole::Box:
            case dfu::FileRole::Nimbra:
                expectedMain = version;
                job.resetAfter = true;
                break;
            case dfu::FileRole::Plain:
                expectedMain = version;
                break;
        }
        programming_ = true;
        // The restart this download ends with is waited for from here: what earlier
        // steps left signalled must not stand for it.
        if (job.resetAfter) resetWaitEvents();
        result = dfu::CDfuDeviceClass::Program(usbHost_, job, true, force);
        if (result) {
            rangeStart = rangeEnd;
            status(dfu::kStatusText, "Programming step completed");
        } else {
            status(dfu::kStatusText, "Programming failed");
        }
        force = false;
        programming_ = false;
        if (!result) break;
    }

    if (result && progressWindow != 0)
        sys::WindowSystem::sendMessage(progressWindow, sys::kProgressSetPos, 100, 0);
    if (result) {
        const bool restarted = !recovery_ && job.resetAfter;
        if (restarted) waitForRestart(kFinalPause);
        FindByLocation(name, job.node);
        int mode = ClassifyDevice(name);
        // A phone that was reset must be back at its place: in download or generic
        // mode as it was, or running firmware whose versions are then checked. One
        // that is not there, or shows no strings we know, is no phone updated.
        const auto inDownloadMode = [](int m) {
            return m == kModeGeneric || m == kModeRam || m == kModeEeprom;
        };
        if (mode == kModeRunTime || (restarted && !inDownloadMode(mode))) {
            // Only the versions this update's files set are checked; each retry
            // looks at the device afresh.
            for (int attempt = 0; attempt < kVersionChecks; ++attempt) {
                if (mode == kModeRunTime) {
                    const bool mainMatches = !expectedMain || *expectedMain == job.node.bcdDevice();
                    const bool dspMatches = !expectedDsp || *expectedDsp == firmwareVersion_;
                    result = mainMatches && dspMatches;
                } else {
                    result = restarted && inDownloadMode(mode);
                }
                if (result) break;
                platform::Clock::current().sleepFor(kCheckPause);
                firmwareVersion_ = 0;
                rescan();
                registered_ = true;
                std::uint32_t firmware = 0;
                if (GetFirmwareVersion(name, firmware)) firmwareVersion_ = firmware;
                FindByLocation(name, job.node);
                mode = ClassifyDevice(name);
            }
        }
    }

    package.reset();  // takes the extracted files with it
    privateFolder.reset();
    return result;
}

bool CTas1020DeviceClass::Recover(const std::string& name, std::uint32_t progressWindow) {
    if (name.empty()) return false;
    // Written where nobody else can put anything in its way; the folder goes with
    // the file.
    const dfu::PrivateFolder folder;
    if (folder.Path().empty()) return false;
    const std::string path = folder.Path() + "Generic.dfu";
    {
        const std::span<const std::uint8_t> image = GenericImage();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        if (!out) return false;
    }
    const bool result = runUpdate(name, path, progressWindow, true);
    status(dfu::kStatusResult, result ? "0x00000001" : "0x00000000");
    return result;
}

}  // namespace tas
