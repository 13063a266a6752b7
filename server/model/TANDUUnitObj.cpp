/*
 * Carries client requests to a device as KDP packets and turns the device's reports into stored
 * state and events. Outgoing work builds a packet and passes it to SendToEngine; incoming packets
 * enter at OnPacket, go to the model's HandleUnitPacket, and HandleSharedReport is there to take
 * the kinds that need no model knowledge. The two directions meet in fields behind mutex_, such as
 * the upload state, the clock offset and the log path, so a request often just records what it
 * waits for and a later report completes it. The engine lives from the constructor to CloseEngine,
 * and the methods that use it cope with its absence.
 */
#include "server/model/TANDUUnitObj.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/files/FilePath.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/core/kdp/KDPProtocolTexts.h"
#include "server/core/locator/TANDULocator.h"
#include "server/core/service/LogMessage.h"
#include "server/core/text/DateText.h"
#include "server/model/KDPUnitEngine.h"

namespace {

using namespace TANDUServeLib;

constexpr const char* kNoProtocolText = "No protocol object associated.";
constexpr const char* kResettingText = "Remote device is resetting";
constexpr const char* kCouldNotOpenText = "Could not open file.";
constexpr const char* kErrorReadingText = "Error reading file.";
constexpr const char* kFailedFirmwareText = "Failed to Transmit Firmware!";
constexpr const char* kFailedCancelText = "Failed to Cancel Upload!";
constexpr const char* kCouldNotResetText = "Could not send Reset.";
constexpr const char* kDescriptionText = "Value must be 1-255 characters.";
constexpr const char* kClockLengthText = "Clock must  <  32 characters long.";
constexpr const char* kClockFormText = "Invalid time conversion. Time must be MM/DD/YYYY HH:MM:SS";
constexpr const char* kClockYearText =
    "Clock dates must have year  <= 2037 for compatibility with firmware.";
// Compared with >=, so 31 characters pass and 32 are refused.
constexpr std::size_t kClockTextLimit = 32;
constexpr std::size_t kSysResultChars = 40;
// One less than kLoginSize, which leaves the last byte of the user and password fields for the
// terminator.
constexpr std::size_t kLoginChars = 12;
constexpr std::size_t kPortChars = 10;
constexpr std::uint8_t kUploadFlag = 0x02;
constexpr std::uint16_t kLogReplyValue = 257;
constexpr std::uint8_t kUnitChannel = 1;
constexpr std::uint32_t kUnitGroup = GRP_UNIT;
constexpr std::uint16_t kMaxUploadChannel = 6;
constexpr std::uint16_t kUploadDoneStatus = 255;

// Copies at most size-1 bytes and terminates.
template <std::size_t N>
void CopyField(char (&field)[N], std::string_view text, std::size_t maxChars = N - 1) {
    // The smallest of three limits wins: a 20-character password for the 13-byte field with
    // maxChars 12 keeps 12 characters and loses the rest without an error.
    const std::size_t length = std::min({text.size(), maxChars, N - 1});
    // Clearing the whole field both terminates the text and removes the tail of a longer earlier
    // one. It happens before the copy, so `text` must not point into `field` itself.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), length);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal is given no end for `b` and would read past a
    // shorter one. The casts are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Reads the digits of `text` from `pos` (at least one, at most `maxDigits`).
bool ReadNumber(std::string_view text, std::size_t& pos, std::size_t maxDigits, int& value) {
    // On failure `value` is 0 and `pos` has not moved. Digits beyond `maxDigits` stay unread, so
    // the caller's next Expect meets a digit and fails: with a limit of 2, "123/" stops at the 3.
    std::size_t digits = 0;
    value = 0;
    // The digit limit also keeps `value` from overflowing: the callers here ask for at most four
    // digits, so 9999 is the largest result.
    while (pos < text.size() && digits < maxDigits &&
           std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits > 0;
}

// Moves `pos` on a match and leaves it alone otherwise, including at the end of the text, so calls
// can be chained with &&.
bool Expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

// The factory receives `this` while the model class is not yet constructed, so it may store the
// pointer but must not cause reports that end in the model's hooks. A factory that returns null
// leaves the unit without an engine, which AsyncConnect and AsyncDisconnect answer with an error
// text.
CTANDUUnitObj::CTANDUUnitObj(EngineFactory factory) {
    engine_ = factory ? factory(this) : std::make_unique<KDPUnitEngine>(this);
}

// Does nothing more when the model has already closed, since engine_ is then null.
CTANDUUnitObj::~CTANDUUnitObj() {
    CloseEngine();
}

void CTANDUUnitObj::CloseEngine() {
    if (!engine_) return;
    // Let go of inside one of the engine's callbacks, the unit cannot wait for the
    // close there: that thread would have to run it. Detach closes the link instead.
    if (engine_->HasComm() && !engine_->IsEngineThread()) {
        // Disconnect starts the close; the loop below waits for HasComm to turn false. With 20
        // seconds and a 50 ms pause that is at most about 400 polls.
        engine_->Disconnect();
        platform::Clock& clock = platform::Clock::current();
        const auto deadline = clock.deadlineAfter(kCloseWait);
        while (engine_->HasComm() && clock.now() < deadline) clock.sleepFor(kClosePoll);
        // The loop ends either because the link closed or because time ran out, so the state is
        // asked once more to tell the two apart.
        if (engine_->HasComm()) {
            LogMessage("Unit", 0, "The link of %s did not close in time and was closed by force.",
                       ConnectionString().c_str());
        }
    }
    // Runs on each path with an engine, also when no link was up or the wait was skipped, and
    // before the reset, so that the callbacks are cut off before the engine object goes away.
    engine_->Detach();
    engine_.reset();
}

// ---- the engine's reports ----

void CTANDUUnitObj::OnAsyncUpdate(int percent, const std::string& message) {
    FireAsyncUpdate(message, percent);
}
void CTANDUUnitObj::OnAsyncError(int code, const std::string& text) {
    FireAsyncError(code, text);
}
void CTANDUUnitObj::OnAnimateComm() {
    FireAnimateComm();
}
void CTANDUUnitObj::OnAsyncFinish(bool success, const std::string& text) {
    FireAsyncFinish(success, text);
}
void CTANDUUnitObj::OnRequestUserPassword() {
    FireAsyncRequestUserPassword();
}

// Reached from the engine and also from HandleSharedReport when the device announces a reset, so
// the same loss can be reported twice.
void CTANDUUnitObj::OnConnectionLost(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        // Test and set happen under one lock, so of two threads reporting together one goes on and
        // the other returns. AsyncConnect clears the flag for the next connection.
        if (lost_) return;
        lost_ = true;
    }
    // Called after the lock is released: mutex_ is not recursive, and a callback from the engine
    // under it would deadlock.
    if (engine_) engine_->MarkLost();
    FireAsyncError(kLostCode, text);
}

void CTANDUUnitObj::GetUserPassword(std::string& user, std::string& password) {
    std::lock_guard lock(mutex_);
    user = user_;
    password = password_;
}

// A change in either direction clears the silence, and does so before the hook runs, so a model
// that asks UnitSilent inside SetUnitHasComm gets false.
void CTANDUUnitObj::OnCommStateChanged(int state) {
    {
        std::lock_guard lock(mutex_);
        silent_ = false;
    }
    SetUnitHasComm(state);
}

void CTANDUUnitObj::OnPacket(std::shared_ptr<kdp::CKDPBinPacket> packet) {
    // A null packet does not count as hearing from the unit: silent_ keeps its value.
    if (!packet) return;
    {
        std::lock_guard lock(mutex_);
        silent_ = false;
    }
    HandleUnitPacket(packet);
}

void CTANDUUnitObj::OnUnitSilent() {
    std::lock_guard lock(mutex_);
    silent_ = true;
}

bool CTANDUUnitObj::UnitSilent() const {
    std::lock_guard lock(mutex_);
    return silent_;
}

// ---- what blocks tell their unit ----

void CTANDUUnitObj::OnChildNameChanged(std::uint32_t group, std::uint16_t channel,
                                       std::string_view name) {
    {
        // The event carries just a property id, so these fields tell the client which child it was
        // about. They are set together under one lock, and a later change overwrites them. The
        // name is cut to 80 characters.
        std::lock_guard lock(mutex_);
        childGroup_ = group;
        childChannel_ = channel;
        CopyField(childName_, name);
    }
    FireSiteDataChanged(PRP_CHILDNAME, true);
}

// Shares childGroup_ and childChannel_ with the name change above; childName_ is left as it was
// and may belong to another child.
void CTANDUUnitObj::OnChildPropertyChanged(std::uint32_t group, std::uint16_t channel,
                                           EPropertyOrd property) {
    {
        std::lock_guard lock(mutex_);
        childGroup_ = group;
        childChannel_ = channel;
        childPropID_ = property;
    }
    FireSiteDataChanged(PRP_CHILDPROPERTY, true);
}

// ---- usage counting ----

void CTANDUUnitObj::IncrementUsage() {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        // True just on the step from 0 to 1, so a second user raises the count without switching
        // the reports on again.
        first = ++gateUsage_ == 1;
    }
    if (first) {
        SetGateReport(true);
        FireSiteDataChanged(PRP_GATEREPORT, false);
    }
    // A gate user counts as a meter user too, so the meter count goes up with each call, not just
    // the first.
    IncrementMeterUsage();
}

// Undoes one IncrementUsage, in both counts, so the two calls must be paired.
void CTANDUUnitObj::DecrementUsage() {
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        // The count stops at 0: going from 1 to 0 sets `last`, while a call at 0 changes nothing
        // here and does not switch the gate reports off again.
        if (gateUsage_ > 0) last = --gateUsage_ == 0;
    }
    if (last) {
        SetGateReport(false);
        FireSiteDataChanged(PRP_GATEREPORT, false);
    }
    DecrementMeterUsage();
}

