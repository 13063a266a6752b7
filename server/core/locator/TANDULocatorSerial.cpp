/*
 * Finds units on serial ports by asking in text and turns complete sets of replies into connection
 * records. A scan walks the configured ports: TestPort sorts out the missing and the held ones,
 * ProbePort tries a free port at one speed after another, and Query sends a command and waits for
 * its echo. Received bytes enter the ring through OnReceive on another thread, so ringMutex_
 * guards the ring and ringChanged_ wakes the waiting scan. Stop uses the same pair, which lets it
 * cut short a pause or a query.
 */
#include "server/core/locator/TANDULocatorSerial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/clock/Clock.h"
#include "server/core/locator/TANDULocator.h"
#include "server/core/service/ServerProcess.h"
#include "server/core/transport/ComPortTable.h"
#include "server/core/transport/VTSerial.h"

namespace {

constexpr int kPriorityBelowNormal = -1;

// The type character of a text answer ("#K0 ..."): 0-9, then A-Z or a-z from 10 on.
int typeOfCharacter(std::uint8_t c) {
    int value = 0;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'A' && c <= 'Z') {
        value = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'z') {
        value = c - 'a' + 10;
    }
    // 'K' gives 20 and 'W' gives 32; from 'X' on the value would pass 32 and becomes 0, as it is
    // for a character that is neither letter nor digit.
    return value > 32 ? 0 : value;
}

std::string comName(int port) {
    return "COM" + std::to_string(port);
}

}  // namespace

CTANDULocatorSerial::CTANDULocatorSerial(CTANDULocator& locator, SerialHunterSettings settings,
                                         std::function<bool(int)> acceptsDeviceType)
    : locator_(locator),
      settings_(std::move(settings)),
      accepts_(acceptsDeviceType
                   ? std::move(acceptsDeviceType)
                   : [](int type) { return ServerProcess::Texts().acceptsDeviceType(type); }),
      ring_(kRingSize) {}

// The thread is stopped here because a scan uses the ring and its mutex, which are gone by the
// time the base class destructor runs.
CTANDULocatorSerial::~CTANDULocatorSerial() {
    Stop();
}

bool CTANDULocatorSerial::Start() {
    SetPriority(kPriorityBelowNormal);
    return CVTThread::Start();
}

bool CTANDULocatorSerial::Stop() {
    {
        // Setting the flag under the mutex keeps a waiter from testing it, missing the
        // notification and then sleeping out its full time.
        std::lock_guard lock(ringMutex_);
        stopping_ = true;
    }
    ringChanged_.notify_all();
    CVTThread::Stop();
    // Cleared after the thread's stop, because Pause and Query give up while it is set and a later
    // scan would end at once.
    stopping_ = false;
    return true;
}

bool CTANDULocatorSerial::Stopping() const {
    return stopping_.load() || IsStopRequested();
}

void CTANDULocatorSerial::Run() {
    while (!IsStopRequested()) {
        ScanOnce();
        if (IsStopRequested()) break;
        WaitWake(settings_.cycleWait);
        ResetWake();
    }
}

bool CTANDULocatorSerial::Pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(ringMutex_);
    platform::Clock::current().waitFor(lock, ringChanged_, duration, [this] { return Stopping(); });
    return !Stopping();
}

void CTANDULocatorSerial::ScanOnce() {
    for (int port : settings_.ports) {
        if (Stopping()) return;
        const PortState state = TestPort(port);
        // A port another program holds is left alone, and so is what we know of it.
        if (state == PortState::kBusy) continue;
        const bool found = state == PortState::kFree && ProbePort(port);
        // A stop also makes ProbePort return false, so leaving here keeps an interrupted probe
        // from deleting the port's record.
        if (!Pause(settings_.pauseAfterPort)) return;
        if (!found) locator_.RemoveSerialConnection(static_cast<std::uint32_t>(port), true);
    }
}

CTANDULocatorSerial::PortState CTANDULocatorSerial::TestPort(int port) const {
    const auto path = ComPortTable::resolve(comName(port));
    if (!path) return PortState::kMissing;
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port
    // from becoming the process's controlling terminal.
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY ? PortState::kBusy : PortState::kMissing;
    // The lock is only a test, and the close below drops it again. An flock error other than
    // EWOULDBLOCK counts as free.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held ? PortState::kBusy : PortState::kFree;
}

