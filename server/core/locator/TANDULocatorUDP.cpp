/*
 * Finds units on the network in two ways and keeps the locator's list of TCP connections in step
 * with what answers. BroadcastPass sends probe datagrams, while HuntPass resolves the names on the
 * hunt list and probes them one at a time over TCP. Both kinds of answer come in through OnReceive
 * and HandleAnswer, which marks the address in seen_ and adds the connection; RemoveUnseen later
 * drops addresses left unmarked. listLock_ guards hunt_ and seen_ and is released before the
 * locator is called. Where both are needed, transportMutex_ is taken before listLock_.
 */
#include "server/core/locator/TANDULocatorUDP.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock/Clock.h"
#include "server/core/locator/TANDULocator.h"
#include "server/core/service/RegistryHelpers.h"
#include "server/core/service/ServerProcess.h"
#include "server/core/text/TextConvert.h"
#include "server/core/transport/VTDatagram.h"
#include "server/core/transport/VTSocket.h"

namespace {

constexpr int kPriorityBelowNormal = -1;
constexpr int kConnectSliceMs = 50;
// Offsets within the last kAnswerSize bytes of an answer. The label fills bytes 2 to 18, the
// serial number 19 to 22 and the address 23 to 26.
constexpr std::size_t kTypeOffset = 0;
constexpr std::size_t kLabelOffset = 2;
constexpr std::size_t kSerialOffset = 19;
constexpr std::size_t kAddressOffset = 23;
constexpr std::size_t kFlagsOffset = 130;

// The object type the clients know a unit by, from its protocol device type.
int objectTypeOf(int deviceType) {
    switch (deviceType) {
        case 19:
            return 2;
        case 20:
            return 13;
        case 21:
            return 21;
        default:
            return 0;
    }
}

std::string huntValueName(std::size_t index) {
    return "IDX" + std::to_string(index);
}

// Expects the address in network byte order, as it is kept throughout this class, so no swap is
// made before inet_ntop.
std::string dottedAddress(std::uint32_t address) {
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

// Eight digits and the NUL fill the buffer exactly; 0x1A2B becomes "00001A2B".
std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%8.8X", value);
    return text;
}

}  // namespace

// resolve_ is chosen from settings_ and not from the parameter, which has been moved from by then,
// so settings_ must be initialised before it.
CTANDULocatorUDP::CTANDULocatorUDP(CTANDULocator& locator, NetworkHunterSettings settings,
                                   std::function<bool(int)> acceptsDeviceType)
    : locator_(locator),
      settings_(std::move(settings)),
      accepts_(acceptsDeviceType
                   ? std::move(acceptsDeviceType)
                   : [](int type) { return ServerProcess::Texts().acceptsDeviceType(type); }),
      resolve_(settings_.resolve ? settings_.resolve : HunterSettings::ResolveHost) {}

CTANDULocatorUDP::~CTANDULocatorUDP() {
    Stop();
}

// ---- life ------------------------------------------------------------------------

bool CTANDULocatorUDP::Start(bool runThread) {
    bool opened;
    {
        std::lock_guard lock(transportMutex_);
        // An earlier datagram is dropped first, because OpenPortLocked returns at once when one is
        // present and would not load the hunt list again.
        if (datagram_) datagram_->Close();
        datagram_.reset();
        open_ = false;
        portRefusalLogged_ = false;
        opened = OpenPortLocked();
    }
    if (!runThread) return opened;
    SetPriority(kPriorityBelowNormal);
    // The thread is started even when the port was refused, since ScanOnce retries the opening.
    // False can therefore mean that the hunter runs but has no port yet.
    return CVTThread::Start() && opened;
}

// The caller must hold transportMutex_. The datagram is kept only after a successful open, so a
// failure leaves datagram_ empty and the next call tries afresh.
bool CTANDULocatorUDP::OpenPortLocked() {
    if (datagram_) return true;
    auto datagram = std::make_unique<CVTDatagram>();
    const std::string connection = "255.255.255.255:" + std::to_string(settings_.discoveryPort);
    if (!datagram->Open(connection.c_str())) {
        // Said once; the hunter tries again at each of its cycles, without hunting.
        if (!portRefusalLogged_) {
            portRefusalLogged_ = true;
            ServerProcess::LogLine("Network hunt waits: UDP port %u is held by another program.",
                                   static_cast<unsigned>(settings_.discoveryPort));
        }
        return false;
    }
    datagram->SetBroadcast(true);
    datagram->SetCallback(this);
    datagram_ = std::move(datagram);
    if (portRefusalLogged_) {
        ServerProcess::LogLine("Network hunt begins: UDP port %u is free now.",
                               static_cast<unsigned>(settings_.discoveryPort));
    }
    LoadHuntList();
    // Makes the first scan after an opening broadcast only; the hunt list is worked from the
    // second scan on.
    cycles_ = 0;
    open_ = true;
    return true;
}