void CTANDUUnitObj::IncrementMeterUsage() {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = ++meterUsage_ == 1;
    }
    // The hook runs after the lock is released, so a model may call the unit's own getters from
    // it.
    if (first) EnableLevelReports();
}

void CTANDUUnitObj::DecrementMeterUsage() {
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        if (meterUsage_ > 0) last = --meterUsage_ == 0;
    }
    // Reached when neither a direct meter user nor a gate user is left, as IncrementUsage counts
    // in here as well.
    if (last) {
        ClearLevelReports();
        FireSiteDataChanged(PRP_REPORTRATE, false);
    }
}

int CTANDUUnitObj::GateUsage() const {
    std::lock_guard lock(mutex_);
    return gateUsage_;
}
int CTANDUUnitObj::MeterUsage() const {
    std::lock_guard lock(mutex_);
    return meterUsage_;
}

// ---- connection ----

UnitResult CTANDUUnitObj::AsyncConnect() {
    if (!engine_) return {1, kNoProtocolText};
    int type = 0;
    std::string connection;
    {
        std::lock_guard lock(mutex_);
        // Cleared before Connect is called, so that a loss reported during the new attempt is
        // raised instead of being taken for the old one.
        lost_ = false;
        type = connectionType_;
        connection = connectionString_;
    }
    const int result = engine_->Connect(type, connection);
    // The engine's own code survives just in the text; the client gets code 1 for whatever
    // non-zero result came back.
    if (result != 0) return {1, kdp::KDPStatusText(result)};
    return UnitResult::Ok();
}

