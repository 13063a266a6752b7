/*
 * Keeps the list of reachable units, which hunters for serial, network and USB fill and unit
 * objects mark as used. Finds enter through AddConnection, which updates a listed record or adds
 * one; removals pass through RemoveFirst, which spares records in use. Changes are made under a
 * re-entrant list lock and announced after it is released; while the locator is inactive or a
 * caller holds Lock(), the announcement waits for OnTimer. The hunters' lifetime is guarded by
 * activeMutex_, the callbacks by hookMutex_ and the cache of USB names by cacheMutex_, which is
 * taken after the list lock when both are needed. The name cache is loaded at construction and
 * written back at destruction.
 */
#include "server/core/locator/TANDULocator.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/clock/Clock.h"
#include "server/core/locator/TANDULocatorSerial.h"
#include "server/core/locator/TANDULocatorUDP.h"
#include "server/core/locator/TANDULocatorUSB.h"
#include "server/core/pnp/DeviceRoot.h"
#include "server/core/service/RegistryHelpers.h"
#include "server/core/text/TextConvert.h"

namespace {

// An empty text counts as blank as well, since the search then finds no other character either.
bool isBlankAddress(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

constexpr std::size_t kCachedConnectionChars = 127;
constexpr std::size_t kCachedLabelChars = 31;
constexpr std::size_t kCachedUidChars = 31;
// The list holds one reference of its own on each listed record; every unit object
// that opened the connection holds one more.
constexpr std::uint32_t kListReference = 1;

std::atomic<CTANDULocator*>& installedLocator() {
    static std::atomic<CTANDULocator*> locator{nullptr};
    return locator;
}

std::string cacheValueName(std::size_t index) {
    return "Key" + std::to_string(index);
}

// A find of another unit (another UID or model) at a listed address, as when a unit is
// swapped: the listing takes the identity of the unit that is there now. A find that
// brings no UID (USB) drops the UID of the unit that left; the new one reports its own
// when it is opened. True when the listing changed.
bool TakeIdentity(CTANDUConnection& listed, const CTANDUConnection& found) {
    // An empty UID or a device type of 0 in the find means that it was not reported, so by itself
    // it is no sign of another unit.
    const bool otherUid = !found.GetUID().empty() && found.GetUID() != listed.GetUID();
    const bool otherModel =
        found.GetDeviceType() != 0 && found.GetDeviceType() != listed.GetDeviceType();
    if (!otherUid && !otherModel) return false;
    listed.SetUID(found.GetUID());
    if (found.GetDeviceType() != 0) listed.SetDeviceType(found.GetDeviceType());
    listed.SetUnitFlags(found.GetUnitFlags());
    return true;
}

}  // namespace

// Holds the list lock for one step.
class CTANDULocator::ListGuard {
  public:
    // The list lock is re-entrant, so a guard may be taken by a thread that already holds the list
    // through Lock() or an outer guard.
    explicit ListGuard(CTANDULocator& locator) : locator_(locator) { locator_.EnterList(); }
    ~ListGuard() { locator_.LeaveList(); }
    ListGuard(const ListGuard&) = delete;
    ListGuard& operator=(const ListGuard&) = delete;

