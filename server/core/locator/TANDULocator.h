#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "server/core/locator/HunterSettings.h"
#include "server/core/locator/TANDUConnection.h"

class CTANDULocatorSerial;
class CTANDULocatorUDP;
class CTANDULocatorUSB;
namespace PnpDevice {
class IDeviceBackend;
}

// Bits of the enabled busses.
inline constexpr std::uint16_t kLocatorBusSerial = 1;
inline constexpr std::uint16_t kLocatorBusUsb = 2;
inline constexpr std::uint16_t kLocatorBusEthernet = 4;

// The server-wide list of known connections to units, newest first. It marks the
// connections unit objects use, remembers the names of USB units across runs and
// announces every change of the list to the locator service objects.
//
// Every step on the list takes the list lock, which is re-entrant for its holder.
// Lookups hand out copies of records, never pointers into the list; announcements
// and other hooks are called outside the lock.
class CTANDULocator {
  public:
    static constexpr std::uint32_t kLockWaitMs = 5000;
    static constexpr std::size_t kMaxCachedNames = 20;
    static constexpr long kAdviseError = static_cast<long>(0x80040001);  // OLE_E_ADVF
    static constexpr char kNameCacheKey[] = "USBNameCache";

    // Posts the "connections changed" notice to the server's main thread.
    using Announcer = std::function<void()>;
    // Raises AsyncFoundNetworkUnit(address, object type) to the locator's clients.
    using FoundNetworkUnitHandler = std::function<void(const std::string&, int)>;

    struct CachedName {
        std::string connectionString;
        std::string label;
        std::string uid;
    };

    CTANDULocator();
    virtual ~CTANDULocator();
    CTANDULocator(const CTANDULocator&) = delete;
    CTANDULocator& operator=(const CTANDULocator&) = delete;

    // The process-wide locator the connection engines report to (none until installed).
    static CTANDULocator* Current();
    static void Install(CTANDULocator* locator);

    void SetAnnouncer(Announcer announcer);
    void SetFoundNetworkUnitHandler(FoundNetworkUnitHandler handler);

    // How the hunters look for units: from the environment at construction (the
    // production values when it says nothing). Hunters take them when they are made,
    // at the first Start.
    void SetHunterSettings(HunterSettings settings);
    // New settings for a locator that may be hunting already (the process's own were
    // changed, a run file came or went): a serial or network hunter whose settings
    // changed stops and a new one takes its place; when the network hunt moved, the
    // network units it listed that no unit object uses leave the list, as the new
    // hunter finds what it reaches. The USB hunter and the hunters' test settings
    // (threads, accepted types) stay as they are.
    void ReplaceHunterSettings(HunterSettings settings);
    // The hunters once made (none before the first Start or when switched off).
    CTANDULocatorSerial* GetSerialHunter() const { return serialHunter_.load(); }
    CTANDULocatorUDP* GetNetworkHunter() const { return networkHunter_.load(); }
    // The USB hunter watches from the first Start until the locator goes; Stop leaves it.
    CTANDULocatorUSB* GetUsbHunter() const { return usbHunter_.load(); }

    // Hunters.
    bool Start();
    void Stop();
    void SetActive(bool on);
    bool IsActive() const { return active_.load(); }
    void Refresh();
    std::uint16_t GetBusses() const { return busses_.load(); }
    // Values 0 to 7 only; others are ignored.
    void SetBusses(int busses);
    // Refuses a blank address, and any address while the network hunt cannot take it.
    long FindNetworkUnit(const std::string& address);
    // Why FindNetworkUnit refused `address`, in words for the user: a blank address as
    // such, any other for the state of the network hunt (NetworkHuntRefusal).
    std::string NetworkFindRefusal(const std::string& address) const;
    // Why FindNetworkUnit refuses an address now, in words for the user.
    virtual std::string NetworkHuntRefusal() const;
    long FoundNetworkUnit(const std::string& address, int objectType);

    // Holding the list for a consistent copy: nested on the holding thread, waiting at
    // most kLockWaitMs (on the clock) for another holder.
    bool Lock();
    bool Unlock();
    // Copies of the listed records while the calling thread holds the list through
    // Lock; empty otherwise.
    std::vector<CTANDUConnection> GetLockedList();
    bool IsLocked() const { return lockCount_.load() > 0; }
    // A copy of the list, taking the lock for the step.
    std::vector<CTANDUConnection> GetConnections();
    std::size_t GetCount() const { return count_.load(); }