UnitResult CTANDUUnitObj::AsyncDisconnect() {
    if (!engine_) return {1, kNoProtocolText};
    // Ok means the close was asked for, not that it is done: HasComm can stay true for a while,
    // which is why CloseEngine polls after the same call.
    engine_->Disconnect();
    return UnitResult::Ok();
}

bool CTANDUUnitObj::UnitHasComm() const {
    return engine_ && engine_->HasComm();
}

// False covers three cases alike: a packet that could not be built, a unit without an engine, and
// an engine that answered 0.
bool CTANDUUnitObj::SendToEngine(const PacketPtr& packet, int priority) {
    if (!packet || !engine_) return false;
    // The stamping happens here so that the code building packets need not know the model. It must
    // come before SendKDP, which takes the packet over.
    packet->SetDeviceType(kdp::CKDPBinPacket::ObjectTypeToDeviceType(UnitObjectType()));
    packet->SetDeviceId(UnitDeviceId());
    return engine_->SendKDP(packet, priority) != 0;
}

bool CTANDUUnitObj::SendCommand(std::uint16_t command, std::uint32_t value, int priority) {
    std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(command, value);
    return packet && SendToEngine(packet, priority);
}

void CTANDUUnitObj::BuildSerialConnectionString(int baud, bool flow) {
    std::string old = ConnectionString();
    // Without a colon find returns npos and the minimum makes it 10 characters. Example:
    // "COM3:9600,N,8,1,N" yields "COM3", and with baud 38400 and flow on the new text is
    // "COM3:38400,N,8,1,H".
    std::string port = old.substr(0, std::min(old.find(':'), kPortChars));
    char text[kConnectionStringSize] = {};
    std::snprintf(text, sizeof text, "%s:%d,N,8,1,%s", port.c_str(), baud, flow ? "H" : "N");
    if (engine_) engine_->SetConnectionString(text);
    // The locator is given the old text along with the new one, which is why the old one was
    // copied before PutConnectionString replaces it.
    if (CTANDULocator* locator = CTANDULocator::Current()) locator->SetConnectionString(old, text);
    PutConnectionString(text);
}

// ---- stored texts and values ----

std::string CTANDUUnitObj::Description() const {
    std::lock_guard lock(mutex_);
    return description_;
}
UnitResult CTANDUUnitObj::PutDescription(std::string_view text) {
    // Refused, not cut: 255 characters fit with the terminator, while 256 return code 2 and leave
    // the stored text untouched.
    if (text.size() >= kDescriptionSize) return {2, kDescriptionText};
    std::lock_guard lock(mutex_);
    CopyField(description_, text);
    return UnitResult::Ok();
}
std::string CTANDUUnitObj::TCPUser() const {
    std::lock_guard lock(mutex_);
    return user_;
}
// Longer names are cut to 12 characters without telling the caller.
void CTANDUUnitObj::PutTCPUser(std::string_view text) {
    std::lock_guard lock(mutex_);
    CopyField(user_, text, kLoginChars);
}
std::string CTANDUUnitObj::TCPPass() const {
    std::lock_guard lock(mutex_);
    return password_;
}
void CTANDUUnitObj::PutTCPPass(std::string_view text) {
    std::lock_guard lock(mutex_);
    CopyField(password_, text, kLoginChars);
}
int CTANDUUnitObj::ConnectionType() const {
    std::lock_guard lock(mutex_);
    return connectionType_;
}
void CTANDUUnitObj::PutConnectionType(int type) {
    std::lock_guard lock(mutex_);
    connectionType_ = type;
}
bool CTANDUUnitObj::IsKnownConnectionType(int type) {
    return type == TANDUServeLib::CONN_NONE || type == TANDUServeLib::CONN_TCP ||
           type == TANDUServeLib::CONN_SERIAL || type == TANDUServeLib::CONN_USB;
}
bool CTANDUUnitObj::IsValidLastReportRate(int rate) {
    // The values 2 to 9 fall in a gap: 1 and 10 pass, 5 and 10001 do not.
    return rate == 0 || rate == 1 || (rate >= 10 && rate <= 10000);
}
std::string CTANDUUnitObj::ConnectionString() const {
    std::lock_guard lock(mutex_);
    return connectionString_;
}
void CTANDUUnitObj::PutConnectionString(std::string_view text) {
    std::lock_guard lock(mutex_);
    CopyField(connectionString_, text);
}
std::uint32_t CTANDUUnitObj::ChildGroup() const {
    std::lock_guard lock(mutex_);
    return childGroup_;
}
void CTANDUUnitObj::PutChildGroup(std::uint32_t group) {
    std::lock_guard lock(mutex_);
    childGroup_ = group;
}
std::uint16_t CTANDUUnitObj::ChildChannel() const {
    std::lock_guard lock(mutex_);
    return childChannel_;
}
void CTANDUUnitObj::PutChildChannel(std::uint16_t channel) {
    std::lock_guard lock(mutex_);
    childChannel_ = channel;
}
std::string CTANDUUnitObj::ChildName() const {
    std::lock_guard lock(mutex_);
    return childName_;
}
CTANDUUnitObj::EPropertyOrd CTANDUUnitObj::ChildPropID() const {
    std::lock_guard lock(mutex_);
    return childPropID_;
}
void CTANDUUnitObj::PutChildPropID(EPropertyOrd property) {
    std::lock_guard lock(mutex_);
    childPropID_ = property;
}
std::uint8_t CTANDUUnitObj::AggregateMute() const {
    std::lock_guard lock(mutex_);
    return mute_;
}
void CTANDUUnitObj::SetAggregateMute(std::uint8_t mute) {
    std::lock_guard lock(mutex_);
    mute_ = mute;
}

