#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sim/unit/SimFrame.h"

namespace sim {

// Protocol device types of the three models.
enum SimModel : std::uint8_t { kModelQ47 = 19, kModelQ45 = 20, kModelNimbra = 21 };

// Parses "Q45", "Q47", "Nimbra" (any case) or the device type number.
std::optional<SimModel> parseModel(const std::string& text);

struct SimUnitConfig {
    SimModel model = kModelQ45;
    std::uint8_t deviceId = 0;
    std::uint32_t uid = 0x00C0FFEE;
    std::string label = "Sim Unit";
    // Empty user name and password: any login is accepted.
    std::string user;
    std::string password;
    std::uint8_t unitFlags = 0;
    // The unit's own IPv4 address (host order) as its discovery answer gives it.
    std::uint32_t ipAddress = 0x7F000001;
    bool hardwareFlow = false;
    // The only line speed at which the unit understands its serial line.
    int serialBaud = 19200;
    // Size of the discovery answer: the 131-byte answer at its end, zeros before it.
    std::size_t probeAnswerSize = 131;
    // Bytes per PUTGET page served.
    std::size_t pageSize = 384;
};

enum class SimFault {
    kNone,
    kSilent,              // receives and counts, never answers
    kSilentAfterConnect,  // answers the identity requests of a connect, then nothing
    kDropLink,            // closes the link on the next frame
    kDropAfterAnswer,     // answers the next frame, then closes the link
    kLate,                // answers after the late delay (on the process clock)
    kError,               // answers every frame with ERROR and the error code
    kRejectLogin,         // answers every login with "Invalid"
    kTooMany,             // answers "BinaryMode" with "Too many"
    kNoPrompt,            // accepts a TCP session but never prompts for the login
    kNoPasswordPrompt,    // takes the user name but never prompts for the password
    kNoLoginAnswer,       // counts the login but never answers it
    kDropInRead,          // closes the link at a PUTGET read, once, after answering some
    kDropInUpload,        // closes the link once, past the middle of a firmware upload
    // The read of the unit's own record (PUTGET request of channel 0, group U) answered
    // wrongly; every other frame as usual:
    kRecordAddressOnly,   // by its address alone, without the record
    kRecordOtherCommand,  // by another command's reply (DID)
    kRecordOtherModel,    // by the record, sent as another model's
    kRecordShort,         // by the record's first word alone
    kRecordFailed,        // as failed: the record with the value word -1
};

// What the unit does about one received frame.
struct SimAction {
    std::vector<Bytes> replies;
    bool dropLink = false;  // after the replies
    // What the unit tells its other links about a change made on this one.
    Bytes report;
    std::chrono::milliseconds delay{0};
};

// The behaviour of one simulated unit, shared by all of its links (TCP sessions, the
// serial line and the discovery responder). Thread-safe.
class SimUnit {
  public:
    explicit SimUnit(SimUnitConfig config = {});

    const SimUnitConfig& config() const { return config_; }
    std::uint8_t deviceType() const { return config_.model; }
    char typeCharacter() const;

    void setFault(SimFault fault);
    void setLateDelay(std::chrono::milliseconds delay);
    void setErrorCode(std::uint32_t code);
    // With kDropInRead: the PUTGET reads answered before the link is dropped.
    void setReadsBeforeDrop(std::size_t reads);
    SimFault fault() const;

    // Login dialogue: true when the credentials are accepted.
    bool checkLogin(const std::string& user, const std::string& password);
    // False when "BinaryMode" is refused with "Too many".
    bool acceptBinaryMode() const;

    SimAction handleFrame(const SimFrame& frame);
    // Answers one text line ("#.. UID", "#.. FLOW", "#.. LABEL 0 U"); empty for none.
    std::string handleTextLine(const std::string& line);
    // The discovery answer: 131 bytes, or probeAnswerSize with the 131 at its end.
    Bytes probeAnswer() const;

    // Data blocks served by PUTGET and replaced by PUTGET writes.
    void setBlock(std::uint8_t channel, std::uint8_t group, Bytes data);
    Bytes block(std::uint8_t channel, std::uint8_t group) const;
    // The argument words last set for a command (addressed: per channel and group).
    std::optional<std::vector<std::uint32_t>> stored(std::uint16_t command, std::uint8_t channel,
                                                     std::uint8_t group) const;

