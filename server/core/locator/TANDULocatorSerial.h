#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "server/core/locator/HunterSettings.h"
#include "server/core/threads/VTThread.h"
#include "server/core/transport/VTCommCallback.h"
#include "server/core/transport/VTRingBuffer.h"

class CTANDULocator;
class CVTSerial;

// The serial hunter: probes each COM port at each speed with the text queries UID,
// FLOW and LABEL, lists the units that answer and removes the records of ports where
// none does. Scans every cycleWait after the last scan ended, or at once when woken.
class CTANDULocatorSerial : public CVTThread, public CVTCommCallback {
  public:
    static constexpr std::size_t kRingSize = 4096;
    static constexpr std::size_t kMaxAnswer = 127;

    CTANDULocatorSerial(CTANDULocator& locator, SerialHunterSettings settings,
                        std::function<bool(int)> acceptsDeviceType);
    ~CTANDULocatorSerial() override;

    // Runs the scan thread one step below normal priority.
    bool Start();
    bool Stop();

    // One scan over every port, on the calling thread.
    void ScanOnce();
    // Probes one port; true when a unit was listed.
    bool ProbePort(int port);

    int OnData(CVTComm* comm, const std::uint8_t* data, int length) override;
    int OnReceive(CVTComm* comm, const std::uint8_t* data, int length) override;
    void OnError(CVTComm*, int) override {}
    void OnStatus(CVTComm*, int, int) override {}

    // What one query got back.
    struct Answer {
        int deviceType = 0;
        std::string text;
    };

  protected:
    void Run() override;

  private:
    enum class PortState { kFree, kMissing, kBusy };

    PortState TestPort(int port) const;
    std::optional<Answer> Query(CVTSerial& serial, const char* command,
                                std::chrono::milliseconds timeout);
    // Waits on the clock; false when a stop was asked for.
    bool Pause(std::chrono::milliseconds duration);
    bool Stopping() const;

    CTANDULocator& locator_;
    const SerialHunterSettings settings_;
    const std::function<bool(int)> accepts_;

    // Written by the port's reader thread, read and emptied by the scanning thread.
    std::mutex ringMutex_;
    std::condition_variable ringChanged_;
    CVTRingBuffer ring_;
    std::atomic<bool> stopping_{false};
};