// ---- uploads ----

CTANDUUnitObj::UploadState CTANDUUnitObj::Upload() const {
    // Returns a copy taken under the lock, so channel, percent, status and message come from the
    // same moment.
    std::lock_guard lock(mutex_);
    return upload_;
}

// The three upload members differ just in the channel, which tells the unit what kind of file
// arrives.
UnitResult CTANDUUnitObj::AsyncUploadFirmware(std::string_view path) {
    return UploadFile(path, kFirmwareChannel);
}
UnitResult CTANDUUnitObj::AsyncUploadHTMLSkin(std::string_view path) {
    return UploadFile(path, kSkinChannel);
}
UnitResult CTANDUUnitObj::AsyncUploadFirmwareM4X(std::string_view path) {
    return UploadFile(path, kFirmwareM4XChannel);
}

UnitResult CTANDUUnitObj::UploadFile(std::string_view path, std::uint8_t channel) {
    {
        // The state is reset before the path is looked at, so a refused file also wipes the
        // previous upload's result. The reset to 0 percent is what lets HandleRisingUploadUpdate
        // accept low values again.
        std::lock_guard lock(mutex_);
        upload_ = UploadState{};
        upload_.channel = channel;
        upload_.group = kUploadGroup;
    }
    // Taken whole, up to the longest path the system takes: cut it would name another file.
    if (path.empty() || path.size() > platform::kMaxPathBytes) return {1, kCouldNotOpenText};
    // A pipe without a writer would hold the call for good, a device without end fill
    // memory: neither is a firmware file.
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes.
    if (::stat(std::string(path).c_str(), &info) != 0 ||
        !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
        return {1, kCouldNotOpenText};
    std::ifstream file(std::string(path), std::ios::binary);
    if (!file.is_open()) return {1, kCouldNotOpenText};
    CVTSimpleStream stream;
    // Room for the whole file at once, so the pieces are not copied again and again.
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(std::string(path), sizeError);
    // With 255 blocks of 9984 bytes this comes to 2,545,920 bytes.
    constexpr std::uintmax_t kMaxUpload = kFirmwareBlockSize * kdp::kKdpMaxBlocks;
    // What cannot be counted in one packet's 255 blocks is refused unread.
    if (!sizeError && size > kMaxUpload) return {2, kFailedFirmwareText};
    // When the size cannot be had, the file is still read, without room set aside, and the packet
    // builder applies the limit afterwards.
    if (!sizeError) stream.EnsureRoom(static_cast<std::size_t>(size));
    std::vector<char> piece(kFileReadPiece);
    // The last piece is usually short: read then sets the end and fail flags but not bad, and
    // gcount still tells how much arrived. A file of 25000 bytes comes as 10240, 10240 and 4520.
    while (file) {
        file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::streamsize got = file.gcount();
        if (file.bad()) return {1, kErrorReadingText};
        if (got > 0 && !stream.WriteBytes(piece.data(), static_cast<std::size_t>(got)))
            return {1, kErrorReadingText};
    }
    if (file.bad()) return {1, kErrorReadingText};
    file.close();
    // More than 255 blocks cannot be counted in the packet: the builder refuses it.
    std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPPutGetBlock(
        channel, kUploadGroup, 1, stream.GetBuffer(), stream.GetSize(), kFirmwareBlockSize);
    if (!packet) return {2, kFailedFirmwareText};
    packet->SetFlags(kUploadFlag);
    packet->SetSource(UnitPacketSource());
    // Success means that the engine took the packet. How the transfer goes is learned later from
    // the DUPDATE reports.
    if (!SendToEngine(packet, 2)) return {2, kFailedFirmwareText};
    // Set after the engine took the packet, so a failed send does not leave the unit shown as
    // pending.
    SetUnitQuality(QUALITY_PENDING_UP);
    return UnitResult::Ok();
}

UnitResult CTANDUUnitObj::AsyncCancelUpload(std::uint32_t group, std::uint16_t channel) {
    // Sends a DUPDATE to the unit, the same command that brings progress back. The held upload
    // state is not touched here; it changes when a report comes.
    std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPRequest(kdp::cmd::DUPDATE);
    bool sent = false;
    if (packet) {
        packet->SetRequest(false);
        // Same layout as HandleUploadUpdate reads: group in the top byte, channel in the next,
        // both low bytes set. Group 5 and channel 3 give 0x0503FFFF. The channel must fit in 8
        // bits, or it would carry into the group.
        packet->SetArg(0, (group << 24) + (static_cast<std::uint32_t>(channel) << 16) + 0xFFFF);
        packet->SetArgText(1, "Cancel", kUploadMessageChars);
        sent = SendToEngine(packet, 2);
    }
    if (!sent) return {2, kFailedCancelText};
    return UnitResult::Ok();
}

void CTANDUUnitObj::HandleUploadUpdate(const kdp::CKDPBinPacket& packet) {
    // Four bytes in one word: 0x05030128 means group 5, channel 3, status 1 and 40 percent.
    const std::uint32_t word = packet.GetArg(0);
    const std::uint32_t group = word >> 24;
    const std::uint16_t channel = static_cast<std::uint16_t>((word >> 16) & 0xFF);
    const std::uint16_t status = static_cast<std::uint16_t>((word >> 8) & 0xFF);
    const std::uint16_t percent = static_cast<std::uint16_t>(word & 0xFF);
    const std::string text = packet.GetArgText(1, kUploadMessageChars);
    {
        std::lock_guard lock(mutex_);
        upload_.group = group;
        upload_.channel = channel;
        // The text ends at the first NUL; without one find returns npos and the minimum keeps it
        // at 60 characters.
        upload_.message = text.substr(0, std::min(text.find('\0'), kUploadMessageChars));
        // For channels above 6 the group, channel and message are kept, but the progress fields
        // stay as they were and no event is raised.
        if (channel > kMaxUploadChannel) return;
        upload_.finished = false;
        upload_.percent = percent;
        upload_.status = status;
        // The outcome is settled before the event: a client reading the upload state
        // in it sees the finish, and no later event would tell it.
        if (status == kUploadDoneStatus &&
            (percent != 0 || EqualsNoCase(upload_.message, "success"))) {
            // The percent of a finishing report is a sign of success, not a progress value: low
            // bytes 0xFF01 give 100 percent and finished. With 0xFF00 and a message other than
            // "success" the percent stays 0 and finished stays false.
            upload_.percent = 100;
            upload_.finished = true;
        }
    }
    FireSiteDataChanged(PRP_UPLOADUPD, true);
}

// Progress of a model whose reports may come out of order: the percent never goes back
// within one upload (a new upload starts again from its own state).
bool CTANDUUnitObj::HandleRisingUploadUpdate(const kdp::CKDPBinPacket& packet) {
    const std::uint32_t word = packet.GetArg(0);
    // The signed high half, its low byte keeping the sign of the whole.
    const int channel = static_cast<std::int16_t>(word >> 16) % 256;
    // Example: a high half of 0x0503 is 1283, and 1283 % 256 gives channel 3, which passes; 0x0507
    // gives 7 and is refused. False makes HandleSharedReport tell the model that the packet was
    // not handled.
    if (channel >= kRisingUploadChannels) return false;
    const std::uint16_t status = static_cast<std::uint16_t>((word >> 8) & 0xFF);
    const std::uint16_t percent = static_cast<std::uint16_t>(word & 0xFF);
    const std::string text = packet.GetArgText(1, kUploadMessageChars);
    bool progressed = true;
    {
        std::lock_guard lock(mutex_);
        const auto held = static_cast<std::uint16_t>(channel);
        // The group is taken over when the channel changes; further reports for the same channel
        // keep the one already held.
        if (held != upload_.channel) upload_.group = word >> 24;
        upload_.finished = false;
        upload_.channel = held;
        if (status == kUploadDoneStatus) {
            upload_.percent = 100;
            // In a finishing report the low byte is stored as the status, not as a percent: low
            // bytes 0xFF01 give 100 percent with status 1.
            upload_.status = percent;
            upload_.finished = true;
        } else if (percent < upload_.percent) {
            // A late report, say 30 percent when 40 is held, leaves percent and status alone and
            // raises no event, though its message is still stored below. An equal percent counts
            // as progress.
            progressed = false;
        } else {
            upload_.status = status;
            upload_.percent = percent;
        }
        upload_.message = text.substr(0, std::min(text.find('\0'), kUploadMessageChars));
    }
    if (progressed) FireSiteDataChanged(PRP_UPLOADUPD, true);
    return true;
}

// ---- reset, checks, logs, presets ----

UnitResult CTANDUUnitObj::AsyncReset() {
    // The link is tested first, so without one no reset is queued that could go out on a later
    // connection.
    if (!UnitHasComm() || !SendCommand(kdp::cmd::RESET, 0, 0)) return {1, kCouldNotResetText};
    return UnitResult::Ok();
}

UnitResult CTANDUUnitObj::AsyncSysChecks(std::int32_t mask) {
    // The cast keeps the bit pattern: a mask of -1 goes out as 0xFFFFFFFF.
    if (!SendCommand(kdp::cmd::SYSCHECKS, static_cast<std::uint32_t>(mask), 0))
        return {1, kCouldNotResetText};
    return UnitResult::Ok();
}

void CTANDUUnitObj::ResetDuvuz() {
    SendCommand(kdp::cmd::RESETUSB, 0, 1);
}

void CTANDUUnitObj::HandleSysResult(const kdp::CKDPBinPacket& packet) {
    const std::string text = packet.GetArgText(1, kSysResultChars);
    // The high part of the first argument names the check and a non-zero low part means it passed;
    // the second argument is the text, ended at its first NUL.
    FireAsyncSysResult(static_cast<std::int16_t>(packet.GetArgHigh(0)), packet.GetArgLow(0) != 0,
                       text.substr(0, text.find('\0')));
}

UnitResult CTANDUUnitObj::AsyncDownloadLog(std::string_view path) {
    {
        // Kept whole: cut to 255 characters it would name another file.
        std::lock_guard lock(mutex_);
        // Held for HandleLogReply, which runs when the unit answers. It stays set after the save,
        // and another download asked for before the answer replaces it.
        logFile_ = std::string(path);
    }
    std::shared_ptr<kdp::CKDPBinPacket> packet =
        kdp::NewKDPPutGetRequest(kUnitChannel, kUnitGroup, 0, 1);
    if (!packet) return UnitResult::Ok();
    // Replaces the packet's default waiting time by its long one, as the reply brings a whole log.
    packet->SetTimeout(packet->GetLongTimeout());
    packet->SetSource(UnitPacketSource());
    // Pending is shown just when the request was taken; HandleLogReply brings the quality back
    // after the save.
    if (SendToEngine(packet, 1)) SetUnitQuality(QUALITY_PENDING_DOWN);
    return UnitResult::Ok();
}

// Clears by writing a single zero byte to the address AsyncDownloadLog reads from. The result of
// the send is dropped, so the caller does not learn of a failure.
void CTANDUUnitObj::AsyncClearLog() {
    const std::uint8_t zero = 0;
    std::shared_ptr<kdp::CKDPBinPacket> packet =
        kdp::NewKDPPutGetBlock(kUnitChannel, kUnitGroup, 1, &zero, 1, kdp::kKdpSettingsBlockSize);
    if (packet) SendToEngine(packet, 2);
}

void CTANDUUnitObj::HandleLogReply(const kdp::CKDPBinPacket& packet) {
    if (packet.GetValue() != kLogReplyValue) return;
    std::string path;
    {
        std::lock_guard lock(mutex_);
        path = logFile_;
    }
    // No download has been asked for yet, so there is nowhere to put the text.
    if (path.empty()) return;
    // The block is a text; four bytes or fewer hold none.
    std::string text;
    if (packet.GetDataLength() > 4) {
        const char* data = reinterpret_cast<const char*>(packet.GetData());
        // The block need not be terminated, so the search for a NUL is bounded by the data length.
        // Five bytes holding "ab", a NUL and two more give "ab".
        text.assign(data, strnlen(data, packet.GetDataLength()));
    }
    CVTSimpleStream stream;
    stream.WriteBytes(text.data(), text.size());
    if (!stream.SaveToFile(path)) {
        FireAsyncError(kLogSaveCode, "Channel:1 Group:U Could not save Orvanta Log");
        return;
    }
    // The event comes after the file is written and the quality is back, so a client that reacts
    // to it finds the log in place.
    SetUnitQuality(UnitBaseQuality());
    FireSiteDataChanged(PRP_LOG, false);
}

UnitResult CTANDUUnitObj::CheckPresetIndex(int index) {
    if (index < kFirstPreset || index > kLastPreset) {
        char text[64];
        // Built from the constants, so the text follows the range when they change.
        std::snprintf(text, sizeof text, "Value must be between %d and %d.", kFirstPreset,
                      kLastPreset);
        return {2, text};
    }
    return UnitResult::Ok();
}

UnitResult CTANDUUnitObj::RecallPresetOnUnit(int index) {
    UnitResult check = CheckPresetIndex(index);
    if (!check.ok()) return check;
    // Remembered before the send, whose result is ignored: Ok says that the index was valid, not
    // that the unit recalled the preset.
    SetLastPreset(index);
    SendCommand(kdp::cmd::CPRESET, static_cast<std::uint32_t>(index), 2);
    return UnitResult::Ok();
}

// ---- clock ----

std::int64_t CTANDUUnitObj::PcNow() {
    // Takes no lock of the unit, so HandleUnitClock may call it while holding mutex_.
    return std::chrono::duration_cast<std::chrono::seconds>(
               platform::Clock::current().wallNow().time_since_epoch())
        .count();
}

UnitResult CTANDUUnitObj::ParseClockText(std::string_view text, std::int64_t* seconds) {
    if (text.size() >= kClockTextLimit) return {2, kClockLengthText};
    std::size_t pos = 0;
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    // The chain moves `pos` along and stops at the first mismatch. One digit is enough for a
    // field, so "1/5/24 7:03:09" has the right form, and the final test refuses trailing
    // characters.
    const bool form = ReadNumber(text, pos, 2, month) && Expect(text, pos, '/') &&
                      ReadNumber(text, pos, 2, day) && Expect(text, pos, '/') &&
                      ReadNumber(text, pos, 4, year) && Expect(text, pos, ' ') &&
                      ReadNumber(text, pos, 2, hour) && Expect(text, pos, ':') &&
                      ReadNumber(text, pos, 2, minute) && Expect(text, pos, ':') &&
                      ReadNumber(text, pos, 2, second) && pos == text.size();
    // Zero needs testing for month and day alone, and negative values cannot occur since
    // ReadNumber takes no sign. Without these limits mktime would quietly turn 25:00 into 1:00 of
    // the next day.
    if (!form || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59)
        return {2, kClockFormText};
    // Short years name 1950-2049; a year written out in full is taken as written.
    if (year < 200) {
        // 24 becomes 1924 and then 2024, and 75 becomes 1975. 49 becomes 2049, which the upper
        // limit below then refuses.
        year += 1900;
        if (year < 1950) year += 100;
    }
    // A signed 32-bit count of seconds ends in January 2038, so 2037 is the last full year.
    if (year > kMaxClockYear) return {2, kClockYearText};
    // The unit counts seconds from 1970 in 32 bits: an earlier date would wrap.
    if (year < kMinClockYear) return {2, kClockFormText};
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Minus one lets mktime find out whether daylight saving applies on that date; 0 would shift
    // summer times by the hour.
    tm.tm_isdst = -1;
    // Copied before the call because mktime rewrites tm in place; the comparison below needs the
    // day and month as typed.
    std::tm check = tm;
    const std::time_t local = std::mktime(&tm);
    // A day the month does not have (31 April) is moved by mktime: refused.
    if (local == static_cast<std::time_t>(-1) || tm.tm_mday != check.tm_mday ||
        tm.tm_mon != check.tm_mon)
        return {2, kClockFormText};
    // The first hours of 1970 in a zone east of UTC still lie before the epoch.
    if (local < 0) return {2, kClockFormText};
    // Null is allowed for callers that just want the text checked.
    if (seconds != nullptr) *seconds = local;
    return UnitResult::Ok();
}

UnitResult CTANDUUnitObj::PutClock(std::string_view text) {
    std::int64_t seconds = 0;
    UnitResult result = ParseClockText(text, &seconds);
    if (!result.ok()) return result;
    std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPRequest(kdp::cmd::UCLOCK);
    if (packet) {
        // NewKDPRequest marks the packet as a question; without the mark the same UCLOCK command
        // sets the clock. GetRealTimeClock leaves the mark on to ask for it.
        packet->SetRequest(false);
        // Fits in 32 bits because ParseClockText lets through nothing before 1970 or after 2037.
        // clockOffset_ does not change here but when the unit next reports its time.
        packet->SetArg(0, static_cast<std::uint32_t>(seconds));
        SendToEngine(packet, 1);  // a packet not taken is dropped silently
    }
    return UnitResult::Ok();
}

std::string CTANDUUnitObj::Clock() const {
    std::int64_t offset = 0;
    {
        std::lock_guard lock(mutex_);
        offset = clockOffset_;
    }
    // An estimate that runs on between reports without asking the unit. With the PC at 1000000, an
    // offset of 100 and a zone of 3600 the time shown is that of 1003700. The zone hooks are
    // called after the lock is released.
    return FormatDateTime(PcNow() + offset + UnitTimeZone(), UnitDaylight());
}

std::int64_t CTANDUUnitObj::ClockOffset() const {
    std::lock_guard lock(mutex_);
    return clockOffset_;
}

std::string CTANDUUnitObj::GetRealTimeClock(bool send) {
    if (send) {
        {
            std::lock_guard lock(mutex_);
            // Set before the packet goes out, so that an answer arriving at once on the reader
            // thread finds the mark.
            realTimeClock_.pending = true;
        }
        std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPRequest(kdp::cmd::UCLOCK);
        if (packet) SendToEngine(packet, 1);
        return {};
    }
    RealTimeClock snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot = realTimeClock_;
    }
    // While connected this is the time of the last answer and stands still until the next one;
    // without a link the PC's running time is used, in the zone kept from that answer.
    if (UnitHasComm()) return FormatDateTime(snapshot.time + snapshot.zone, snapshot.daylight);
    return FormatDateTime(PcNow() + snapshot.zone, snapshot.daylight);
}

