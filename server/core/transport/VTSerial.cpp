/*
 * Drives a serial port through termios, with one reader thread that does both the receiving and
 * the sending. Open parses the connection string, resolves and locks the device, sets the line and
 * then starts the thread. Write only queues bytes under transmitLock_ and wakes the thread; Run
 * polls the port, hands received bytes to the listener, sends the queue and now and then checks
 * the modem lines. Whoever ends a run must stop the thread before closing the port, because Run
 * keeps its own copy of the descriptor.
 */
#include "server/core/transport/VTSerial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/clock/Clock.h"
#include "server/core/threads/VTErrors.h"
#include "server/core/threads/VTLibrary.h"
#include "server/core/transport/ComPortTable.h"

namespace {

constexpr std::size_t kMaxConnection = 63;
constexpr int kReadSliceMs = 50;
constexpr int kModemPollCycles = 20;
constexpr int kPriorityAboveNormal = 1;

struct BaudRate {
    int baud;
    speed_t speed;
};

constexpr BaudRate kBaudRates[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Matches exactly and never rounds to a neighbour: 9600 gives B9600, 9601 gives nothing and makes
// configure fail.
std::optional<speed_t> speedOf(int baud) {
    for (const auto& rate : kBaudRates) {
        if (rate.baud == baud) return rate.speed;
    }
    return std::nullopt;
}

// Unix98 pseudo-terminal slaves (majors 136-143) and the old BSD ones (major 3).
bool isPseudoTerminal(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned int kind = major(info.st_rdev);
    return (kind >= 136 && kind <= 143) || kind == 3;
}

// The system's error, and what it means for a serial port where the user can act on it.
std::string causeText(int error) {
    char buffer[128];
    // This strerror_r returns the text, which need not lie in `buffer`, so the returned pointer is
    // the one to use.
    std::string text = ::strerror_r(error, buffer, sizeof buffer);
    switch (error) {
        case EBUSY:
        case EWOULDBLOCK:
            return text + ": in use by another program";
        case EACCES:
        case EPERM:
            return text + ": this user may not use the port (the group that owns it may)";
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return text + ": no such device";
        default:
            return text;
    }
}

std::optional<int> readModemLines(int fd) {
    int bits = 0;
    if (::ioctl(fd, TIOCMGET, &bits) != 0) return std::nullopt;
    return bits;
}

}  // namespace

// Run reads and Write queues at most kBufferSize bytes, so neither uses the extra byte of its
// buffer.
CVTSerial::CVTSerial()
    : CVTComm(kVTConnectionSerial),
      receive_(kBufferSize + 1, 0),
      transmit_(kBufferSize + 1, 0),
      modemLineReader_(readModemLines) {}

CVTSerial::~CVTSerial() {
    stopThread();
    closePort();
}

// "com3:9600,e,7,2,h" gives port COM3, 9600 baud, parity E, 7 data bits, 2 stop bits and flow H.
// "COM3" alone gives 19200, N, 8, 1, N.
bool CVTSerial::parse(const char* connection, Settings& out) {
    const std::string text = connection != nullptr ? connection : "";
    if (text.size() > kMaxConnection) return false;
    // Fields: the first ends at ":" or ",", the others at ",".
    std::vector<std::string> fields;
    std::size_t at = 0;
    // Text behind the sixth field is ignored. A separator at the very end yields one empty field,
    // which takes its default.
    while (at <= text.size() && fields.size() < 6) {
        const auto end = fields.empty() ? text.find_first_of(":,", at) : text.find(',', at);
        fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // Nine digits at most also keep number() below, whose sum is unchecked, within a 32-bit int.
    static constexpr std::size_t kLimits[] = {9, 9, 3, 3, 3, 3};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].size() > kLimits[i]) return false;
    }
    auto field = [&](std::size_t i) -> std::string { return i < fields.size() ? fields[i] : ""; };
    // Empty means the default, and a character that is no digit gives -1. For the baud rate that
    // fails the parse; for data or stop bits it passes, and configure then leaves that setting of
    // the port alone.
    auto number = [](const std::string& digits, int fallback) {
        if (digits.empty()) return fallback;
        int value = 0;
        for (char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    auto letter = [](const std::string& value, char fallback) {
        return value.empty()
                   ? fallback
                   : static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    };
    // An empty first field keeps the port name that Settings starts with.
    if (!field(0).empty()) {
        out.port.clear();
        for (char c : field(0))
            out.port.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    out.baud = number(field(1), 19200);
    out.parity = letter(field(2), 'N');
    out.dataBits = number(field(3), 8);
    out.stopBits = number(field(4), 1);
    out.flow = letter(field(5), 'N');
    return out.baud > 0;
}

bool CVTSerial::failOpen(std::uint16_t code, std::string cause) {
    openFailure_ = std::move(cause);
    return failOpen(code);
}

bool CVTSerial::failOpen(std::uint16_t code) {
    // The port goes before the state turns to closed, since Open accepts a new call as soon as it
    // reads that state.
    closePort();
    setState(kVTStateClosed);
    vtSetLastError(code);
    return false;
}

bool CVTSerial::Open(const char* connection) {
    if (GetState() != kVTStateClosed) {
        vtSetLastError(kVTErrorInvalidParams);
        return false;
    }
    stopThread();
    closePort();
    openFailure_.clear();
    const std::string given = connection != nullptr ? connection : "";
    NotifyStatus(kVTStateOpen, kVTStatusOpenBegin);
    // From here until Open ends, Close returns false and Write takes nothing.
    setState(kVTStateOpening);
    Settings settings;
    if (!parse(connection, settings))
        return failOpen(kVTErrorInvalidParams, "no serial connection in \"" + given + "\"");
    NotifyStatus(kVTStateOpen, kVTStatusOpeningPort);
    // "COM12" gives 12; a name of three characters or fewer gives 0.
    portNumber_ = settings.port.size() > 3 ? std::atoi(settings.port.c_str() + 3) : 0;
    baud_ = settings.baud;

    const auto path = ComPortTable::resolve(settings.port);
    if (!path) return failOpen(kVTErrorUnableToConnect, settings.port + " names no serial port");
    const std::string port = settings.port + " (" + *path + ")";
    const auto cannotOpen = [&](int error) {
        return failOpen(kVTErrorUnableToConnect, "cannot open " + port + ": " + causeText(error));
    };
    // O_NOCTTY keeps the port from becoming the controlling terminal. O_NONBLOCK lets the open
    // return without a carrier and keeps the reader thread from blocking in read or write.
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return cannotOpen(errno);
    // Stored at once, so that each failure below closes it through failOpen.
    port_ = fd;
    // Exclusive use: flock holds even for root, whom TIOCEXCL does not stop, and ends
    // with its holder however that ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return cannotOpen(errno);
    // Set only after the flock is won, and remembered, so closePort clears the flag only where
    // this object set it.
    exclusive_ = !isPseudoTerminal(fd) && ::ioctl(fd, TIOCEXCL) == 0;

    NotifyStatus(kVTStateOpen, kVTStatusSettingTimeouts);
    NotifyStatus(kVTStateOpen, kVTStatusSettingLine);
    if (!configure(settings)) {
        // Saved before the strings are built, as that may change errno. An unknown speed sets no
        // errno at all, which is why it is told apart below.
        const int error = errno;
        return failOpen(
            kVTErrorInvalidParams,
            "cannot set the line of " + port + " to " + given + ": " +
                (speedOf(settings.baud) ? causeText(error) : std::string("no such speed")));
    }

    {
        // The lines count as present but not yet seen, so a unit that never raises them is not
        // reported as lost.
        std::lock_guard lock(modemMutex_);
        linesPresent_ = true;
        linesSeen_ = false;
    }
    modemWatch_ = settings.flow == 'H';
    {
        // Bytes queued in an earlier session must not go out on this one.
        CVTLock lock(transmitLock_);
        pending_ = 0;
    }
    // Must come before Start: PollModemStatus does nothing unless the state is open.
    setState(kVTStateOpen);
    SetPriority(kPriorityAboveNormal);
    if (!Start(4096))
        return failOpen(kVTErrorUnableToConnect, "cannot start the reader of " + port);
    return true;
}

std::string CVTSerial::GetOpenFailure() const {
    return openFailure_;
}

// Edits the port's present settings, so whatever the connection string does not name validly stays
// as it was. False comes with errno from the termios call, except for an unknown speed.
bool CVTSerial::configure(const Settings& settings) {
    const int fd = port_.load();
    termios line{};
    if (::tcgetattr(fd, &line) != 0) return false;
    // Raw bytes both ways: no line editing, echo, signals or translations.
    line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                           ICRNL | IXON | IXOFF | IXANY);
    line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    line.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CLOCAL ignores the carrier line, so a unit that does not drive it can still be used.
    line.c_cflag |= CREAD | CLOCAL;
    // Cleared here, as IXON and IXOFF are above, so that only the flow letter below turns flow
    // control on.
    line.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    // With both at 0, read returns at once with what is there; the waiting is done by poll in Run.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;

    const auto speed = speedOf(settings.baud);
    // Leaves before tcsetattr, so the port keeps its old settings.
    if (!speed) return false;
    ::cfsetispeed(&line, *speed);
    ::cfsetospeed(&line, *speed);

    switch (settings.parity) {
        case 'N':
            line.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
            break;
        case 'O':
            line.c_cflag = (line.c_cflag & ~static_cast<tcflag_t>(CMSPAR)) | PARENB | PARODD;
            break;
        case 'E':
            line.c_cflag = (line.c_cflag & ~static_cast<tcflag_t>(CMSPAR | PARODD)) | PARENB;
            break;
        case 'M':
            // CMSPAR fixes the parity bit: with PARODD it is 1 (mark), without it 0 (space, the
            // next case).
            line.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case ' ':
            line.c_cflag = (line.c_cflag & ~static_cast<tcflag_t>(PARODD)) | PARENB | CMSPAR;
            break;
        default:
            break;  // another letter keeps the port's parity
    }
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The size is a field of several bits, so it is cleared before the new value goes in: 7 picks
    // kSizes[2], CS7. Counts outside 5 to 8 keep the port's size.
    if (settings.dataBits >= 5 && settings.dataBits <= 8) {
        line.c_cflag =
            (line.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | kSizes[settings.dataBits - 5];
    }
    if (settings.stopBits == 1) line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    if (settings.stopBits == 2) line.c_cflag |= CSTOPB;

    if (settings.flow == 'H') line.c_cflag |= CRTSCTS;
    if (settings.flow == 'S') line.c_iflag |= IXON | IXOFF;
    if (::tcsetattr(fd, TCSANOW, &line) != 0) return false;

    // DTR and RTS on; a line that has no modem lines (a pseudo-terminal) ignores it.
    int bits = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &bits);
    return true;
}

bool CVTSerial::Close() {
    const int state = GetState();
    if (state == kVTStateOpening || state == kVTStateClosing) return false;
    if (state == kVTStateClosed) {
        stopThread();
        closePort();
        return true;
    }
    // Of several threads closing at once, only the one that makes this move goes on; the others
    // get false.
    if (!moveState(kVTStateOpen, kVTStateClosing)) return false;
    NotifyStatus(kVTStateClosing, kVTStatusCloseBegin);
    stopThread();
    closePort();
    {
        CVTLock lock(transmitLock_);
        pending_ = 0;
    }
    // Last, so that no Open can begin while the old thread and port are still being taken down.
    setState(kVTStateClosed);
    return true;
}

void CVTSerial::stopThread() {
    // The signal ends Run's poll early, so Stop need not wait out the slice. The drain afterwards
    // keeps a leftover signal from waking the next run.
    wake_.signal();
    Stop();
    wake_.drain();
}

void CVTSerial::closePort() {
    // The exchange lets one caller only take the descriptor, so repeated calls close it once.
    const int fd = port_.exchange(-1);
    if (fd < 0) return;
    // A port whose flock another holds keeps that holder's flag.
    if (std::exchange(exclusive_, false)) ::ioctl(fd, TIOCNXCL);
    ::close(fd);  // also releases the flock
}

// A return of `length` means queued, not sent; the reader thread does the sending. With 10 bytes
// free, a packet of 12 is refused whole.
int CVTSerial::Write(const void* data, int length) {
    if (data == nullptr || length <= 0 || GetState() != kVTStateOpen) return 0;
    {
        CVTLock lock(transmitLock_);
        // A packet cut in two would reach the unit as garbage: all or nothing.
        if (length > kBufferSize - pending_) {
            vtSetLastError(kVTErrorBufferOverflow);
            return 0;
        }
        std::memcpy(transmit_.data() + pending_, data, static_cast<std::size_t>(length));
        pending_ += length;
    }
    // Wakes the reader, which sends in that same cycle instead of after the rest of its slice.
    wake_.signal();
    return length;
}

int CVTSerial::GetPendingTransmit() {
    CVTLock lock(transmitLock_);
    return pending_;
}

int CVTSerial::GetReplyTimeout() const {
    const long timeout = static_cast<long>(baud_.load()) * 1000 / 19200;
    if (timeout < 200) return 200;
    if (timeout > 4000) return 4000;
    return static_cast<int>(timeout);
}

// Serial data goes to the listener's OnReceive, where the base would call OnData.
int CVTSerial::NotifyData(const std::uint8_t* data, int length) {
    CVTCommCallback* callback = GetCallback();
    return callback != nullptr ? callback->OnReceive(this, data, length) : 0;
}

void CVTSerial::SetModemLineReader(ModemLineReader reader) {
    // The reader thread calls this function under the same lock, so it is never replaced in
    // mid-call. An empty one restores the ioctl.
    std::lock_guard lock(modemMutex_);
    modemLineReader_ = reader ? std::move(reader) : ModemLineReader(readModemLines);
}

bool CVTSerial::AreLinesPresent() {
    std::lock_guard lock(modemMutex_);
    return linesPresent_;
}

// Lines are present while CTS and DSR are both on, and lost once that was last seen more than
// kLinesLostAfterMs ago. With `notify` false a change is still recorded, so no later poll reports
// it.
void CVTSerial::PollModemStatus(bool notify) {
    if (GetState() != kVTStateOpen) return;
    const int fd = port_.load();
    if (fd < 0) return;
    int report = 0;
    {
        std::lock_guard lock(modemMutex_);
        const auto bits = modemLineReader_(fd);
        // An unreadable status tells nothing, so the last known state stands.
        if (!bits) return;
        // Unsigned subtraction keeps the age right when the tick count wraps: seen at 0xFFFFFFF0
        // and now 0x10 is 32 ms.
        const std::uint32_t now = platform::Clock::current().tickCount();
        if ((*bits & TIOCM_CTS) != 0 && (*bits & TIOCM_DSR) != 0) {
            if (!linesPresent_) {
                linesPresent_ = true;
                report = kVTStatusLinesBack;
            }
            linesSeen_ = true;
            linesSeenTick_ = now;
        } else if (linesPresent_ && linesSeen_ &&
                   static_cast<std::uint32_t>(now - linesSeenTick_) > kLinesLostAfterMs) {
            linesPresent_ = false;
            report = kVTStatusLinesLost;
        }
    }
    // Reported after the lock is released, so the listener may itself call AreLinesPresent.
    if (notify && report != 0) NotifyStatus(kVTStateLink, report);
}

// Holds the lock across the write, which is short because the descriptor does not block. If 60 of
// 100 bytes are accepted, the other 40 move to the front and keep their order.
void CVTSerial::transmit() {
    CVTLock lock(transmitLock_);
    if (pending_ == 0) return;
    const ssize_t written =
        ::write(port_.load(), transmit_.data(), static_cast<std::size_t>(pending_));
    if (written <= 0) return;  // the bytes stay for the next cycle
    pending_ -= static_cast<int>(written);
    if (pending_ > 0) {
        std::memmove(transmit_.data(), transmit_.data() + written,
                     static_cast<std::size_t>(pending_));
    }
}

void CVTSerial::Run() {
    const int fd = port_.load();
    int cycle = 0;
    while (!IsStopRequested()) {
        // POLLOUT is asked for only with bytes waiting; an idle port is nearly always writable and
        // would make poll return at once, over and over.
        const bool sending = GetPendingTransmit() > 0;
        pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0},
                         {wake_.fd(), POLLIN, 0}};
        ::poll(fds, 2, kReadSliceMs);
        // Drained before transmit, so a Write that comes later leaves its signal standing for the
        // next poll.
        if (fds[1].revents != 0) wake_.drain();
        if (IsStopRequested()) break;
        bool hungUp = false;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            // Hang-up and error events are read as well, because the result of read decides: 0
            // bytes, or an error other than EAGAIN and EINTR, counts as a hung-up line.
            const ssize_t got = ::read(fd, receive_.data(), kBufferSize);
            if (got > 0) {
                NotifyData(receive_.data(), static_cast<int>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                hungUp = true;
            }
        }
        transmit();
        if (++cycle % kModemPollCycles == 0 && modemWatch_) PollModemStatus(true);
        if (hungUp) {
            // A hung-up line reports ready at once on every poll; pace it instead.
            pollfd wake = {wake_.fd(), POLLIN, 0};
            ::poll(&wake, 1, kReadSliceMs);
        }
    }
}