void CTANDULocatorUDP::Stop() {
    {
        std::lock_guard lock(pauseMutex_);
        // Set under pauseMutex_ so that Pause cannot miss the wake between testing the flag and
        // going to sleep.
        stopping_ = true;
    }
    pauseWake_.notify_all();
    // Wakes a probe that waits for its answer; the wait then sees Stopping() and gives up without
    // one.
    probeDone_.Notify();
    CVTThread::Stop();
    stopping_ = false;

    std::lock_guard lock(transportMutex_);
    if (datagram_) datagram_->Close();
    datagram_.reset();
    // Only a list that was loaded is written back, so a hunter that never started
    // cannot wipe the stored one.
    if (open_.exchange(false)) SaveHuntList();
}

bool CTANDULocatorUDP::IsOpen() const {
    return open_.load();
}

bool CTANDULocatorUDP::Stopping() const {
    return stopping_.load() || IsStopRequested();
}

bool CTANDULocatorUDP::Pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(pauseMutex_);
    platform::Clock::current().waitFor(lock, pauseWake_, duration, [this] { return Stopping(); });
    return !Stopping();
}

void CTANDULocatorUDP::Run() {
    while (!IsStopRequested()) {
        ScanOnce();
        if (IsStopRequested()) break;
        WaitWake(settings_.cycleWait);
        ResetWake();
    }
}

void CTANDULocatorUDP::ScanOnce() {
    {
        // A port that could not be had is asked for again: the program that held it
        // may have let it go.
        std::lock_guard lock(transportMutex_);
        if (!open_.load() && !OpenPortLocked()) return;
    }
    if (cycles_++ > 0) HuntPass();
    if (!Stopping()) BroadcastPass();
}

// ---- the hunt list -----------------------------------------------------------------

void CTANDULocatorUDP::LoadHuntList() {
    CVTLock lock(listLock_);
    hunt_.fill(HuntEntry{});
    for (std::size_t i = 0; i < kHuntEntries; ++i) {
        char value[kMaxRegistryText + 1] = {};
        readRegistryString(kHuntKey, huntValueName(i), "", value, sizeof value);
        if (value[0] == '\0') continue;
        // Only names are stored. Each loaded name starts without an address and with its full
        // attempts, so it is resolved anew.
        hunt_[i] = HuntEntry{cutToBytes(value, kMaxHuntName), 0, kHuntAttempts, false};
    }
}

void CTANDULocatorUDP::SaveHuntList() {
    const auto entries = GetHuntList();
    // Empty slots are written too, which clears the stored names of entries that have since been
    // removed.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        writeRegistryString(kHuntKey, huntValueName(i), entries[i].name);
    }
}

std::vector<CTANDULocatorUDP::HuntEntry> CTANDULocatorUDP::GetHuntList() {
    CVTLock lock(listLock_);
    return {hunt_.begin(), hunt_.end()};
}

std::vector<CTANDULocatorUDP::SeenEntry> CTANDULocatorUDP::GetSeenTable() {
    CVTLock lock(listLock_);
    return {seen_.begin(), seen_.end()};
}

// Puts a name at the front of the hunt list with fresh attempts and no address, reusing its old
// entry or else a free slot. If the name lands in slot 5, the former front entry moves to slot 5.
// Returns false for empty text, a full list or a list lock that is taken at the moment; the caller
// is not made to wait.
bool CTANDULocatorUDP::AddHuntAddress(const std::string& text, bool report) {
    if (text.empty()) return false;
    // Compared as it is kept, so a long name asked for again finds its entry.
    const std::string name = cutToBytes(text, kMaxHuntName);
    if (!listLock_.TryEnter()) return false;
    auto entry = std::find_if(hunt_.begin(), hunt_.end(),
                              [&](const HuntEntry& e) { return EqualNoCase(e.name, name); });
    if (entry == hunt_.end()) {
        entry = std::find_if(hunt_.begin(), hunt_.end(),
                             [](const HuntEntry& e) { return e.name.empty(); });
    }
    if (entry == hunt_.end()) {
        listLock_.Leave();
        return false;
    }
    *entry = HuntEntry{name, 0, kHuntAttempts, report};
    // Probed first in the next cycle.
    std::swap(*entry, hunt_[0]);
    listLock_.Leave();
    ResetWake();
    return true;
}