void CTANDUUnitObj::HandleUnitClock(const kdp::CKDPBinPacket& packet) {
    const std::uint32_t unitTime = packet.GetArg(0);
    bool changed = false;
    bool answered = false;
    {
        std::lock_guard lock(mutex_);
        // A repeated time neither moves the offset nor raises PRP_CLOCK, but it can still answer a
        // pending question below.
        if (unitTime != unitClock_) {
            unitClock_ = unitTime;
            // Widened to 64 bits before subtracting, so a unit behind the PC gives a negative
            // offset instead of wrapping: 1000000 on the unit and 1000100 on the PC give -100.
            clockOffset_ = static_cast<std::int64_t>(unitTime) - PcNow();
            changed = true;
        }
        if (realTimeClock_.pending) {
            realTimeClock_.time = unitTime;
            realTimeClock_.pending = false;
            answered = true;
        }
    }
    if (answered) {
        // The zone and daylight switch come from the model's hooks, so they are fetched between
        // two short locks. The event waits until both are stored, so that a client reading the
        // snapshot gets them together with the new time.
        const std::int32_t zone = UnitTimeZone();
        const bool summer = UnitDaylight();
        {
            std::lock_guard lock(mutex_);
            realTimeClock_.zone = zone;
            realTimeClock_.daylight = summer;
        }
        FireSiteDataChanged(PRP_REALTIMECLOCK, false);
    }
    if (changed) FireSiteDataChanged(PRP_CLOCK, false);
}

