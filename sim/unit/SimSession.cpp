/*
 * Runs one link on its own thread: run() waits for input or the waker, gathers bytes in pending_,
 * and process() cuts them into text lines or binary frames according to phase_. A network link
 * moves from user name to password to text to binary, while a serial link starts in binary. The
 * unit supplies the answers and, once the link is attached, can also send through sink() from
 * other threads, so writes share writeMutex_. The session must be owned by a shared pointer before
 * start(), because sink() relies on weak_from_this().
 */
#include "sim/unit/SimSession.h"

#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/clock/Clock.h"

namespace sim {

namespace {

constexpr int kMaxLoginFailures = 3;
// Limits text that has no line end yet: 4096 bytes may wait for one, 4097 are discarded.
constexpr std::size_t kMaxPendingText = 4096;

bool isLineEnd(std::uint8_t byte) {
    return byte == '\r' || byte == '\n';
}

// A rate outside the table, such as 14400, gives nullopt, which atUnitSpeed() treats as a match.
std::optional<speed_t> speedOf(int baud) {
    static constexpr std::pair<int, speed_t> kSpeeds[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto& [rate, speed] : kSpeeds) {
        if (rate == baud) return speed;
    }
    return std::nullopt;
}

}  // namespace

SimSession::SimSession(SimUnit& unit, int fd, Kind kind)
    : unit_(unit),
      fd_(fd),
      kind_(kind),
      phase_(kind == Kind::kNetwork ? Phase::kUser : Phase::kBinary) {}

SimSession::~SimSession() {
    // The thread is joined before the descriptor closes, so it cannot read from a number the
    // system has since given to another file.
    stop();
    if (fd_ >= 0) ::close(fd_);
}

void SimSession::start() {
    thread_ = std::thread([this] { run(); });
}

void SimSession::stop() {
    // The flag goes up before both wake-ups: the waker ends a poll, the condition variable ends a
    // reply delay. Taking delayMutex_ for the notify closes the gap between the waiter checking
    // the flag and falling asleep, in which the notify would be lost.
    stopping_ = true;
    waker_.wake();
    {
        std::lock_guard lock(delayMutex_);
        delayWake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

SimUnit::LinkSink SimSession::sink() {
    // A weak pointer, so the sink kept by the unit does not keep the session alive; once the
    // session is gone the call does nothing.
    return [session = weak_from_this()](const Bytes& bytes) {
        if (auto held = session.lock()) held->send(bytes);
    };
}

void SimSession::send(const Bytes& bytes) {
    // Held for the whole loop, since a partial write would otherwise let another thread's bytes
    // land in the middle of this message.
    std::lock_guard lock(writeMutex_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t written =
            kind_ == Kind::kNetwork
                ? ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                : ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        // The rest of the message is dropped without a report to the caller.
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

void SimSession::send(const std::string& text) {
    send(Bytes(text.begin(), text.end()));
}

void SimSession::run() {
    if (kind_ == Kind::kNetwork) {
        // The fault holds back just the prompt; the phase is still kUser, so a client that sends
        // its name anyway can log in.
        if (unit_.fault() != SimFault::kNoPrompt) send(std::string("user: "));
    } else {
        linkId_ = unit_.attachLink(sink());
    }
    std::uint8_t buffer[4096];
    while (!stopping_) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {waker_.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0 || stopping_) break;
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got > 0) {
            // Bytes at the wrong speed are read and then discarded; left unread, they would make
            // the next poll return at once.
            if (kind_ == Kind::kSerial && !atUnitSpeed()) continue;
            pending_.insert(pending_.end(), buffer, buffer + got);
            process();
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Reached at end of input or on a read error. A network session ends here; a serial one
        // does so if endWithInput() was called, and otherwise pauses up to 50 ms on the waker, so
        // stop() need not wait out the pause.
        if (kind_ == Kind::kNetwork || endWithInput_) break;
        // A serial line without a reader on the other side: wait for one, paced.
        pollfd wake = {waker_.fd(), POLLIN, 0};
        ::poll(&wake, 1, 50);
    }
    // linkId_ is still 0 when a network client left before binary mode, so there is nothing to
    // detach.
    if (linkId_ != 0) unit_.detachLink(linkId_);
    // Set last, so whoever sees it and destroys the session waits just for a thread that is about
    // to return.
    finished_ = true;
}

void SimSession::process() {
    while (!pending_.empty() && !stopping_) {
        // Checked on each round because a line can change the phase: frame bytes that arrive in
        // the same read as "BinaryMode\r\n" are handled as frames.
        if (phase_ == Phase::kBinary) {
            processFrames(kind_ == Kind::kSerial);
            return;
        }
        // The LF of a CR LF that arrived apart from its CR.
        if (afterCr_ && pending_.front() == '\n') {
            pending_.erase(pending_.begin());
            afterCr_ = false;
            continue;
        }
        auto end = std::find_if(pending_.begin(), pending_.end(), isLineEnd);
        if (end == pending_.end()) {
            if (pending_.size() > kMaxPendingText) pending_.clear();
            return;
        }
        const std::string line(pending_.begin(), end);
        // With "bob\r" in one read and "\nsecret\r" in the next, the flag makes the LF be skipped;
        // otherwise it would end an empty line and count as an empty password.
        afterCr_ = *end == '\r';
        pending_.erase(pending_.begin(), end + 1);
        if (afterCr_ && !pending_.empty() && pending_.front() == '\n') {
            pending_.erase(pending_.begin());
            afterCr_ = false;
        }
        // An empty user name or password is still an answer to its prompt.
        const bool credential = phase_ == Phase::kUser || phase_ == Phase::kPassword;
        if (line.empty() && !credential) continue;
        if (!processLine(line)) return;
    }
}

bool SimSession::processLine(const std::string& line) {
    // Tested before the phase, so a probe in the middle of a login is not taken for a user name or
    // password and leaves the dialogue where it was.
    if (line == "TANDU?") {
        unit_.countProbe();
        if (unit_.fault() != SimFault::kSilent) send(unit_.probeAnswer());
        return true;
    }
    switch (phase_) {
        case Phase::kUser:
            user_ = line;
            unit_.countUserName();
            if (unit_.fault() != SimFault::kNoPasswordPrompt) send(std::string("pass: "));
            phase_ = Phase::kPassword;
            return true;
        case Phase::kPassword:
            // The login is checked before the fault, so the unit sees the attempt even when the
            // answer is withheld.
            if (unit_.checkLogin(user_, line) && unit_.fault() != SimFault::kNoLoginAnswer) {
                send(std::string("Text Mode Engaged\r\n"));
                phase_ = Phase::kText;
                return true;
            }
            // The phase stays kPassword and the failure is not counted, so the next line is tried
            // as another password for the same user.
            if (unit_.fault() == SimFault::kNoLoginAnswer) return true;
            send(std::string("Invalid\r\n"));
            // Failures add up over the whole session, whatever the user name: the third gets
            // "Invalid" and then the link drops, without a new prompt.
            if (++failedLogins_ >= kMaxLoginFailures) {
                dropLink();
                return false;
            }
            send(std::string("user: "));
            phase_ = Phase::kUser;
            return true;
        case Phase::kText:
            if (line == "BinaryMode") {
                if (!unit_.acceptBinaryMode()) {
                    send(std::string("Too many\r\n"));
                    dropLink();
                    return false;
                }
                phase_ = Phase::kBinary;
                // Attached before the confirmation is sent, so a client that has read "Binary" is
                // already reachable for reports.
                linkId_ = unit_.attachLink(sink());
                send(std::string("Binary\r\n"));
                return true;
            }
            if (auto answer = unit_.handleTextLine(line); !answer.empty()) send(answer);
            return true;
        case Phase::kBinary:
            return true;
    }
    return true;
}

void SimSession::processFrames(bool mixedWithText) {
    while (!pending_.empty() && !stopping_) {
        if (mixedWithText) {
            // A serial line carries text probes ("#.. UID") between binary frames.
            auto start = std::find_if(pending_.begin(), pending_.end(),
                                      [](std::uint8_t b) { return b == '@' || b == '#'; });
            // Bytes ahead of the first '@' or '#' are noise on the line; with neither present the
            // whole buffer goes.
            pending_.erase(pending_.begin(), start);
            if (pending_.empty()) return;
            if (pending_.front() == '#') {
                auto end = std::find_if(pending_.begin(), pending_.end(), isLineEnd);
                if (end == pending_.end()) {
                    if (pending_.size() > kMaxPendingText) pending_.clear();
                    return;
                }
                const std::string line(pending_.begin(), end);
                pending_.erase(pending_.begin(), end + 1);
                if (auto answer = unit_.handleTextLine(line); !answer.empty()) send(answer);
                continue;
            }
        }
        const auto found = SimFrame::find(pending_.data(), pending_.size());
        switch (found.scan) {
            case SimFrame::Scan::kNone:
                pending_.clear();
                return;
            case SimFrame::Scan::kIncomplete:
                // Keeps the data from the frame's start, so the next read can complete it.
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(found.start));
                return;
            case SimFrame::Scan::kBad:
                // Skips just past the bad start byte, not the whole stretch, so a good frame
                // beginning inside it is still found.
                pending_.erase(pending_.begin(),
                               pending_.begin() + static_cast<long>(found.start + 1));
                continue;
            case SimFrame::Scan::kFrame:
                break;
        }
        unit_.logWire("recv", pending_.data() + found.start, found.length);
        const auto frame = SimFrame::decode(pending_.data() + found.start, found.length);
        // Removed before the frame is handled, since dropLink() may empty pending_ and these
        // offsets would then point past its end.
        pending_.erase(pending_.begin(),
                       pending_.begin() + static_cast<long>(found.start + found.length));
        if (!frame) continue;
        const SimAction action = unit_.handleFrame(*frame);
        perform(action);
        if (action.dropLink) return;
    }
}

void SimSession::perform(const SimAction& action) {
    // The wait blocks this link's thread, so later input stays unread until it ends. stop() cuts
    // it short, and the replies below are still attempted.
    if (action.delay.count() > 0) {
        std::unique_lock lock(delayMutex_);
        platform::Clock::current().waitFor(lock, delayWake_, action.delay,
                                           [this] { return stopping_.load(); });
    }
    for (const auto& reply : action.replies) {
        unit_.logWire("sent", reply.data(), reply.size());
        send(reply);
    }
    if (!action.report.empty()) unit_.sendReportExcept(action.report, linkId_);
    if (action.dropLink) dropLink();
}

bool SimSession::atUnitSpeed() const {
    // When the wanted speed has no constant or the settings cannot be read, the line counts as
    // matching, so input is not thrown away on a guess.
    const auto wanted = speedOf(unit_.config().serialBaud);
    termios line{};
    // The master side of a pseudo-terminal reports the settings its slave was given.
    if (!wanted || ::tcgetattr(fd_, &line) != 0) return true;
    return ::cfgetospeed(&line) == *wanted;
}

// Shuts the connection down but leaves fd_ open, because this runs on the session's own thread:
// run() then reads the end of input and finishes, and the destructor closes the descriptor.
void SimSession::dropLink() {
    pending_.clear();
    // A serial line cannot be dropped from this side; the unit just stays quiet there.
    if (kind_ == Kind::kNetwork) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace sim