// Pairs a name with an address. A known name gets the address; failing that, an entry with this
// address gets the name; failing both, a new entry is made, but only for an address absent from
// seen_. True means that the list could be locked, not that something was stored: with no free
// slot the pair is dropped. False means the lock was taken.
bool CTANDULocatorUDP::UpdateHuntAddress(const std::string& text, std::uint32_t address) {
    const std::string name = cutToBytes(text, kMaxHuntName);
    if (!listLock_.TryEnter()) return false;
    auto byName = std::find_if(hunt_.begin(), hunt_.end(), [&](const HuntEntry& e) {
        return !e.name.empty() && EqualNoCase(e.name, name);
    });
    auto byAddress = std::find_if(hunt_.begin(), hunt_.end(), [&](const HuntEntry& e) {
        return !e.name.empty() && e.address == address;
    });
    if (byName != hunt_.end()) {
        byName->address = address;
    } else if (byAddress != hunt_.end()) {
        byAddress->name = name;
    } else if (std::none_of(seen_.begin(), seen_.end(),
                            [&](const SeenEntry& s) { return s.address == address; })) {
        auto free = std::find_if(hunt_.begin(), hunt_.end(),
                                 [](const HuntEntry& e) { return e.name.empty(); });
        if (free != hunt_.end()) {
            *free = HuntEntry{name, address, kHuntAttempts, false};
        }
    }
    listLock_.Leave();
    return true;
}

// Clears the address from both tables but keeps the hunted name. With its address back at 0 the
// entry is resolved again by HuntPass, as long as it has attempts left.
void CTANDULocatorUDP::ForgetAddress(std::uint32_t address) {
    if (address == 0 || !listLock_.TryEnter()) return;
    for (auto& entry : seen_) {
        if (entry.address == address) entry = SeenEntry{};
    }
    for (auto& entry : hunt_) {
        if (entry.address == address) entry.address = 0;
    }
    listLock_.Leave();
}

void CTANDULocatorUDP::RemoveHuntName(const std::string& text) {
    const std::string name = cutToBytes(text, kMaxHuntName);
    if (!listLock_.TryEnter()) return;
    for (auto& entry : hunt_) {
        if (!entry.name.empty() && EqualNoCase(entry.name, name)) {
            entry = HuntEntry{};
            break;
        }
    }
    listLock_.Leave();
}

// An empty result can mean an address of 0, no matching entry or a list lock taken at the moment,
// so it does not prove that the address has no name.
std::string CTANDULocatorUDP::GetHuntName(std::uint32_t address) {
    if (address == 0 || !listLock_.TryEnter()) return {};
    std::string name;
    for (const auto& entry : hunt_) {
        if (!entry.name.empty() && entry.address == address) {
            name = entry.name;
            break;
        }
    }
    listLock_.Leave();
    return name;
}

// ---- passes ----------------------------------------------------------------------

void CTANDULocatorUDP::BroadcastPass() {
    {
        CVTLock lock(listLock_);
        for (auto& entry : seen_) {
            const bool hunted = std::any_of(hunt_.begin(), hunt_.end(), [&](const HuntEntry& e) {
                return !e.name.empty() && e.address == entry.address;
            });
            // Addresses on the hunt list keep their mark, as a broadcast may not reach them;
            // ProbeTarget clears it when it probes them.
            if (entry.address != 0 && !hunted) entry.seen = false;
        }
    }
    auto send = [this] {
        // Taken for each sending and not for the whole pass, so that Stop need not wait through
        // the pauses before it can close the datagram.
        std::lock_guard lock(transportMutex_);
        if (!datagram_) return;
        for (std::uint32_t target : settings_.probeTargets) {
            datagram_->SendTo(target, kProbe, static_cast<int>(std::strlen(kProbe)));
        }
    };
    // Reset before the first probe goes out, so that a quick answer is counted for this pass.
    answersHeard_ = 0;
    send();
    // A stop leaves the pass before RemoveUnseen, so units that had no full chance to answer are
    // not removed. The second sending gives another chance where a datagram was lost.
    if (!Pause(settings_.firstAnswerWait)) return;
    send();
    if (!Pause(settings_.secondAnswerWait) || !Pause(settings_.lastAnswerWait)) return;
    const std::size_t gone = RemoveUnseen();
    // Units that all fall silent at once are rarely all gone: another program on the
    // port (one bound to every address) may be taking their answers. Said once, until
    // answers come again.
    if (answersHeard_.load() > 0) {
        silenceLogged_ = false;
    } else if (gone > 0 && !silenceLogged_) {
        silenceLogged_ = true;
        ServerProcess::LogLine("Network hunt: no answer on UDP port %u from any of %zu units.",
                               static_cast<unsigned>(settings_.discoveryPort), gone);
    }
}