    // Returns whether the connection was new.
    bool AddConnection(std::string_view connectionString, std::uint32_t connectionType,
                       std::uint32_t port, std::uint32_t deviceType, std::string_view label,
                       std::string_view uid, std::string_view name, std::uint8_t unitFlags);
    void MarkInUse(std::string_view address);
    void ReleaseInUse(std::string_view address);
    void SetConnectionString(std::string_view address, std::string_view connectionString);
    void SetLabelAndUID(std::string_view address, std::string_view label, std::string_view uid);
    void SetConnectionLabel(std::string_view address, std::string_view label);
    void UpdateNetworkUnit(std::string_view label, std::uint32_t address);

    // A record in use is never removed. Removing a record itself (by record or by
    // address) also takes a TCP record's address off the network hunter's hunt list.
    // A USB record in use that RemoveConnection is asked to remove (its device went)
    // leaves at the release of its use, unless the device is added again before.
    bool RemoveConnection(const CTANDUConnection& connection);
    bool RemoveConnectionByAddress(std::string_view address);
    bool RemoveIPConnection(std::uint32_t address);
    bool RemoveSerialConnection(std::uint32_t port, bool announce);
    bool RemoveUSBConnection(std::uint32_t port);

    void Announce();
    // The module's one-second timer, on the main thread.
    void OnTimer();

    // Names of USB units by connection string.
    void SetCachedName(std::string_view connectionString, std::string_view label,
                       std::string_view uid);
    // The label and UID cached for a connection string, or two empty texts.
    std::pair<std::string, std::string> GetCachedName(std::string_view connectionString);
    std::vector<CachedName> GetCachedNames();
    // Writes the cache to the settings store (also done by the destructor).
    void SaveNameCache();

  protected:
    // The locator's own hunters, made by the first start. A derived locator (tests) may
    // put others in their place.
    virtual void StartHunters();
    virtual void StopHunters();
    virtual void WakeHunters();
    // Hands an address to the network hunter's hunt list; false when there is no
    // running hunter or its list is busy or full.
    virtual bool HuntNetworkAddress(const std::string& address, bool report);
    virtual void ForgetNetworkAddress(std::uint32_t address);
    virtual void HuntNetworkUnit(const std::string& label, std::uint32_t address);

  private:
    class ListGuard;
    using Records = std::list<CTANDUConnection>;

    void EnterList();
    bool EnterListFor(std::uint32_t ms);
    void LeaveList();
    bool HoldsListThroughLock() const;

    bool BusEnabled(std::uint32_t connectionType) const;
    // Under the list lock. `forgetHunted`: a TCP record's address also leaves the
    // network hunter's hunt list.
    bool RemoveFirst(const std::function<bool(const CTANDUConnection&)>& match, bool forgetHunted);
    // RemoveFirst under the list lock, then the announcement outside it.
    bool RemoveAndAnnounce(const std::function<bool(const CTANDUConnection&)>& match, bool announce,
                           bool forgetHunted = false);
    void ApplyCachedName(CTANDUConnection& record);
    void LoadNameCache();

    Records list_;
    std::mutex listMutex_;
    std::condition_variable listFree_;
    std::thread::id listOwner_;
    int listDepth_ = 0;

    std::mutex activeMutex_;  // Start, Stop and SetActive one at a time
    std::atomic<bool> active_{false};
    std::atomic<int> lockCount_{0};
    std::atomic<std::thread::id> lockHolder_{};
    std::atomic<std::size_t> count_{0};
    std::atomic<std::size_t> announced_{0};
    // A change was held back while the list was locked or the locator inactive.
    std::atomic<bool> announcePending_{false};
    std::atomic<std::uint32_t> lockTime_{0};
    std::atomic<std::uint16_t> busses_{kLocatorBusSerial | kLocatorBusUsb | kLocatorBusEthernet};

    std::mutex cacheMutex_;  // taken inside the list lock, never around it
    std::vector<CachedName> cache_;

    // Made and started under activeMutex_; read from any thread.
    HunterSettings hunterSettings_;
    std::unique_ptr<CTANDULocatorSerial> ownedSerialHunter_;
    std::unique_ptr<CTANDULocatorUDP> ownedNetworkHunter_;
    std::atomic<CTANDULocatorSerial*> serialHunter_{nullptr};
    std::atomic<CTANDULocatorUDP*> networkHunter_{nullptr};
    std::unique_ptr<PnpDevice::IDeviceBackend> usbBackend_;
    std::unique_ptr<CTANDULocatorUSB> ownedUsbHunter_;
    // Hunters replaced by new settings, stopped: kept until the locator goes, as other
    // threads may still hold a pointer they loaded before the change.
    std::vector<std::unique_ptr<CTANDULocatorSerial>> retiredSerialHunters_;
    std::vector<std::unique_ptr<CTANDULocatorUDP>> retiredNetworkHunters_;
    std::atomic<CTANDULocatorUSB*> usbHunter_{nullptr};

    std::mutex hookMutex_;
    Announcer announcer_;
    FoundNetworkUnitHandler foundHandler_;
};