// ---- shared reports ----

bool CTANDUUnitObj::HandleSharedReport(const PacketPtr& packet) {
    switch (packet->GetCommand()) {
        case kdp::cmd::DUPDATE:
            // The rising variant gives its own verdict and returns false for channels it does not
            // take; the plain one counts as handled whatever the channel.
            return UploadProgressOnlyRises() ? HandleRisingUploadUpdate(*packet)
                                             : (HandleUploadUpdate(*packet), true);
        case kdp::cmd::SYSRESULT:
            HandleSysResult(*packet);
            return true;
        case kdp::cmd::UCLOCK:
            HandleUnitClock(*packet);
            return true;
        case kdp::cmd::CLOCK: {
            // The content of a CLOCK packet is not read. It prompts a question for the time, and
            // the UCLOCK answer comes back through HandleUnitClock.
            std::shared_ptr<kdp::CKDPBinPacket> request = kdp::NewKDPRequest(kdp::cmd::UCLOCK);
            if (request) SendToEngine(request, 1);
            return true;
        }
        case kdp::cmd::RESET:
            // A device that announces its reset is treated as a lost link right away, without
            // waiting for the connection to fail.
            OnConnectionLost(kResettingText);
            return true;
        case kdp::cmd::PUTGET:
            // PUTGET also carries other data, so group, channel and value must all match;
            // otherwise false leaves the packet to the model.
            if (packet->GetGroup() == kUnitGroup && packet->GetChannel() == kUnitChannel &&
                packet->GetValue() == kLogReplyValue) {
                HandleLogReply(*packet);
                return true;
            }
            return false;
        default:
            return false;
    }
}