bool CTANDULocatorSerial::ProbePort(int port) {
    auto serial = std::make_unique<CVTSerial>();
    serial->SetCallback(this);
    for (int speed : settings_.speeds) {
        if (!Pause(settings_.pauseBeforeOpen)) break;
        char connection[64];
        std::snprintf(connection, sizeof connection, "COM%d:%d,N,8,1,N", port, speed);
        if (!serial->Open(connection)) continue;
        const auto uid = Query(*serial, "#.. UID", settings_.uidTimeout);
        // A unit is listed only when UID, FLOW and LABEL all succeed at the same speed; otherwise
        // the port is closed and the next speed tried.
        if (uid && accepts_(uid->deviceType)) {
            const auto flow = Query(*serial, "#.. FLOW", settings_.flowTimeout);
            const auto label = Query(*serial, "#.. LABEL 0 U", settings_.labelTimeout);
            if (flow && label) {
                serial->Close();
                serial.reset();
                // An answer starting with '0' selects N; anything else, an empty text included,
                // selects H. Port 3 at 9600 with the answer "1" gives "COM3:9600,N,8,1,H".
                const char flowLetter = !flow->text.empty() && flow->text[0] == '0' ? 'N' : 'H';
                std::snprintf(connection, sizeof connection, "COM%d:%d,N,8,1,%c", port, speed,
                              flowLetter);
                locator_.AddConnection(connection, kConnSerial, static_cast<std::uint32_t>(port),
                                       static_cast<std::uint32_t>(uid->deviceType), label->text,
                                       uid->text, "", 0);
                return true;
            }
        }
        serial->Close();
    }
    return false;
}

std::optional<CTANDULocatorSerial::Answer> CTANDULocatorSerial::Query(
    CVTSerial& serial, const char* command, std::chrono::milliseconds timeout) {
    // The answer echoes the command from its fourth character on: " UID " for "#.. UID".
    const std::string wanted = std::string(command + 3) + " ";
    auto& clock = platform::Clock::current();
    std::unique_lock lock(ringMutex_);
    // Emptied before the query goes out, so a quick answer cannot be thrown away.
    ring_.Reset();
    // The deadline is set before the write, so sending counts against the time-out. The lock is
    // let go for the write so that OnReceive can store bytes meanwhile.
    const auto deadline = clock.deadlineAfter(timeout);
    lock.unlock();
    const std::string query = std::string("\n") + command + "\n";
    serial.WriteText(query.c_str());
    lock.lock();

    const std::uint8_t* found = nullptr;
    clock.waitUntil(lock, ringChanged_, deadline, [&] {
        found = ring_.Find(wanted.c_str());
        return found != nullptr || Stopping();
    });
    if (found == nullptr || Stopping()) return std::nullopt;

    Answer answer;
    // The match points into the ring, so it is used before Consume and under the lock held since
    // the wait.
    const std::size_t offset = ring_.OffsetOf(found);
    // In "#K0 UID 12" the match starts at offset 3, so data[1], the 'K', gives type 20. With a
    // shorter head the type stays 0.
    if (offset > 2) {
        const std::uint8_t* data = nullptr;
        ring_.GetData(&data, nullptr);
        answer.deviceType = typeOfCharacter(data[offset - 2]);
    }
    ring_.Consume(offset + wanted.size());

    // The rest of the line may still be on its way.
    const auto lineEnd = [&]() -> std::size_t {
        const std::uint8_t* data = nullptr;
        std::size_t length = 0;
        ring_.GetData(&data, &length);
        const void* lf = length > 0 ? std::memchr(data, '\n', length) : nullptr;
        return lf != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - data)
                             : std::string::npos;
    };
    clock.waitFor(lock, ringChanged_, settings_.answerSettle,
                  [&] { return lineEnd() != std::string::npos || Stopping(); });

    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    ring_.GetData(&data, &length);
    // Without a line feed after the settling time, whatever has arrived is taken as the answer.
    const std::size_t end = lineEnd();
    std::size_t take = end != std::string::npos ? end : length;
    if (take > kMaxAnswer) take = kMaxAnswer;
    answer.text.assign(reinterpret_cast<const char*>(data), take);
    // Line ends are no part of a label or an id.
    while (!answer.text.empty() && (answer.text.back() == '\r' || answer.text.back() == '\n')) {
        answer.text.pop_back();
    }
    return answer;
}

int CTANDULocatorSerial::OnData(CVTComm* comm, const std::uint8_t* data, int length) {
    return OnReceive(comm, data, length);
}

int CTANDULocatorSerial::OnReceive(CVTComm*, const std::uint8_t* data, int length) {
    if (data != nullptr && length > 0) {
        std::lock_guard lock(ringMutex_);
        ring_.Append(data, static_cast<std::size_t>(length));  // what does not fit is dropped
    }
    ringChanged_.notify_all();
    return length;
}