// Takes the unmarked addresses out of seen_ under the lock and calls the locator after releasing
// it. The count returned includes addresses that are put back below because their record is in
// use.
std::size_t CTANDULocatorUDP::RemoveUnseen() {
    std::vector<std::uint32_t> gone;
    {
        CVTLock lock(listLock_);
        for (auto& entry : seen_) {
            if (entry.address == 0 || entry.seen) continue;
            gone.push_back(entry.address);
            entry = SeenEntry{};
        }
    }
    for (std::uint32_t address : gone) {
        if (locator_.RemoveIPConnection(address)) continue;
        // A unit object still uses the record: the address stays in the table unseen,
        // so the record goes at the first pass after its release unless it answers.
        const auto listed = locator_.GetConnections();
        const bool inUse = std::any_of(listed.begin(), listed.end(), [&](const auto& record) {
            return record.GetConnectionType() == kConnTcp && record.IsPort(address);
        });
        if (!inUse) continue;
        CVTLock lock(listLock_);
        // The lock was free in between, so an answer may have entered the address again; a second
        // entry for it must not be made.
        const bool known = std::any_of(seen_.begin(), seen_.end(),
                                       [&](const SeenEntry& e) { return e.address == address; });
        auto free = std::find_if(seen_.begin(), seen_.end(),
                                 [](const SeenEntry& e) { return e.address == 0; });
        if (!known && free != seen_.end()) *free = SeenEntry{false, address};
    }
    return gone.size();
}

void CTANDULocatorUDP::HuntPass() {
    // HandleAnswer completes a probe only while this is set; outside the pass an answer just marks
    // its address and adds the connection.
    probing_ = true;
    int resolved = 0;
    for (std::size_t i = 0; i < kHuntEntries && !Stopping(); ++i) {
        HuntEntry entry;
        {
            CVTLock lock(listLock_);
            // Works on a copy, because resolving and probing can take long and must not hold
            // listLock_.
            entry = hunt_[i];
        }
        // An entry out of attempts rests until AddHuntAddress or a reload of the list gives it the
        // full count again.
        if (entry.name.empty() || entry.attempts <= 0) continue;
        // An entry whose address is known needs no probe unless somebody waits for a report on it.
        if (entry.address != 0 && !entry.report) continue;

        // Entries may move meanwhile (a new request goes to the front): they are found
        // again by name.
        auto update = [&](const std::function<void(HuntEntry&)>& change) {
            CVTLock lock(listLock_);
            for (auto& e : hunt_) {
                if (!e.name.empty() && EqualNoCase(e.name, entry.name)) {
                    change(e);
                    break;
                }
            }
        };
        auto fail = [&] {
            update([](HuntEntry& e) {
                e.attempts = std::max(0, e.attempts - 1);
                e.report = false;
            });
            // Tells the requester that nothing was found: the type is 0, while an accepted answer
            // reports 2, 13 or 21. The flag is tested on the copy because the list entry's own was
            // just cleared.
            if (entry.report) locator_.FoundNetworkUnit(entry.name, 0);
        };

        std::uint32_t address = entry.address;
        if (address == 0) {
            // Limits the name lookups in one pass. With a limit of 2, the third name without an
            // address ends the loop and waits for the next pass. Names that resolve are not looked
            // up again, and those that fail run out of attempts, so later entries get their turn.
            if (resolved >= settings_.resolvesPerPass) break;
            ++resolved;
            const auto found = resolve_(entry.name);
            if (!found || *found == 0) {
                fail();
                continue;
            }
            address = *found;
            update([&](HuntEntry& e) { e.address = address; });
        }
        if (ProbeTarget(entry, address)) {
            update([](HuntEntry& e) { e.report = false; });
        } else {
            fail();
        }
    }
    RemoveUnseen();
    probing_ = false;
}