// ---- text helpers ----

std::uint32_t CTANDUUnitObj::ParseVersionText(std::string_view text) {
    int parts[3] = {0, 0, 0};
    std::size_t pos = 0;
    // Stops at the first part that is missing or malformed, which then stays 0: "2.5.1" gives
    // 0x020501, "2.5" gives 0x020500 and an empty text gives 0.
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !Expect(text, pos, '.')) break;
        if (!ReadNumber(text, pos, 3, parts[i])) break;
    }
    // Three digits allow up to 999, so the mask keeps a large part from spilling into its
    // neighbour: 300 is stored as 44.
    return (static_cast<std::uint32_t>(parts[0] & 0xFF) << 16) +
           (static_cast<std::uint32_t>(parts[1] & 0xFF) << 8) +
           static_cast<std::uint32_t>(parts[2] & 0xFF);
}

int CTANDUUnitObj::CheckFirmwareVersion(std::string_view expected, std::string_view unitVersion,
                                        std::string_view deviceName, std::string_view productName,
                                        std::string& out) {
    // The unit's version is read from its first three characters (major.minor), never
    // past the end of a shorter text.
    const std::string unitShort(
        unitVersion.substr(0, std::min<std::size_t>(3, unitVersion.size())));
    // The shift drops the patch number: an expected "2.5.1" and a unit reporting "2.5" both come
    // to 0x0205 and agree, leaving `out` untouched.
    const std::uint32_t want = ParseVersionText(expected) >> 8;
    const std::uint32_t have = ParseVersionText(unitShort) >> 8;
    if (want == have) return 0;
    char text[512];
    // The lengths are passed along because a string_view need not end in a NUL. A text longer than
    // the buffer is cut to 511 characters.
    std::snprintf(text, sizeof text,
                  "This %.*s has a version of %.*s, while %.*s is configured to work with %.*s.",
                  static_cast<int>(deviceName.size()), deviceName.data(),
                  static_cast<int>(unitVersion.size()), unitVersion.data(),
                  static_cast<int>(productName.size()), productName.data(),
                  static_cast<int>(expected.size()), expected.data());
    out = text;
    return 1;
}