  private:
    CTANDULocator& locator_;
};

CTANDULocator::CTANDULocator() : hunterSettings_(HunterSettings::FromEnvironment()) {
    LoadNameCache();
}

CTANDULocator::~CTANDULocator() {
    // Another locator may have been installed since; that one must stay reachable.
    if (Current() == this) Install(nullptr);
    {
        // The hunters call into the list: they end before it does.
        std::lock_guard lock(activeMutex_);
        StopHunters();
        // The raw pointers are cleared before the hunters they point to are destroyed, because
        // WakeHunters and the network calls read them without activeMutex_.
        serialHunter_ = nullptr;
        networkHunter_ = nullptr;
        usbHunter_ = nullptr;
        ownedSerialHunter_.reset();
        ownedNetworkHunter_.reset();
        ownedUsbHunter_.reset();
        // The USB hunter was built on a reference to this backend, so the backend goes after it.
        usbBackend_.reset();
        retiredSerialHunters_.clear();
        retiredNetworkHunters_.clear();
    }
    // Written once the hunters are gone, so that names they cached until the end are included, and
    // before the cache is cleared.
    SaveNameCache();
    {
        // Apart from the list lock: the list is always taken before the cache.
        std::lock_guard cacheLock(cacheMutex_);
        cache_.clear();
    }
    ListGuard guard(*this);
    for (auto& record : list_) record.DecrementUsage();
    list_.clear();
}

CTANDULocator* CTANDULocator::Current() {
    // Pairs with the release store in Install: a thread that sees the pointer also sees the
    // locator as it was built before it was installed.
    return installedLocator().load(std::memory_order_acquire);
}

void CTANDULocator::Install(CTANDULocator* locator) {
    installedLocator().store(locator, std::memory_order_release);
}

void CTANDULocator::SetAnnouncer(Announcer announcer) {
    std::lock_guard lock(hookMutex_);
    announcer_ = std::move(announcer);
}

void CTANDULocator::SetFoundNetworkUnitHandler(FoundNetworkUnitHandler handler) {
    std::lock_guard lock(hookMutex_);
    foundHandler_ = std::move(handler);
}

// ---- list lock -------------------------------------------------------------------

void CTANDULocator::EnterList() {
    // listMutex_ is held just for the bookkeeping. The list itself is owned through listOwner_ and
    // listDepth_, which lets one thread enter several times and hold the list across calls.
    std::unique_lock lock(listMutex_);
    const auto me = std::this_thread::get_id();
    if (listDepth_ > 0 && listOwner_ == me) {
        ++listDepth_;
        return;
    }
    listFree_.wait(lock, [this] { return listDepth_ == 0; });
    listOwner_ = me;
    listDepth_ = 1;
}

bool CTANDULocator::EnterListFor(std::uint32_t ms) {
    std::unique_lock lock(listMutex_);
    const auto me = std::this_thread::get_id();
    if (listDepth_ > 0 && listOwner_ == me) {
        ++listDepth_;
        return true;
    }
    // Waits on the current platform clock rather than directly on the condition variable. On a
    // timeout owner and depth are unchanged, so the caller must not call LeaveList.
    const bool free = platform::Clock::current().waitFor(
        lock, listFree_, std::chrono::milliseconds(ms), [this] { return listDepth_ == 0; });
    if (!free) return false;
    listOwner_ = me;
    listDepth_ = 1;
    return true;
}

void CTANDULocator::LeaveList() {
    std::lock_guard lock(listMutex_);
    // Only the outermost leave frees the list: at depth 2 the first call leaves 1 and keeps the
    // owner, the second reaches 0 and wakes the waiting threads. A call at depth 0 does nothing.
    if (listDepth_ > 0 && --listDepth_ == 0) {
        listOwner_ = std::thread::id{};
        listFree_.notify_all();
    }
}

// Tells a hold taken by Lock() from one taken by a ListGuard: the guard does not touch lockCount_,
// so inside a mere guard this is false.
bool CTANDULocator::HoldsListThroughLock() const {
    return lockCount_.load() > 0 && lockHolder_.load() == std::this_thread::get_id();
}

// Nested calls raise lockCount_ alone; the list is entered once. Two calls give lockCount_ 2 at
// list depth 1, and the second Unlock leaves the list. False means that the list stayed busy for
// kLockWaitMs and nothing is held.
bool CTANDULocator::Lock() {
    if (HoldsListThroughLock()) {
        ++lockCount_;
        return true;
    }
    if (!EnterListFor(kLockWaitMs)) return false;
    lockHolder_.store(std::this_thread::get_id());
    lockCount_.store(1);
    lockTime_.store(platform::Clock::current().tickCount());
    return true;
}

bool CTANDULocator::Unlock() {
    // A thread that does not hold the lock gets true as well, and another thread's hold is left
    // alone.
    if (!HoldsListThroughLock()) return true;
    if (--lockCount_ == 0) {
        lockTime_.store(0);
        // Cleared before LeaveList: another thread may enter at once and store its own holder,
        // which a later clear would wipe out.
        lockHolder_.store(std::thread::id{});
        LeaveList();
    }
    return true;
}

std::vector<CTANDUConnection> CTANDULocator::GetLockedList() {
    // Without Lock() the answer is empty, which looks the same as an empty list. The records are
    // copies, so their usage count is 0, whatever the listed ones hold.
    if (!HoldsListThroughLock()) return {};
    return {list_.begin(), list_.end()};
}

std::vector<CTANDUConnection> CTANDULocator::GetConnections() {
    // Needs no Lock() from the caller, but waits without a time limit while another thread holds
    // the list.
    ListGuard guard(*this);
    return {list_.begin(), list_.end()};
}

// ---- hunters ---------------------------------------------------------------------

bool CTANDULocator::Start() {
    std::lock_guard lock(activeMutex_);
    StartHunters();
    // Set after the hunters have started, so a change they report meanwhile is kept pending and
    // announced by the next OnTimer.
    active_.store(true);
    return true;
}

void CTANDULocator::Stop() {
    std::lock_guard lock(activeMutex_);
    // The serial and network hunters end here; an existing USB hunter stays and can still change
    // the list. Such changes are announced once the locator is active again.
    StopHunters();
    active_.store(false);
}

void CTANDULocator::SetActive(bool on) {
    // Check and change in one step, so two callers cannot both start the hunters.
    std::lock_guard lock(activeMutex_);
    if (on == active_.load()) return;
    if (on) {
        StartHunters();
    } else {
        StopHunters();
    }
    active_.store(on);
}

void CTANDULocator::Refresh() {
    WakeHunters();
}

void CTANDULocator::SetHunterSettings(HunterSettings settings) {
    std::lock_guard lock(activeMutex_);
    // Only stored: StartHunters hands settings to a hunter when it creates it, so existing hunters
    // keep theirs. ReplaceHunterSettings is the call that exchanges running ones.
    hunterSettings_ = std::move(settings);
}

void CTANDULocator::ReplaceHunterSettings(HunterSettings settings) {
    bool networkMoved = false;
    {
        std::lock_guard lock(activeMutex_);
        const HunterSettings& old = hunterSettings_;
        // Just the fields compared here cause an exchange. New settings that differ in nothing but
        // a wait or the line speeds are dropped by the return below.
        const bool serialChanged = settings.serial.enabled != old.serial.enabled ||
                                   settings.serial.ports != old.serial.ports;
        networkMoved = settings.network.enabled != old.network.enabled ||
                       settings.network.discoveryPort != old.network.discoveryPort ||
                       settings.network.probeTargets != old.network.probeTargets ||
                       settings.network.unitPort != old.network.unitPort;
        if (!serialChanged && !networkMoved) return;
        // These parts always come from the old settings: a USB hunter is not rebuilt here, and
        // neither the device filter nor the choice of running without threads may change on the
        // way.
        settings.acceptsDeviceType = old.acceptsDeviceType;
        settings.runThreads = old.runThreads;
        settings.usb = old.usb;
        if (serialChanged && ownedSerialHunter_) {
            ownedSerialHunter_->Stop();
            serialHunter_ = nullptr;
            // Retired rather than destroyed: a thread in WakeHunters or a network call may have
            // loaded the raw pointer before it was cleared and still be using the object. The
            // destructor frees the retired ones.
            retiredSerialHunters_.push_back(std::move(ownedSerialHunter_));
        }
        if (networkMoved && ownedNetworkHunter_) {
            // Its stop frees the discovery port and keeps the hunt list for the next.
            ownedNetworkHunter_->Stop();
            networkHunter_ = nullptr;
            retiredNetworkHunters_.push_back(std::move(ownedNetworkHunter_));
        }
        hunterSettings_ = std::move(settings);
        // Builds the missing hunters from the new settings. While inactive this is left to the
        // next Start or SetActive.
        if (active_.load()) StartHunters();
    }
    if (!networkMoved) return;
    bool removed = false;
    {
        ListGuard guard(*this);
        const auto network = [](const CTANDUConnection& record) {
            return record.GetConnectionType() == kConnTcp;
        };
        while (RemoveFirst(network, false)) removed = true;
    }
    if (removed) Announce();
}

void CTANDULocator::StartHunters() {
    // The caller holds activeMutex_. Existing hunters are kept and started again where needed, so
    // calling this while they run creates no second set.
    const HunterSettings& settings = hunterSettings_;
    if (settings.serial.enabled) {
        if (!ownedSerialHunter_) {
            ownedSerialHunter_ = std::make_unique<CTANDULocatorSerial>(*this, settings.serial,
                                                                       settings.acceptsDeviceType);
            serialHunter_ = ownedSerialHunter_.get();
        }
        // With runThreads off the hunter exists but scans only when it is asked to.
        if (settings.runThreads && !ownedSerialHunter_->IsRunning()) ownedSerialHunter_->Start();
    }
    if (settings.network.enabled) {
        if (!ownedNetworkHunter_) {
            ownedNetworkHunter_ = std::make_unique<CTANDULocatorUDP>(*this, settings.network,
                                                                     settings.acceptsDeviceType);
            networkHunter_ = ownedNetworkHunter_.get();
        }
        // A hunter already hunting keeps its port and its list; one whose port another
        // program holds keeps asking for it at each cycle.
        if (!ownedNetworkHunter_->IsOpen() && !ownedNetworkHunter_->IsRunning()) {
            ownedNetworkHunter_->Start(settings.runThreads);
        }
    }
    // Created once and not touched by StopHunters, so a later start finds it in place and skips
    // this block.
    if (settings.usb.enabled && !ownedUsbHunter_) {
        PnpDevice::IDeviceBackend* backend = &PnpDevice::DefaultBackend();
        if (!settings.usb.deviceRoot.empty()) {
            // usbBackend_ owns the private device root because the hunter is given just a
            // reference to it. The default backend is not owned here.
            usbBackend_ = std::make_unique<PnpDevice::CDeviceRoot>(settings.usb.deviceRoot);
            backend = usbBackend_.get();
        }
        // Lists the units present now, then hears arrivals and removals.
        ownedUsbHunter_ = std::make_unique<CTANDULocatorUSB>(this, *backend, settings.usb,
                                                             settings.acceptsDeviceType);
        usbHunter_ = ownedUsbHunter_.get();
    }
}

void CTANDULocator::StopHunters() {
    // The objects survive a stop, so the raw pointers stay valid and StartHunters can start the
    // same hunters again.
    if (ownedSerialHunter_) ownedSerialHunter_->Stop();
    if (ownedNetworkHunter_) ownedNetworkHunter_->Stop();
}

void CTANDULocator::WakeHunters() {
    // The pointer is loaded once and tested as a local copy; a second load could give null if the
    // hunter is exchanged in between.
    if (auto* serial = serialHunter_.load()) serial->Wake();
    if (auto* network = networkHunter_.load()) network->Wake();
}

bool CTANDULocator::HuntNetworkAddress(const std::string& address, bool report) {
    auto* network = networkHunter_.load();
    // False covers three cases: no network hunter, a discovery port that is not open, and an
    // address the hunter does not take. NetworkHuntRefusal puts them into words.
    return network != nullptr && network->IsOpen() && network->AddHuntAddress(address, report);
}

void CTANDULocator::ForgetNetworkAddress(std::uint32_t address) {
    if (auto* network = networkHunter_.load()) network->ForgetAddress(address);
}

void CTANDULocator::HuntNetworkUnit(const std::string& label, std::uint32_t address) {
    if (auto* network = networkHunter_.load()) network->UpdateHuntAddress(label, address);
}

void CTANDULocator::SetBusses(int busses) {
    // A mask of three bits, so 0 to 7; other values leave the old mask. It is read when a record
    // is about to be added, so units already listed stay when their bus is switched off.
    if (busses < 0 || busses > 7) return;
    busses_.store(static_cast<std::uint16_t>(busses));
}

long CTANDULocator::FindNetworkUnit(const std::string& address) {
    // Nothing to search for: a blank name would only cost the hunt list an entry.
    if (isBlankAddress(address)) return kAdviseError;
    // 0 means that the search was accepted, not that the unit was found.
    return HuntNetworkAddress(address, true) ? 0 : kAdviseError;
}

std::string CTANDULocator::NetworkFindRefusal(const std::string& address) const {
    if (isBlankAddress(address)) {
        return "No address was given: enter the unit's IP address or host name to search for.";
    }
    return NetworkHuntRefusal();
}

// Asks for the state again, in the order in which a hunt fails: no active hunter, then a closed
// port. What remains is an address the hunter did not take.
std::string CTANDULocator::NetworkHuntRefusal() const {
    const auto* network = networkHunter_.load();
    if (network == nullptr || !active_.load()) {
        return "The network is not searched: this server's network hunter is off.";
    }
    if (!network->IsOpen()) {
        return "The network is not searched now: UDP port " +
               std::to_string(network->GetDiscoveryPort()) +
               ", on which the units answer, is held by another program.";
    }
    return "The address cannot be searched for now: the list of addresses to search for "
           "is busy or full. Try again later.";
}

long CTANDULocator::FoundNetworkUnit(const std::string& address, int objectType) {
    if (!active_.load()) return kAdviseError;
    FoundNetworkUnitHandler handler;
    {
        std::lock_guard lock(hookMutex_);
        // Copied under the lock and called without it, so a handler may itself set another handler
        // without blocking on hookMutex_.
        handler = foundHandler_;
    }
    if (handler) handler(address, objectType);
    return 0;
}

// ---- adding and changing ---------------------------------------------------------

bool CTANDULocator::BusEnabled(std::uint32_t connectionType) const {
    const std::uint16_t busses = busses_.load();
    switch (connectionType) {
        case kConnUsb:
            return (busses & kLocatorBusUsb) != 0;
        case kConnSerial:
            return (busses & kLocatorBusSerial) != 0;
        case kConnTcp:
            return (busses & kLocatorBusEthernet) != 0;
        default:
            // Connection types without a bus bit cannot be switched off.
            return true;
    }
}

bool CTANDULocator::AddConnection(std::string_view connectionString, std::uint32_t connectionType,
                                  std::uint32_t port, std::uint32_t deviceType,
                                  std::string_view label, std::string_view uid,
                                  std::string_view name, std::uint8_t unitFlags) {
    // Built before the list is locked, which also cuts the texts to their field lengths, so the
    // comparisons below see them as they would be stored.
    CTANDUConnection record(this, connectionString, connectionType, port, deviceType, label, uid,
                            name, unitFlags);
    bool announce = false;
    // True tells that the unit was not listed before, even when its bus is switched off and
    // nothing is added. False means that a listed record was found and, where needed, updated.
    bool added = true;
    {
        ListGuard guard(*this);
        auto known = std::find_if(list_.begin(), list_.end(), [&](const CTANDUConnection& listed) {
            return listed.IsSame(record);
        });
        if (known != list_.end()) {
            // A hunter that finds a unit again without its label must not wipe the one
            // the unit reported.
            if (!record.GetLabel().empty() && known->GetLabel() != record.GetLabel()) {
                known->SetLabel(record.GetLabel());
                announce = true;
            }
            if (TakeIdentity(*known, record)) {
                // The next run must not name the new unit by the old one's UID.
                if (connectionType == kConnUsb)
                    SetCachedName(known->GetConnectionString(), known->GetLabel(), known->GetUID());
                announce = true;
            }
            // The device is back before its unit object let go: the listing stays.
            known->SetLeavingWhenFree(false);
            added = false;
        } else {
            if (connectionType == kConnSerial) {
                // A serial port has one unit at its end, so a different record for the same port
                // is outdated and makes room. One in use is spared, and both are then listed.
                RemoveFirst(
                    [&](const CTANDUConnection& listed) {
                        return listed.GetConnectionType() == kConnSerial && listed.IsPort(port);
                    },
                    false);
            } else if (connectionType == kConnUsb) {
                // Done before the record enters the list, so the unit appears at once under the
                // name remembered from earlier.
                ApplyCachedName(record);
            }
            if (BusEnabled(connectionType)) {
                // The list's reference goes on the listed record: a copy starts at 0.
                list_.push_front(std::move(record));
                // Brings the count to 1, the value of kListReference, against which ReleaseInUse
                // measures whether a unit object still holds the record.
                list_.front().IncrementUsage();
                ++count_;
                announce = true;
            }
        }
    }
    // Called after the guard has gone, so the announcer can read the list and other threads are
    // not held up by it.
    if (announce) Announce();
    return added;
}

void CTANDULocator::MarkInUse(std::string_view address) {
    bool found = false;
    {
        ListGuard guard(*this);
        for (auto& record : list_) {
            if (!record.MatchesAddress(address)) continue;
            // Each opener counts: the first takes the record from 1 to 2, a second one to 3. Every
            // MarkInUse needs its own ReleaseInUse.
            record.IncrementUsage();
            record.SetInUse(true);
            found = true;
            break;
        }
    }
    if (found) Announce();
}

void CTANDULocator::ReleaseInUse(std::string_view address) {
    bool found = false;
    {
        ListGuard guard(*this);
        for (auto& record : list_) {
            if (!record.MatchesAddress(address)) continue;
            // Every release takes its own use away, never the list's reference; the
            // record stays in use while another unit object still holds it.
            if (record.GetUsage() > kListReference) record.DecrementUsage();
            // With two users the count is 3: the first release leaves 2 and the record in use, the
            // second leaves 1 and frees it. The flag must be cleared before RemoveFirst below,
            // which skips records in use.
            record.SetInUse(record.GetUsage() > kListReference);
            found = true;
            if (!record.IsInUse() && record.IsLeavingWhenFree()) {
                // Its device went while the record was in use; nothing else removes it.
                const CTANDUConnection* leaving = &record;
                RemoveFirst(
                    [leaving](const CTANDUConnection& listed) { return &listed == leaving; }, true);
            }
            // Also required after a removal: the record and the loop's position in the list are
            // gone by then.
            break;
        }
    }
    if (found) Announce();
}

void CTANDULocator::SetConnectionString(std::string_view address,
                                        std::string_view connectionString) {
    bool changed = false;
    {
        ListGuard guard(*this);
        for (auto& record : list_) {
            if (!record.MatchesAddress(address)) continue;
            if (record.GetConnectionString() != connectionString) {
                record.SetConnectionString(connectionString);
                changed = true;
            }
            // Only the first match is changed, and the loop ends even if its string was already
            // the same.
            break;
        }
    }
    if (changed) Announce();
}

void CTANDULocator::SetLabelAndUID(std::string_view address, std::string_view label,
                                   std::string_view uid) {
    bool found = false;
    {
        ListGuard guard(*this);
        for (auto& record : list_) {
            if (!record.MatchesAddress(address)) continue;
            record.SetLabel(label);
            record.SetUID(uid);
            found = true;
            break;
        }
        // Remembered even when no listed record matches, so a unit that is listed later can still
        // get its name. The cache lock is taken here inside the list lock, the order used
        // throughout.
        SetCachedName(address, label, uid);
    }
    if (found) Announce();
}

void CTANDULocator::SetConnectionLabel(std::string_view address, std::string_view label) {
    bool changed = false;
    {
        ListGuard guard(*this);
        for (auto& record : list_) {
            if (!record.MatchesAddress(address)) continue;
            // An unchanged label causes no announcement, unlike in SetLabelAndUID, which announces
            // whenever it finds the record.
            if (record.GetLabel() != label) {
                record.SetLabel(label);
                if (record.GetConnectionType() == kConnUsb) SetCachedName(address, label, "");
                changed = true;
            }
            break;
        }
    }
    if (changed) Announce();
}

void CTANDULocator::UpdateNetworkUnit(std::string_view label, std::uint32_t address) {
    // Address 0 or an empty label identifies no unit, and an empty label would match the first
    // record that has none.
    if (address == 0 || label.empty()) return;
    bool changed = false;
    {
        ListGuard guard(*this);
        for (auto& record : list_) {
            if (record.GetConnectionType() != kConnTcp) continue;
            // In a TCP record the port field holds the unit's IPv4 address. A unit known by
            // address takes the label as its name; one known by label takes the new address. The
            // first record that fits either way ends the search.
            if (record.IsPort(address)) {
                record.SetName(label);
                changed = true;
                break;
            }
            if (EqualNoCase(record.GetLabel(), label)) {
                record.SetPort(address);
                changed = true;
                break;
            }
        }
    }
    if (changed) {
        Announce();
    } else {
        // Not listed yet, so the hunter gets the label and address to look for. This runs after
        // the list lock is released.
        HuntNetworkUnit(std::string(label), address);
    }
}

// ---- removing --------------------------------------------------------------------

bool CTANDULocator::RemoveFirst(const std::function<bool(const CTANDUConnection&)>& match,
                                bool forgetHunted) {
    // The caller holds the list lock. Records in use never match, whatever the test says. New
    // records are put in front, so of several matches the latest one added goes.
    auto found = std::find_if(list_.begin(), list_.end(), [&](const CTANDUConnection& record) {
        return !record.IsInUse() && match(record);
    });
    if (found == list_.end()) return false;
    if (forgetHunted && found->GetConnectionType() == kConnTcp) {
        // For TCP the port field is the address. It is read before the record is erased, and
        // without this step the hunter could go on looking for a unit that was removed on purpose.
        ForgetNetworkAddress(found->GetPort());
    }
    found->OnRemove();
    // Takes back the list's own reference, the counterpart of IncrementUsage in AddConnection.
    // OnRemove before it still sees the record in the list.
    found->DecrementUsage();
    list_.erase(found);
    --count_;
    return true;
}

bool CTANDULocator::RemoveAndAnnounce(const std::function<bool(const CTANDUConnection&)>& match,
                                      bool announce, bool forgetHunted) {
    bool removed;
    {
        ListGuard guard(*this);
        removed = RemoveFirst(match, forgetHunted);
    }
    // With announce false the caller stays silent, but count_ now differs from announced_, so the
    // next OnTimer announces the removal unless the count is back at its old value by then.
    if (removed && announce) Announce();
    return removed;
}

bool CTANDULocator::RemoveConnection(const CTANDUConnection& connection) {
    const auto match = [&](const CTANDUConnection& record) { return record.IsSame(connection); };
    bool removed;
    {
        ListGuard guard(*this);
        removed = RemoveFirst(match, true);
        if (!removed && connection.GetConnectionType() == kConnUsb) {
            // The USB hunter forgets a device that went: a record a unit object still
            // uses leaves when that use ends, or it would stay listed for ever.
            auto held = std::find_if(list_.begin(), list_.end(), [&](const CTANDUConnection& r) {
                return r.IsInUse() && match(r);
            });
            // The flag is acted on by the ReleaseInUse that ends the last use, and AddConnection
            // clears it if the device returns first. The result here stays false, as the record is
            // still listed.
            if (held != list_.end()) held->SetLeavingWhenFree(true);
        }
    }
    if (removed) Announce();
    return removed;
}

bool CTANDULocator::RemoveConnectionByAddress(std::string_view address) {
    return RemoveAndAnnounce(
        [&](const CTANDUConnection& record) { return record.MatchesAddress(address); }, true, true);
}

bool CTANDULocator::RemoveIPConnection(std::uint32_t address) {
    return RemoveAndAnnounce(
        [&](const CTANDUConnection& record) {
            // Compares the address with the port field, so both must be in the same byte order.
            return record.GetConnectionType() == kConnTcp && record.IsPort(address);
        },
        true);
}

bool CTANDULocator::RemoveSerialConnection(std::uint32_t port, bool announce) {
    return RemoveAndAnnounce(
        [&](const CTANDUConnection& record) {
            return record.GetConnectionType() == kConnSerial && record.IsPort(port);
        },
        announce);
}

bool CTANDULocator::RemoveUSBConnection(std::uint32_t port) {
    return RemoveAndAnnounce(
        [&](const CTANDUConnection& record) {
            return record.GetConnectionType() == kConnUsb && record.IsPort(port);
        },
        true);
}

// ---- announcing ------------------------------------------------------------------

void CTANDULocator::Announce() {
    // lockCount_ counts for every thread, the caller included: nobody is told of changes while
    // someone works on a locked list. active_ is read as an atomic because activeMutex_ may be
    // held by the thread that is starting the hunters.
    if (!active_.load() || lockCount_.load() > 0) {
        // Delivered by the next timer tick once the list is free again.
        announcePending_.store(true);
        return;
    }
    // Pending flag and count are settled before the announcer runs, so a change made during the
    // call is noticed again instead of being lost.
    announcePending_.store(false);
    announced_.store(count_.load());
    Announcer announcer;
    {
        std::lock_guard lock(hookMutex_);
        // Copied and then called without the lock, as in FoundNetworkUnit, so the announcer may
        // replace itself.
        announcer = announcer_;
    }
    if (announcer) announcer();
}

void CTANDULocator::OnTimer() {
    // Catches both announcements that were held back and removals made silently. Announce checks
    // its conditions again, so a tick while locked or inactive just leaves the flag set.
    if (count_.load() != announced_.load() || announcePending_.load()) Announce();
}

// ---- USB name cache --------------------------------------------------------------

void CTANDULocator::SetCachedName(std::string_view connectionString, std::string_view label,
                                  std::string_view uid) {
    std::lock_guard lock(cacheMutex_);
    auto known = std::find_if(cache_.begin(), cache_.end(), [&](const CachedName& entry) {
        // An exact comparison, letter case included, unlike the one used for listed records.
        return entry.connectionString == connectionString;
    });
    if (known != cache_.end()) {
        known->label = std::string(label);
        known->uid = std::string(uid);
        return;
    }
    // When the cache is full the entry added first makes room. Updating an entry does not move it,
    // so this is order of arrival, not of last use.
    if (cache_.size() >= kMaxCachedNames) cache_.erase(cache_.begin());
    cache_.push_back({std::string(connectionString), std::string(label), std::string(uid)});
}

std::pair<std::string, std::string> CTANDULocator::GetCachedName(
    std::string_view connectionString) {
    std::lock_guard lock(cacheMutex_);
    for (const auto& entry : cache_) {
        if (entry.connectionString == connectionString) return {entry.label, entry.uid};
    }
    // An unknown connection gives two empty texts, which ApplyCachedName can store in the record
    // without a special case.
    return {};
}

std::vector<CTANDULocator::CachedName> CTANDULocator::GetCachedNames() {
    std::lock_guard lock(cacheMutex_);
    // Returns a copy, so SaveNameCache can write to the registry without holding the cache lock.
    return cache_;
}

void CTANDULocator::ApplyCachedName(CTANDUConnection& record) {
    // The cache fills in only when both texts are missing. If the find brings either one, it is
    // taken as the newer knowledge and overwrites the cached pair, an empty half included.
    if (record.GetLabel().empty() && record.GetUID().empty()) {
        auto [label, uid] = GetCachedName(record.GetConnectionString());
        record.SetLabel(label);
        record.SetUID(uid);
    } else {
        SetCachedName(record.GetConnectionString(), record.GetLabel(), record.GetUID());
    }
}

void CTANDULocator::LoadNameCache() {
    {
        std::lock_guard lock(cacheMutex_);
        cache_.clear();
    }
    for (std::size_t i = 0; i < kMaxCachedNames; ++i) {
        char value[kMaxRegistryText + 1];
        if (readRegistryString(kNameCacheKey, cacheValueName(i), "", value, sizeof value) != 0) {
            // A missing slot is skipped and does not end the loop, so gaps between the numbered
            // values do no harm.
            continue;
        }
        const std::string_view text(value);
        // Connection strings carry no "|"; a label may. The UID follows the last one,
        // so an empty label ("path||UID") keeps its UID where it was.
        const std::size_t first = text.find('|');
        // Without a separator there is no name to restore, and with an empty connection string
        // there is no key to store it under.
        if (first == std::string_view::npos || first == 0) continue;
        const std::size_t last = text.rfind('|');
        const std::string_view connection = text.substr(0, first);
        std::string_view label;
        std::string_view uid;
        // One separator means a label without a UID. With "path||77" first is 4 and last is 5, so
        // the label has 5 - 4 - 1 = 0 characters and the UID is "77".
        if (last == first) {
            label = text.substr(first + 1);
        } else {
            label = text.substr(first + 1, last - first - 1);
            uid = text.substr(last + 1);
        }
        if (label.empty() && uid.empty()) continue;
        SetCachedName(cutToBytes(connection, kCachedConnectionChars),
                      cutToBytes(label, kCachedLabelChars), cutToBytes(uid, kCachedUidChars));
    }
}

void CTANDULocator::SaveNameCache() {
    const std::vector<CachedName> entries = GetCachedNames();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Both separators are always written: "path|Lab|" is read back as label "Lab" with an
        // empty UID, and a label that contains "|" survives because the UID follows the last one.
        const std::string text =
            entries[i].connectionString + "|" + entries[i].label + "|" + entries[i].uid;
        // Slots follow the cache order, and loading reads them in the same order, so after a
        // restart the oldest entry is still the first to make room.
        writeRegistryString(kNameCacheKey, cacheValueName(i), text);
    }
}