// Probes one address over TCP and returns whether the unit answered. The answer itself is handled
// in HandleAnswer, which reads the probe fields set here and signals probeDone_. Clearing the
// address's mark first means that only a new answer keeps it through the RemoveUnseen at the end
// of HuntPass.
bool CTANDULocatorUDP::ProbeTarget(const HuntEntry& entry, std::uint32_t address) {
    {
        CVTLock lock(listLock_);
        for (auto& seen : seen_) {
            if (seen.address == address) seen.seen = false;
        }
    }
    auto socket = std::make_unique<CVTSocket>();
    socket->SetCallback(this);
    // The probe fields are set before the connection is made, since an answer can arrive on
    // another thread as soon as the probe is sent. A datagram that names this address can complete
    // the probe too.
    probeTarget_ = address;
    probeAnswered_ = false;
    reportFound_ = entry.report;
    probeDone_.Reset();
    probeSocket_ = socket.get();
    // The whole probe, connecting included, ends within its time-out: an address where
    // nothing answers must not hold the hunter (or its stop) for minutes.
    auto& clock = platform::Clock::current();
    const auto deadline = clock.deadlineAfter(settings_.probeTimeout);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(settings_.unitPort);
    peer.sin_addr.s_addr = address;
    const int fd = ConnectBefore(peer, deadline);
    if (fd >= 0 && socket->Attach(fd, peer)) {
        socket->WriteText(kProbe);
        const auto now = clock.now();
        // Waits only for what connecting has left over: with a time-out of 3000 ms and 800 ms
        // spent connecting, 2200 ms remain.
        if (now < deadline) {
            probeDone_.Wait(deadline - now, [this] { return Stopping(); });
        }
    }
    socket->Close();
    // Cleared after the close and before the socket is destroyed, so the pointer never refers to a
    // dead object while HandleAnswer compares against it.
    probeSocket_ = nullptr;
    socket.reset();
    probeTarget_ = 0;
    return probeAnswered_.load();
}