// Adds to what the stream already holds. A false return can leave part of an entry there, so the
// caller must not use the stream as it stands afterwards.
bool CTANDUUnitObj::AppendFileToStream(const std::string& path, std::string_view name,
                                       CVTSimpleStream& stream) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return false;
    std::tm tm{};
    const std::time_t modified = info.st_mtime;
    if (gmtime_r(&modified, &tm) == nullptr) return false;
    // The order of these writes is the entry's format and a reader depends on it. The name length
    // does not count the zero byte after the name. tm counts years from 1900 and months from 0, so
    // 124 and 0 are written as 2024 and 1. The chain stops at the first write that fails.
    bool ok = stream.WriteLong(static_cast<std::uint32_t>(name.size())) &&
              stream.WriteBytes(name.data(), name.size()) && stream.WriteByte(0) &&
              stream.WriteShort(static_cast<std::uint16_t>(tm.tm_year + 1900)) &&
              stream.WriteByte(static_cast<std::uint8_t>(tm.tm_mon + 1)) &&
              stream.WriteByte(static_cast<std::uint8_t>(tm.tm_mday)) &&
              stream.WriteByte(static_cast<std::uint8_t>(tm.tm_hour)) &&
              stream.WriteByte(static_cast<std::uint8_t>(tm.tm_min)) &&
              stream.WriteByte(static_cast<std::uint8_t>(tm.tm_wday)) &&
              stream.WriteLong(static_cast<std::uint32_t>(info.st_size));
    std::vector<char> piece(kFileReadPiece);
    std::uint64_t copied = 0;
    while (ok && file) {
        file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::streamsize got = file.gcount();
        if (file.bad()) return false;
        if (got > 0) ok = stream.WriteBytes(piece.data(), static_cast<std::size_t>(got));
        // Counts what was really read, to be compared with the size already written ahead of the
        // bytes.
        copied += static_cast<std::uint64_t>(got);
    }
    // A file that changed size meanwhile would leave the entry's length wrong.
    return ok && !file.bad() && copied == static_cast<std::uint64_t>(info.st_size);
}
