#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "usblib/dfu/CDfuDeviceClass.h"
#include "usblib/hid/CHidDeviceClass.h"
#include "usblib/mix/CAudioDeviceClass.h"
#include "usblib/mix/CEndpointVolume.h"
#include "usblib/system/Event.h"
#include "usblib/tas/CTas1020Device.h"
#include "usblib/usb/CUsbTree.h"

namespace tas {

// Codes of the value callback, also the channels of the volume calls.
inline constexpr std::uint32_t kChannelVolume0 = 0;
inline constexpr std::uint32_t kChannelVolume1 = 1;
inline constexpr std::uint32_t kChannelVolume2 = 2;
inline constexpr std::uint32_t kChannelSpeakerLevel = 3;
inline constexpr std::uint32_t kChannelMicLevel = 4;
inline constexpr std::uint32_t kChannelSpeakerMute = 5;
inline constexpr std::uint32_t kChannelMicMute = 6;
inline constexpr std::uint32_t kValueMix = 7;
inline constexpr std::uint32_t kValueLec = 8;

// What ClassifyDevice answers.
enum Mode : int {
    kModeUnknown = 0,
    kModeRunTime = 1,
    kModeGeneric = 2,
    kModeRam = 3,
    kModeEeprom = 4,
    kModeNoStrings = 5
};

// The client's four callbacks. Texts are the library's; a callback copies what it
// keeps. They are called on the library's threads and must not block for long.
struct Callbacks {
    std::function<void(std::uint32_t code, const std::u16string& text)> status;
    std::function<void(const std::string& name, const std::u16string& description)> arrival;
    std::function<void(const std::string& name, const std::string& path)> removal;
    std::function<void(std::uint32_t code, std::uint32_t value)> value;
};

// The library's one central object: the DFU device class, the HID device class and
// the USB tree at once. It turns arrivals and removals of DFU and HID interfaces into
// the client's callbacks, keeps a controller per speakerphone, classifies devices by
// their strings, switches a device into download mode, polls the current device's
// volumes and type on a worker thread, and runs firmware updates.
class CTas1020DeviceClass final : public dfu::CDfuDeviceClass,
                                  public hid::CHidDeviceClass,
                                  public usb::CUsbTree {
  public:
    explicit CTas1020DeviceClass(sys::IUsbHost& host);
    ~CTas1020DeviceClass() override;

    // Each set callback replaces the stored one; callbacks are on from now. The
    // first call, or any with `force`, rebuilds the tree and lists both classes,
    // reporting every device on this thread.
    void Register(Callbacks callbacks, bool force);

    // The reports of all five device classes.
    void OnDeviceAdded(std::string& name, const std::string& path) override;
    void OnDeviceRemoved(const std::string& name, const std::string& path) override;
    void DeviceFoundOnPort(const std::string& location, bool arriving) override;

    int EnterProgrammingMode(const std::string& name) override;
    int ClassifyDevice(const std::string& name);
    static bool IsDfuDevicePath(const std::string& path);
    // The six comma-separated fields ended by ';', or empty without strings.
    std::u16string ArrivalDescription(const std::string& name, const std::string& path);

    int WaitForRemoval(const std::string& name);
    int WaitForArrival(const std::string& name);
    int WaitForLocation(const std::string& name);
    int PrepareDevice(const std::string& name);

    // The bodies of the audio exports; false for a device without a controller.
    bool GetLEC(const std::string& name, std::uint8_t& value);
    bool SetLEC(const std::string& name, std::uint8_t value);
    bool GetMIX(const std::string& name, std::uint8_t& value);
    bool SetMIX(const std::string& name, std::uint8_t value);
    bool GetType(const std::string& name, std::uint8_t& value);
    bool GetDspType(const std::string& name, std::uint8_t& value);
    bool SetDspType(const std::string& name, std::uint8_t value);
    bool GetFirmwareVersion(const std::string& name, std::uint32_t& version);
    bool GetVolume(const std::string& name, std::uint32_t channel, std::uint8_t& value);
    bool SetVolume(const std::string& name, std::uint32_t channel, std::uint8_t& value);

    // The whole update of one device with a DFU file or a package, and the same
    // with the built-in generic image. Both end with the result status.
    bool Update(const std::string& name, const std::string& file, std::uint32_t progressWindow);
    bool Recover(const std::string& name, std::uint32_t progressWindow);

    bool Registered() const { return registered_; }
    std::string CurrentName() const;
    bool Polling() const { return polling_; }

    static constexpr auto kDeviceWait = std::chrono::milliseconds(180000);
    static constexpr auto kWorkerTimeout = std::chrono::milliseconds(1000);
    static constexpr auto kReplugPause = std::chrono::milliseconds(20000);
    static constexpr const char* kUpdateLockName = "{72DF4E6B-DC1B-4B4C-856D-8B6E3BB7E6C7}";
    // The status text while a phone running its firmware is switched to its download
    // mode (PrepareDevice).
    static constexpr const char* kSwitchingText = "Switching the phone to update mode...";

  private:
    struct Job;
    void status(std::uint32_t code, const std::string& text);
    void arrival(const std::string& name, const std::u16string& description);
    void removal(const std::string& name, const std::string& path);
    void value(std::uint32_t code, std::uint32_t value);
    // A device of `path` that could not be opened: its node and cause go to the status
    // and the log once, until the path opens again.
    void noteOpen(const pnp::CDevice& device);
    // Tells once why the speakerphone's endpoints at `name` could not be had.
    void noteEndpoints(const std::string& name, const mix::CEndpointVolume& endpoints);
    // Tells `failure` (the status and the log) unless it was the last told for `key`.
    void tellOnce(std::map<std::string, std::string>& told, const std::string& key,
                  const std::string& failure);
    // A failure told for `key` holds no more: the status gets an empty text.
    void forget(std::map<std::string, std::string>& told, const std::string& key);
    Callbacks callbacks();

    void rescan();
    std::shared_ptr<CTas1020Device> controller(const std::string& name);
    // The current speakerphone's endpoints, and those of the one named.
    std::shared_ptr<mix::CEndpointVolume> endpoint();
    std::shared_ptr<mix::CEndpointVolume> endpointOf(const std::string& name);
    // Opens the endpoints of the speakerphone known under `name` (its HID interface
    // at `hidPath`), in place of those it had.
    void openEndpoints(const std::string& name, const std::string& hidPath);
    // An audio interface arrived: a speakerphone's sound card, perhaps after its HID
    // interface, or one that has just become the user's to open.
    void OnAudioArrival(const std::string& path);
    bool isPolledDevice(const std::string& name);
    void reportSettings(CTas1020Device& controller);
    void runWorker();
    void pollEndpointVolumes();
    void pollDeviceType();
    void resetWaitEvents();
    // The device whose return to its location the waits look for.
    void awaitLocation(const std::string& name);
    // Until the HID or DFU class knows an interface of the device at `name`.
    void awaitInterfaces(const std::string& name);
    bool runUpdate(const std::string& name, const std::string& file, std::uint32_t progressWindow,
                   bool recovering);

    sys::IUsbHost& usbHost_;
    // Guards the maps of controllers, the current name, the flags' combined changes
    // and the callbacks; never held while calling out.
    mutable std::mutex mutex_;
    Callbacks callbacks_;
    std::atomic<bool> callbacksEnabled_{false};
    std::atomic<bool> registered_{false};
    std::map<std::string, std::shared_ptr<CTas1020Device>> controllers_;
    std::map<std::string, std::string> openFailures_;      // told, by path
    std::map<std::string, std::string> endpointFailures_;  // told, by device name
    std::string currentName_;
    std::string awaitedName_;
    std::atomic<bool> polling_{false};
    std::atomic<bool> stopping_{false};  // set first when the library ends
    std::atomic<bool> programming_{false};
    std::atomic<bool> recovery_{false};
    std::atomic<std::uint32_t> firmwareVersion_{0};
    std::atomic<int> mode_{kModeNoStrings};
    std::atomic<std::uint32_t> lastType_{255};
    std::uint32_t polled_[4] = {0, 0, 0, 0};  // speaker level, mic level, their mutes
    // Each speakerphone's endpoints, by name; the current one's are polled.
    std::map<std::string, std::shared_ptr<mix::CEndpointVolume>> endpoints_;

    sys::Event hidArrived_;
    sys::Event dfuArrived_;
    sys::Event removed_;
    sys::Event refound_;
    sys::Event workerWake_;
    sys::Event workerStop_;
    std::thread worker_;
    mix::CAudioDeviceClass audio_;
};

}  // namespace tas