// Returns a connected, non-blocking descriptor that the caller then has to deal with, or -1 after
// closing its own on failure, deadline or stop.
int CTANDULocatorUDP::ConnectBefore(const sockaddr_in& peer, platform::Clock::TimePoint deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return fd;
    if (errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    auto& clock = platform::Clock::current();
    while (!Stopping() && clock.now() < deadline) {
        // Short slices, so the deadline is the clock's and a stop is seen soon.
        pollfd fds = {fd, POLLOUT, 0};
        // Zero means that the slice ran out and a negative value that poll failed, for instance by
        // a signal; either way the loop tests stop and deadline again.
        if (::poll(&fds, 1, kConnectSliceMs) <= 0) continue;
        int error = 0;
        socklen_t length = sizeof error;
        // A writable socket only says that the attempt has ended. SO_ERROR tells how: 0 for
        // connected, otherwise an error such as a refusal.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return fd;
        break;
    }
    ::close(fd);
    return -1;
}

std::string CTANDULocatorUDP::ConnectionString(std::uint32_t address) const {
    return dottedAddress(address) + ":" + std::to_string(settings_.unitPort);
}

// ---- answers ---------------------------------------------------------------------

std::optional<CTANDULocatorUDP::UnitAnswer> CTANDULocatorUDP::ReadAnswer(
    const std::uint8_t* data, std::size_t length, const std::function<bool(int)>& accepts) {
    if (data == nullptr || length < kAnswerSize) return std::nullopt;
    // The answer is taken from the end of the data, so a longer message is accepted and the bytes
    // before its last kAnswerSize are skipped.
    const std::uint8_t* answer = data + length - kAnswerSize;
    UnitAnswer unit;
    unit.deviceType = answer[kTypeOffset];
    if (unit.deviceType < 19 || unit.deviceType > 21) return std::nullopt;
    if (accepts && !accepts(unit.deviceType)) return std::nullopt;
    // Copied byte for byte, which keeps network order; memcpy also avoids an unaligned read at
    // offset 23.
    std::memcpy(&unit.address, answer + kAddressOffset, sizeof unit.address);
    if (unit.address == 0) return std::nullopt;
    // The label field need not hold its NUL: it is read within its own 17 bytes.
    const auto* label = reinterpret_cast<const char*>(answer + kLabelOffset);
    unit.label.assign(label, strnlen(label, kLabelField));
    for (std::size_t i = 0; i < 4; ++i) {
        // The serial number comes with its highest byte first: 00 01 02 03 gives 0x00010203,
        // listed as "00010203".
        unit.serialNumber = (unit.serialNumber << 8) | answer[kSerialOffset + i];
    }
    unit.unitFlags = answer[kFlagsOffset];
    return unit;
}

// False means only that there are too few bytes for an answer. True means that the data was
// examined, even if it held no acceptable answer; OnReceive tells the two apart through
// probeAnswered_.
bool CTANDULocatorUDP::HandleAnswer(CVTComm* comm, const std::uint8_t* data, std::size_t length) {
    if (length < kAnswerSize) return false;
    const auto answer = ReadAnswer(data, length, accepts_);
    if (!answer) return true;

    ++answersHeard_;
    const bool overProbe = comm != nullptr && comm == probeSocket_.load();
    const std::uint32_t target = probeTarget_.load();
    // What came over the probe's own connection is the probed unit's, whatever
    // address it names.
    const std::uint32_t address = overProbe && target != 0 ? target : answer->address;
    std::string name;
    // Only the first matching answer completes a probe. It counts if it names the probed address
    // or came over the probe's own connection.
    if (probing_ && !probeAnswered_ && target != 0 && (answer->address == target || overProbe)) {
        {
            CVTLock lock(listLock_);
            for (const auto& entry : hunt_) {
                if (!entry.name.empty() && entry.address == address) {
                    name = entry.name;
                    break;
                }
            }
        }
        // The exchange lets the found unit be reported once, even if answers arrive on two threads
        // together.
        if (reportFound_.exchange(false)) {
            locator_.FoundNetworkUnit(ConnectionString(address), objectTypeOf(answer->deviceType));
        }
        // Set before the signal, so that ProbeTarget reads true when the wait ends.
        probeAnswered_ = true;
        probeDone_.Set();
    }

    {
        CVTLock lock(listLock_);
        auto known = std::find_if(seen_.begin(), seen_.end(),
                                  [&](const SeenEntry& e) { return e.address == address; });
        if (known != seen_.end()) {
            // Once per cycle: the probe goes out twice.
            if (known->seen) return true;
            known->seen = true;
        } else {
            auto free = std::find_if(seen_.begin(), seen_.end(),
                                     [](const SeenEntry& e) { return e.address == 0; });
            // With the table full, the unit is not listed at all: without an entry in seen_,
            // RemoveUnseen could never remove its record.
            if (free == seen_.end()) return true;
            *free = SeenEntry{true, address};
        }
    }
    locator_.AddConnection(ConnectionString(address), kConnTcp, address,
                           static_cast<std::uint32_t>(answer->deviceType), answer->label,
                           hex8(answer->serialNumber), name, answer->unitFlags);
    return true;
}

int CTANDULocatorUDP::OnData(CVTComm* comm, const std::uint8_t* data, int length) {
    return OnReceive(comm, data, length);
}

// The return value is the number of bytes used up; for a probe connection the rest is offered
// again with what arrives next.
int CTANDULocatorUDP::OnReceive(CVTComm* comm, const std::uint8_t* data, int length) {
    if (data == nullptr || length <= 0) return 0;
    const bool handled = HandleAnswer(comm, data, static_cast<std::size_t>(length));
    // A datagram is whole or nothing. A probe connection's answer may come in pieces,
    // and what precedes it (a longer answer's head) may arrive first: the last 130
    // bytes stay with the socket until an answer ends there.
    if (comm == nullptr || comm != probeSocket_.load()) return length;
    // Too short for an answer, so nothing is used up and the pieces can gather.
    if (!handled) return 0;
    if (probeAnswered_.load()) return length;
    // If 200 bytes hold no answer at their end, 70 are used up and 130 stay. One more byte then
    // completes the next window of 131, so an answer is found wherever it begins.
    return length - static_cast<int>(kAnswerSize - 1);
}