    // Spontaneous reports go to every attached link.
    using LinkSink = std::function<void(const Bytes&)>;
    int attachLink(LinkSink sink);
    void detachLink(int id);
    void sendReport(const SimFrame& frame);
    // Any bytes, as they are: a frame in pieces, or bytes that are no frame.
    void sendBytes(const Bytes& bytes);
    // A change report to every link but `except` (the link that made the change).
    void sendReportExcept(const Bytes& bytes, int except);
    // Runs on the reporting thread after the links to report to are taken and before
    // the report goes out, so a test can drop links right then.
    void setReportHook(std::function<void()> hook);
    std::size_t linkCount() const;

    // A model's own meaning of a set, run under the unit's lock once the set is kept and
    // its echo made: `page` is the data block of the frame's channel and group (empty
    // when there is none) and may be changed; frames added to `replies` follow the echo.
    using SetHook =
        std::function<void(const SimFrame& frame, Bytes& page, std::vector<Bytes>& replies)>;
    void addSetHook(SetHook hook);
    // Any data block, for a set hook that changes another block than its frame's: only
    // while the hook runs, under the unit's lock. A missing block is made empty.
    Bytes& blockInSetHook(std::uint8_t channel, std::uint8_t group) {
        return blocks_[{channel, group}];
    }

    // Every binary frame received ("recv") and sent ("sent"), for the wire log.
    using WireSink =
        std::function<void(const char* direction, const std::uint8_t* data, std::size_t size)>;
    void setWireSink(WireSink sink);
    void logWire(const char* direction, const std::uint8_t* data, std::size_t size) const;

    // Meters the links asked for with LVLREPORT: (channel, group, meter type).
    using MeterKey = std::tuple<std::uint8_t, std::uint8_t, std::uint16_t>;
    std::vector<MeterKey> meters() const;

    // Counters for tests.
    std::size_t receivedCount(std::uint16_t command) const;
    std::size_t receivedFrames() const;
    std::size_t loginAttempts() const;
    // User names taken at the login's first prompt.
    std::size_t userNames() const;
    std::size_t probesAnswered() const;
    // Every frame received for `command`, oldest first.
    std::vector<SimFrame> receivedLog(std::uint16_t command) const;
    void countProbe();
    void countUserName();
    // Waits in real time (bounded) until `command` was received `count` times.
    bool awaitReceived(std::uint16_t command, std::size_t count,
                       std::chrono::milliseconds realTimeout = std::chrono::seconds(5)) const;

  private:
    using StateKey = std::tuple<std::uint16_t, std::uint8_t, std::uint8_t>;

    bool addressedToMe(const SimFrame& frame) const;
    SimFrame replyFrame(const SimFrame& to) const;
    SimFrame errorFrame(const SimFrame& to) const;
    SimAction answer(const SimFrame& frame);
    SimAction answerRecordReadWrongly(const SimFrame& frame);
    bool takeUploadedVersion(std::uint8_t channel, Bytes& report);
    StateKey keyOf(const SimFrame& frame) const;
    void applyGain(const SimFrame& frame);
    void applyMeter(const SimFrame& frame);

    SimUnitConfig config_;
    mutable std::mutex mutex_;
    mutable std::condition_variable received_;
    SimFault fault_ = SimFault::kNone;
    std::chrono::milliseconds lateDelay_{3500};
    std::uint32_t errorCode_ = 0x80000005;
    std::map<StateKey, std::vector<std::uint32_t>> state_;
    std::map<std::pair<std::uint8_t, std::uint8_t>, Bytes> blocks_;
    std::map<std::pair<std::uint8_t, std::uint8_t>, Bytes> incoming_;
    std::map<std::uint16_t, std::size_t> counts_;
    std::map<std::uint16_t, std::vector<SimFrame>> log_;
    std::size_t frames_ = 0;
    std::size_t logins_ = 0;
    std::size_t userNames_ = 0;
    std::size_t probes_ = 0;
    std::map<int, LinkSink> links_;
    std::function<void()> reportHook_;
    int nextLink_ = 1;
    std::size_t readsBeforeDrop_ = 4;
    std::size_t readsAnswered_ = 0;
    std::vector<MeterKey> meters_;
    mutable std::mutex wireMutex_;
    WireSink wireSink_;
    std::vector<SetHook> setHooks_;
};

}  // namespace sim
