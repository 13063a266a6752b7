#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "server/core/locator/HunterSettings.h"
#include "server/core/threads/VTCriticalSection.h"
#include "server/core/threads/VTEvent.h"
#include "server/core/threads/VTThread.h"
#include "server/core/transport/VTCommCallback.h"

class CTANDULocator;
class CVTDatagram;
class CVTSocket;

// The network hunter: broadcasts the discovery probe and lists the units that answer,
// and probes single addresses (the hunt list, asked for by clients or found before)
// over TCP. Units that stop answering are removed. The hunt list is kept in the
// settings store between runs.
//
// The seen table and the hunt list are guarded by the hunter's list lock; callers
// from other threads give up at once when it is taken rather than wait. The hunter
// never calls the locator while it holds that lock.
class CTANDULocatorUDP : public CVTThread, public CVTCommCallback {
  public:
    static constexpr std::size_t kSeenEntries = 128;
    static constexpr std::size_t kHuntEntries = 64;
    static constexpr std::size_t kMaxHuntName = 63;
    static constexpr int kHuntAttempts = 2;
    static constexpr std::size_t kAnswerSize = 131;
    static constexpr std::size_t kLabelField = 17;
    static constexpr char kProbe[] = "TANDU?\r\n";
    static constexpr char kHuntKey[] = "IPHunt";

    struct HuntEntry {
        std::string name;  // empty: a free entry
        std::uint32_t address = 0;
        int attempts = 0;
        bool report = false;
    };
    struct SeenEntry {
        bool seen = false;
        std::uint32_t address = 0;  // 0: a free entry
    };
    // The fields of a discovery answer that the hunter uses.
    struct UnitAnswer {
        int deviceType = 0;
        std::string label;
        std::uint32_t serialNumber = 0;
        std::uint32_t address = 0;  // network order
        std::uint8_t unitFlags = 0;
    };

    CTANDULocatorUDP(CTANDULocator& locator, NetworkHunterSettings settings,
                     std::function<bool(int)> acceptsDeviceType);
    ~CTANDULocatorUDP() override;

    // Opens the discovery port, loads the hunt list and, with `runThread`, starts the
    // scan thread one step below normal priority. False when the port cannot be bound:
    // the log says so once, and each cycle (ScanOnce) tries again, hunting only once
    // the port is had.
    bool Start(bool runThread = true);
    // Stops the thread, closes the discovery port and writes the hunt list.
    void Stop();
    bool IsOpen() const;
    std::uint16_t GetDiscoveryPort() const { return settings_.discoveryPort; }

    // One cycle as the thread runs it: the port opened when it is not, then from the
    // second cycle on the port was had the hunt pass, then the broadcast pass.
    void ScanOnce();
    void BroadcastPass();
    void HuntPass();

    bool AddHuntAddress(const std::string& name, bool report);
    bool UpdateHuntAddress(const std::string& name, std::uint32_t address);
    void ForgetAddress(std::uint32_t address);
    void RemoveHuntName(const std::string& name);
    std::string GetHuntName(std::uint32_t address);
    // Copies for tests and for saving.
    std::vector<HuntEntry> GetHuntList();
    std::vector<SeenEntry> GetSeenTable();

    // The last 131 bytes of a block longer than 130, when its type is accepted and its
    // address is not 0.
    static std::optional<UnitAnswer> ReadAnswer(const std::uint8_t* data, std::size_t length,
                                                const std::function<bool(int)>& accepts);

    int OnData(CVTComm* comm, const std::uint8_t* data, int length) override;
    int OnReceive(CVTComm* comm, const std::uint8_t* data, int length) override;
    void OnError(CVTComm*, int) override {}
    void OnStatus(CVTComm*, int, int) override {}

  protected:
    void Run() override;

  private:
    // Takes the answer from one block; false when the block is not (yet) an answer.
    bool HandleAnswer(CVTComm* comm, const std::uint8_t* data, std::size_t length);
    // A TCP connection to `peer` made before `deadline` (on the clock); -1 when none.
    int ConnectBefore(const sockaddr_in& peer, platform::Clock::TimePoint deadline);
    // Probes one hunt-list entry at `address` over TCP; true when it answered.
    bool ProbeTarget(const HuntEntry& entry, std::uint32_t address);
    // Removes the records of addresses not seen since their flags were cleared; answers
    // how many addresses were not seen.
    std::size_t RemoveUnseen();
    bool Pause(std::chrono::milliseconds duration);
    bool Stopping() const;
    void LoadHuntList();
    void SaveHuntList();
    std::string ConnectionString(std::uint32_t address) const;

    CTANDULocator& locator_;
    const NetworkHunterSettings settings_;
    const std::function<bool(int)> accepts_;
    const NetworkHunterSettings::Resolver resolve_;

    CVTCriticalSection listLock_;
    std::array<SeenEntry, kSeenEntries> seen_{};
    std::array<HuntEntry, kHuntEntries> hunt_{};

    // Opens the discovery port unless it is open, under transportMutex_; loads the
    // hunt list when it opens.
    bool OpenPortLocked();

    std::mutex transportMutex_;  // Start and Stop one at a time
    std::unique_ptr<CVTDatagram> datagram_;
    bool portRefusalLogged_ = false;  // under transportMutex_
    std::atomic<bool> open_{false};
    int cycles_ = 0;

    std::atomic<bool> probing_{false};
    std::atomic<std::uint32_t> probeTarget_{0};
    std::atomic<bool> probeAnswered_{false};
    std::atomic<bool> reportFound_{false};
    std::atomic<CVTComm*> probeSocket_{nullptr};
    CVTEvent probeDone_;

    // Answers of accepted units heard since the broadcast pass began, and whether a
    // pass that heard none where it had units was logged.
    std::atomic<int> answersHeard_{0};
    bool silenceLogged_ = false;  // the hunter thread's alone

    std::mutex pauseMutex_;
    std::condition_variable pauseWake_;
    std::atomic<bool> stopping_{false};
};
