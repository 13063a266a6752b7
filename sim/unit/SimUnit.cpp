/*
 * Plays one device on the wire: it answers binary frames, text lines and discovery probes from its
 * configuration, its data blocks and the words that earlier sets left, and it can misbehave on
 * request. A frame enters handleFrame, which counts and logs it, checks its address, lets the
 * chosen fault step in and otherwise passes it to answer. The result describes replies, delay and
 * link drop for the caller to carry out. One mutex guards the changing state and a second one the
 * wire sink. The private helpers expect the first to be held, while public methods defined here
 * that need it lock it themselves. Reports go the other way: link sinks are copied under the lock
 * and called outside it.
 */
#include "sim/unit/SimUnit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimFirmwareUpload.h"
#include "sim/unit/SimRecord.h"

namespace sim {

namespace {

// Wildcards of the address check; despite the name, both this value and the next are accepted for
// the device type and for the device id.
constexpr std::uint8_t kAnyType = 255;
constexpr std::uint8_t kThisUnit = 254;
constexpr std::uint8_t kGroupUnit = 9;
constexpr std::size_t kLabelWords = 8;
constexpr std::size_t kProbeAnswerSize = 131;

// The cast to unsigned char matters: std::toupper is undefined for negative values, which a signed
// char gives for bytes above 127.
std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Text of nothing but whitespace moves begin up to end and gives an empty string.
std::string trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

// The text is not trimmed, so " Q45" with a leading space gives nullopt.
std::optional<SimModel> parseModel(const std::string& text) {
    const std::string name = upper(text);
    if (name == "Q45" || name == "20") return kModelQ45;
    if (name == "Q47" || name == "19") return kModelQ47;
    if (name == "NIMBRA" || name == "21") return kModelNimbra;
    return std::nullopt;
}

SimUnit::SimUnit(SimUnitConfig config) : config_(std::move(config)) {}

// Counts letters from type 10 as 'A': 19 gives 'J', 20 gives 'K' and 21 gives 'L'.
char SimUnit::typeCharacter() const {
    return static_cast<char>('A' + (config_.model - 10));
}

void SimUnit::setFault(SimFault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

void SimUnit::setLateDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    lateDelay_ = delay;
}

void SimUnit::setErrorCode(std::uint32_t code) {
    std::lock_guard lock(mutex_);
    errorCode_ = code;
}

void SimUnit::setReadsBeforeDrop(std::size_t reads) {
    std::lock_guard lock(mutex_);
    readsBeforeDrop_ = reads;
}

SimFault SimUnit::fault() const {
    std::lock_guard lock(mutex_);
    return fault_;
}

// The attempt is counted before it is judged, so refused logins count too. The fault wins over the
// credentials; the free pass needs both configured values empty, and with just one of them empty
// both must still match exactly.
bool SimUnit::checkLogin(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    ++logins_;
    if (fault_ == SimFault::kRejectLogin) return false;
    if (config_.user.empty() && config_.password.empty()) return true;
    return user == config_.user && password == config_.password;
}

// Locks through fault(), so it must not be called with mutex_ held.
bool SimUnit::acceptBinaryMode() const {
    return fault() != SimFault::kTooMany;
}

// Type and id are checked apart, each against its own value or either wildcard: type 255 with id 3
// reaches unit 3 of any model.
bool SimUnit::addressedToMe(const SimFrame& frame) const {
    const bool typeMatches = frame.deviceType == config_.model || frame.deviceType == kAnyType ||
                             frame.deviceType == kThisUnit;
    const bool idMatches = frame.deviceId == config_.deviceId || frame.deviceId == kAnyType ||
                           frame.deviceId == kThisUnit;
    return typeMatches && idMatches;
}

// Starts a reply with the sender's command and flags, the request bit cleared and the absolute bit
// set. The body is left for the caller to fill.
SimFrame SimUnit::replyFrame(const SimFrame& to) const {
    SimFrame reply;
    reply.flags =
        static_cast<std::uint8_t>((to.flags & ~SimFrame::kFlagRequest) | SimFrame::kFlagAbsolute);
    reply.deviceType = config_.model;
    reply.deviceId = config_.deviceId;
    reply.command = to.command;
    return reply;
}

// Word 0 carries the refused command in its upper half, so command 0x0012 gives 0x00120000; word 1
// carries the configured error code.
SimFrame SimUnit::errorFrame(const SimFrame& to) const {
    SimFrame reply;
    reply.deviceType = config_.model;
    reply.deviceId = config_.deviceId;
    reply.command = kdp::cmd::ERROR;
    reply.setWord(0, std::uint32_t{to.command} << 16);
    reply.setWord(1, errorCode_);
    return reply;
}

// Channel and group are part of the key just for addressed commands; for the others they are
// zeroed, so one entry serves the whole unit. stored() builds its key by the same rule, and the
// two must stay in step.
SimUnit::StateKey SimUnit::keyOf(const SimFrame& frame) const {
    if (isAddressedCommand(frame.command)) {
        return {frame.command, frame.channel(), frame.group()};
    }
    return {frame.command, 0, 0};
}

// Holds the lock from counting to the finished answer, so frames from several links are handled
// one at a time. Counting and logging come before the address check, so the counters also include
// frames meant for other units.
SimAction SimUnit::handleFrame(const SimFrame& frame) {
    std::lock_guard lock(mutex_);
    ++frames_;
    ++counts_[frame.command];
    log_[frame.command].push_back(frame);
    // A waiter in awaitReceived needs the same lock, so it goes on after this frame has been fully
    // handled, though its replies may not have been sent yet.
    received_.notify_all();
    if (!addressedToMe(frame)) return {};
    switch (fault_) {
        case SimFault::kSilent:
            return {};
        case SimFault::kSilentAfterConnect:
            // The identity and name a connect asks anyone for (device type 255).
            if (frame.deviceType == 255 &&
                (frame.command == kdp::cmd::UID || frame.command == kdp::cmd::LABEL))
                return answer(frame);
            return {};
        // The fault stays set, so later frames drop their link as well until setFault changes it.
        case SimFault::kDropLink:
            return SimAction{{}, true, {}};
        // The frame takes full effect, a set is kept for instance, and the replies are still
        // handed over; the drop comes after them.
        case SimFault::kDropAfterAnswer: {
            SimAction action = answer(frame);
            action.dropLink = true;
            return action;
        }
        // answer is not called, so a set refused this way changes nothing in the unit.
        case SimFault::kError:
            return SimAction{{errorFrame(frame).encode()}, false, {}};
        case SimFault::kDropInRead:
            if (frame.command == kdp::cmd::PUTGET && frame.isRequest()) {
                // Counting from zero with the default of 4, reads one to four are answered and the
                // fifth closes the link.
                if (readsAnswered_ >= readsBeforeDrop_) {
                    // Once: the next connection reads everything.
                    fault_ = SimFault::kNone;
                    return SimAction{{}, true, {}};
                }
                ++readsAnswered_;
            }
            return answer(frame);
        case SimFault::kDropInUpload:
            // The frame that triggers the drop is not stored. Blocks collected before it stay in
            // incoming_ until a new write of the same channel and group starts with its first
            // block.
            if (SimFirmwareUpload::Takes(frame) && SimFirmwareUpload::PastHalf(frame)) {
                fault_ = SimFault::kNone;
                return SimAction{{}, true, {}};
            }
            return answer(frame);
        // Only the delivery is late: the unit's state changes now, and the caller does the
        // waiting, so the lock is not held meanwhile.
        case SimFault::kLate: {
            SimAction action = answer(frame);
            action.delay = lateDelay_;
            return action;
        }
        case SimFault::kRecordAddressOnly:
        case SimFault::kRecordOtherCommand:
        case SimFault::kRecordOtherModel:
        case SimFault::kRecordShort:
        case SimFault::kRecordFailed:
            if (frame.command == kdp::cmd::PUTGET && frame.isRequest() && frame.channel() == 0 &&
                frame.group() == kGroupUnit)
                return answerRecordReadWrongly(frame);
            return answer(frame);
        // The faults of the login dialogue land here too, so they leave binary frames answered as
        // usual.
        default:
            return answer(frame);
    }
}

// Builds the wrong answer either from a bare reply or by decoding, altering and encoding again
// what answer produced. It is called for reads of channel 0, group 9, and reads fault_ again, so
// the lock must still be held.
SimAction SimUnit::answerRecordReadWrongly(const SimFrame& frame) {
    SimFrame reply = replyFrame(frame);
    switch (fault_) {
        case SimFault::kRecordAddressOnly:
            // One page of one, and nothing after the address.
            reply.setWord(0, (std::uint32_t{frame.channel()} << 24) |
                                 (std::uint32_t{frame.group()} << 16) | 0x0101u);
            return SimAction{{reply.encode()}, false, {}};
        case SimFault::kRecordOtherCommand:
            reply.command = kdp::cmd::DID;
            reply.body.clear();
            reply.setWord(0, config_.deviceId);
            return SimAction{{reply.encode()}, false, {}};
        // Short keeps at most 8 bytes of body, the address word and one word of the record. Failed
        // keeps channel and group but sets the lower half of word 0 to 0xFFFF: 0x00090101 becomes
        // 0x0009FFFF.
        case SimFault::kRecordShort:
        case SimFault::kRecordFailed: {
            SimAction action = answer(frame);
            for (Bytes& bytes : action.replies) {
                auto decoded = SimFrame::decode(bytes.data(), bytes.size());
                if (!decoded) continue;
                if (fault_ == SimFault::kRecordShort)
                    decoded->body.resize(std::min<std::size_t>(decoded->body.size(), 8));
                else
                    decoded->setWord(0, (decoded->word(0) & 0xFFFF0000u) | 0xFFFFu);
                bytes = decoded->encode();
            }
            return action;
        }
        // Reached for kRecordOtherModel. The content stays right and just the sender's type is
        // changed: a Q45 poses as a Q47, any other model as a Q45.
        default: {
            SimAction action = answer(frame);
            for (Bytes& bytes : action.replies) {
                auto decoded = SimFrame::decode(bytes.data(), bytes.size());
                if (!decoded) continue;
                decoded->deviceType = config_.model == kModelQ45 ? kModelQ47 : kModelQ45;
                bytes = decoded->encode();
            }
            return action;
        }
    }
}

// A whole firmware upload is the unit's new firmware: its record names the version of
// the image it took from the archive (a unit without such an image keeps its own), and
// the unit reports that record, as it tells its settings after a restart. True then.
bool SimUnit::takeUploadedVersion(std::uint8_t channel, Bytes& report) {
    // Uploads to other channels are kept as plain blocks and leave the record alone.
    if (channel != SimFirmwareUpload::kFirmwareChannel) return false;
    const auto version =
        SimFirmwareUpload::ImageVersion(blocks_[{channel, SimFirmwareUpload::kUploadGroup}],
                                        SimFirmwareUpload::OsImageName(config_.model));
    // The size check keeps the copy below inside the record. Without a version, a record or enough
    // room, nothing is changed and report stays empty.
    auto record = blocks_.find({0, kGroupUnit});
    if (!version || record == blocks_.end() ||
        record->second.size() < SimFirmwareUpload::kRecordVersionAt + version->size())
        return false;
    // Overwrites the version in place, so the record keeps its length and the next read of it
    // serves the new version.
    std::copy(version->begin(), version->end(),
              record->second.begin() + SimFirmwareUpload::kRecordVersionAt);
    SimFrame frame;
    frame.deviceType = config_.model;
    frame.deviceId = config_.deviceId;
    frame.command = kdp::cmd::PUTGET;
    // Addresses the record as channel 0, group 9, page 1 of 1, which makes the word 0x00090101.
    frame.setWord(0, (std::uint32_t{kGroupUnit} << 16) | 0x0101u);
    frame.body.insert(frame.body.end(), record->second.begin(), record->second.end());
    // Pads the body with zeros to whole 32-bit words: 4 address bytes and a record of 90 make 94,
    // which becomes 96.
    frame.body.resize((frame.body.size() + 3) / 4 * 4, 0);
    report = frame.encode();
    return true;
}

// Makes the regular answer and changes the unit's state, with the lock held by the caller. Block
// transfers, requests and sets part ways here; the first two return early, so set hooks and change
// reports belong to the last.
SimAction SimUnit::answer(const SimFrame& frame) {
    SimAction action;
    // An ERROR gets no reply and is not kept as a set.
    if (frame.command == kdp::cmd::ERROR) return action;
    SimFrame reply = replyFrame(frame);
    const std::pair<std::uint8_t, std::uint8_t> where{frame.channel(), frame.group()};

    if (frame.command == kdp::cmd::PUTGET) {
        Bytes report;  // the record a whole firmware upload changed
        bool newRecord = false;
        // The value holds the part's number in its low byte and the number of parts in its high
        // byte: 0x0301 is part 1 of 3.
        const std::uint8_t item = static_cast<std::uint8_t>(frame.value() & 0xFF);
        const std::uint8_t total = static_cast<std::uint8_t>(frame.value() >> 8);
        if (frame.isRequest()) {
            auto found = blocks_.find(where);
            // A block nobody has stored reads as one page of zeros, so the reader still gets data.
            const Bytes data = found != blocks_.end() ? found->second : Bytes(config_.pageSize, 0);
            // Rounds up, with at least one page for an empty block: 800 bytes in pages of 384 make
            // 3. pageSize must not be zero, and the count has one byte in the reply.
            const std::size_t pages =
                std::max<std::size_t>(1, (data.size() + config_.pageSize - 1) / config_.pageSize);
            // Item 0 is served as page 1, which also keeps page - 1 below from wrapping round.
            const std::size_t page = item == 0 ? 1 : item;
            reply.setWord(0, (std::uint32_t{frame.channel()} << 24) |
                                 (std::uint32_t{frame.group()} << 16) |
                                 static_cast<std::uint32_t>(((pages & 0xFF) << 8) | page));
            // A page past the end gets the address word alone. Page 3 of an 800-byte block runs
            // from 768 to 800, so the last page may be short.
            if (page <= pages) {
                const std::size_t begin = (page - 1) * config_.pageSize;
                const std::size_t end = std::min(data.size(), begin + config_.pageSize);
                if (begin < end) {
                    reply.body.insert(reply.body.end(), data.begin() + static_cast<long>(begin),
                                      data.begin() + static_cast<long>(end));
                }
            }
        } else {
            // A block write: collect the blocks, keep the whole after the last one.
            Bytes& collecting = incoming_[where];
            // A first block starts afresh, so what an interrupted write left behind cannot end up
            // in front of the new data.
            if (item <= 1) collecting.clear();
            // The first 4 bytes are the address word and not part of the data. Blocks are joined
            // in the order they arrive.
            if (frame.body.size() > 4) {
                collecting.insert(collecting.end(), frame.body.begin() + 4, frame.body.end());
            }
            // Also true for a single block (1 of 1). The data must be copied before the erase,
            // which ends the life of what collecting refers to.
            if (item >= total) {
                blocks_[where] = collecting;
                incoming_.erase(where);
                // Must follow the store above, because takeUploadedVersion reads the image from
                // blocks_.
                if (SimFirmwareUpload::Takes(frame) && takeUploadedVersion(frame.channel(), report))
                    newRecord = true;
            }
            // A settings record comes back whole; a larger block only by its address,
            // since no frame the unit sends is longer than 100 words.
            if (SimFrame::kHeaderSize + frame.body.size() <= SimFrame::kMaxWords * 4) {
                reply.body = frame.body;
            } else {
                reply.setWord(0, frame.word(0));
            }
        }
        // The order is fixed: the reply to the transfer, then the upload's progress, then the
        // changed record.
        action.replies.push_back(reply.encode());
        if (SimFirmwareUpload::Takes(frame))
            action.replies.push_back(
                SimFirmwareUpload::Progress({config_.model, config_.deviceId}, frame));
        if (newRecord) action.replies.push_back(report);
        return action;
    }

    if (frame.isRequest()) {
        // Without a better source below, the request's own arguments go back as they came. UID and
        // DID come from the configuration even if a set was stored for them; a stored label wins
        // over the configured one.
        reply.body = frame.body;
        auto found = state_.find(keyOf(frame));
        if (frame.command == kdp::cmd::UID) {
            reply.body.clear();
            reply.setWord(0, config_.uid);
        } else if (frame.command == kdp::cmd::DID) {
            reply.body.clear();
            reply.setWord(0, config_.deviceId);
        } else if (found != state_.end()) {
            for (std::size_t i = 0; i < found->second.size(); ++i) {
                reply.setWord(i, found->second[i]);
            }
        } else if (frame.command == kdp::cmd::LABEL && frame.group() == kGroupUnit) {
            // Keeps the address word and appends 32 bytes of text. At most 31 characters are
            // copied into the zeroed buffer, so the text ends in a zero.
            reply.body.resize(4);
            Bytes text(kLabelWords * 4, 0);
            std::copy_n(config_.label.begin(), std::min(config_.label.size(), text.size() - 1),
                        text.begin());
            reply.body.insert(reply.body.end(), text.begin(), text.end());
        }
        action.replies.push_back(reply.encode());
        return action;
    }

    // A set: keep it and echo it.
    if (frame.command == kdp::cmd::GAIN) applyGain(frame);
    if (frame.command == kdp::cmd::LVLREPORT) applyMeter(frame);
    // The words are kept as received, address word included, and replace those of the last set
    // with the same key.
    std::vector<std::uint32_t> words(frame.wordCount());
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = frame.word(i);
    state_[keyOf(frame)] = std::move(words);
    // The echo repeats the sender's flags instead of those replyFrame chose, so a relative set is
    // echoed as relative.
    reply.flags = frame.flags;
    reply.body = frame.body;
    action.replies.push_back(reply.encode());
    // Copied before the hooks run, so the other links are told of the set itself, while frames
    // added by hooks go just to the link that sent it.
    action.report = action.replies.back();
    if (!setHooks_.empty()) {
        auto found = blocks_.find(where);
        Bytes none;
        // With no block for this address the hooks get a local empty one, and what they write
        // there is lost. Map references stay valid when a hook creates further blocks through
        // blockInSetHook.
        Bytes& page = found != blocks_.end() ? found->second : none;
        for (const SetHook& hook : setHooks_) hook(frame, page, action.replies);
    }
    return action;
}

// Hooks run in the order they were added, under mutex_. That mutex is not recursive, so a hook
// calling a method that locks it would deadlock.
void SimUnit::addSetHook(SetHook hook) {
    std::lock_guard lock(mutex_);
    setHooks_.push_back(std::move(hook));
}

void SimUnit::applyGain(const SimFrame& frame) {
    // Every channel record keeps its gain (hundredths of a dB) at the same place.
    constexpr std::size_t kGainAt = 37;
    auto found = blocks_.find({frame.channel(), frame.group()});
    // Both bytes of the gain must exist, so records shorter than 39 bytes are left alone.
    if (found == blocks_.end() || found->second.size() < kGainAt + 2) return;
    // The value is signed: 0xFF9C is -100, or -1.00 dB.
    auto gain = static_cast<std::int16_t>(frame.value());
    // Without the absolute flag the value is a step from the stored gain: 300 and -100 give 200.
    if ((frame.flags & SimFrame::kFlagAbsolute) == 0) {
        gain = static_cast<std::int16_t>(
            static_cast<std::int16_t>(readU16(found->second, kGainAt)) + gain);
    }
    // Written high byte first, so 200 becomes 0x00 0xC8.
    found->second[kGainAt] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(gain) >> 8);
    found->second[kGainAt + 1] = static_cast<std::uint8_t>(gain);
}

// Keeps meters_ free of duplicates: asking twice for a meter adds one entry, and switching off an
// unknown one does nothing. The list belongs to the unit, not to a link.
void SimUnit::applyMeter(const SimFrame& frame) {
    const MeterKey key{frame.channel(), frame.group(), frame.value()};
    auto found = std::find(meters_.begin(), meters_.end(), key);
    const bool on = frame.word(1) != 0;
    if (on && found == meters_.end()) meters_.push_back(key);
    if (!on && found != meters_.end()) meters_.erase(found);
}

std::vector<SimUnit::MeterKey> SimUnit::meters() const {
    std::lock_guard lock(mutex_);
    return meters_;
}

void SimUnit::setWireSink(WireSink sink) {
    std::lock_guard lock(wireMutex_);
    wireSink_ = std::move(sink);
}

// The sink runs under wireMutex_, so log entries from different threads do not overlap. It must
// not call logWire or setWireSink itself. Having its own mutex lets this be called with or without
// mutex_ held.
void SimUnit::logWire(const char* direction, const std::uint8_t* data, std::size_t size) const {
    std::lock_guard lock(wireMutex_);
    if (wireSink_) wireSink_(direction, data, size);
}

// Cuts "#K0 UID" into '#', two address characters that are skipped without comparison, and the
// command. Lines that are too short or hold an unknown command give an empty string.
std::string SimUnit::handleTextLine(const std::string& line) {
    const std::string text = upper(trim(line));
    if (text.size() < 4 || text[0] != '#') return {};
    const std::string command = trim(text.substr(3));
    char prefix[8];
    // Ids from 0 to 9 are shown as digits and those from 10 on as letters, so a Q45 with id 10
    // answers "#KA ".
    std::snprintf(prefix, sizeof prefix, "#%c%c ", typeCharacter(),
                  static_cast<char>(config_.deviceId < 10 ? '0' + config_.deviceId
                                                          : 'A' + (config_.deviceId - 10)));
    {
        std::lock_guard lock(mutex_);
        // Text lines raise the total but not the counts per command, so awaitReceived does not see
        // them. Of the faults, just the two below silence text.
        ++frames_;
        if (fault_ == SimFault::kSilent || fault_ == SimFault::kDropLink) return {};
    }
    char answer[96];
    if (command == "UID") {
        std::snprintf(answer, sizeof answer, "%sUID %08X\r\n", prefix, config_.uid);
    } else if (command == "FLOW") {
        std::snprintf(answer, sizeof answer, "%sFLOW %d\r\n", prefix, config_.hardwareFlow ? 1 : 0);
    } else if (command == "LABEL 0 U") {
        // The label is cut at 32 characters, so the longest answer takes 49 bytes with its end and
        // fits the buffer.
        std::snprintf(answer, sizeof answer, "%sLABEL 0 U %.32s\r\n", prefix,
                      config_.label.c_str());
    } else {
        return {};
    }
    return answer;
}

Bytes SimUnit::probeAnswer() const {
    // A configured size below 131 has no effect. With 200, 69 zeros come first and the offsets
    // below count from byte 69.
    const std::size_t size = std::max(kProbeAnswerSize, config_.probeAnswerSize);
    Bytes whole(size, 0);
    auto answer = whole.begin() + static_cast<long>(size - kProbeAnswerSize);
    answer[0] = config_.model;
    std::copy_n(config_.label.begin(), std::min<std::size_t>(config_.label.size(), 16), answer + 2);
    // Both numbers go out highest byte first: 0x7F000001 becomes 127, 0, 0, 1.
    for (int i = 0; i < 4; ++i) {
        answer[19 + i] = static_cast<std::uint8_t>(config_.uid >> (24 - 8 * i));
        answer[23 + i] = static_cast<std::uint8_t>(config_.ipAddress >> (24 - 8 * i));
    }
    answer[130] = config_.unitFlags;
    return whole;
}

// Replaces the whole block. A write still being collected is untouched and replaces this data when
// its last block arrives.
void SimUnit::setBlock(std::uint8_t channel, std::uint8_t group, Bytes data) {
    std::lock_guard lock(mutex_);
    blocks_[{channel, group}] = std::move(data);
}

// Returns a copy; a missing block and an empty one look the same.
Bytes SimUnit::block(std::uint8_t channel, std::uint8_t group) const {
    std::lock_guard lock(mutex_);
    auto found = blocks_.find({channel, group});
    return found != blocks_.end() ? found->second : Bytes{};
}

std::optional<std::vector<std::uint32_t>> SimUnit::stored(std::uint16_t command,
                                                          std::uint8_t channel,
                                                          std::uint8_t group) const {
    std::lock_guard lock(mutex_);
    const StateKey key =
        isAddressedCommand(command) ? StateKey{command, channel, group} : StateKey{command, 0, 0};
    auto found = state_.find(key);
    if (found == state_.end()) return std::nullopt;
    return found->second;
}

// Ids count up from 1 and are not given out again after a detach, so an old id cannot hit a newer
// link.
int SimUnit::attachLink(LinkSink sink) {
    std::lock_guard lock(mutex_);
    const int id = nextLink_++;
    links_[id] = std::move(sink);
    return id;
}

// A send on another thread may have copied the sink already and can still call it after this
// returns, so whatever the sink uses must outlive that call.
void SimUnit::detachLink(int id) {
    std::lock_guard lock(mutex_);
    links_.erase(id);
}

std::size_t SimUnit::linkCount() const {
    std::lock_guard lock(mutex_);
    return links_.size();
}

// Logged once however many links there are, and not at all without one.
void SimUnit::sendReport(const SimFrame& frame) {
    const Bytes bytes = frame.encode();
    if (linkCount() > 0) logWire("sent", bytes.data(), bytes.size());
    sendBytes(bytes);
}

// Sinks and hook are called without the lock, so they may call back into the unit, for example to
// detach a link, and a slow link does not hold up the others. Nothing is written to the wire log
// here.
void SimUnit::sendBytes(const Bytes& bytes) {
    std::vector<LinkSink> sinks;
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, sink] : links_) sinks.push_back(sink);
        hook = reportHook_;
    }
    if (hook) hook();
    for (const auto& sink : sinks) sink(bytes);
}

// Works like sendBytes but does not run the report hook, and it writes the log itself once at
// least one other link is found.
void SimUnit::sendReportExcept(const Bytes& bytes, int except) {
    std::vector<LinkSink> sinks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, sink] : links_) {
            if (id != except) sinks.push_back(sink);
        }
    }
    if (sinks.empty()) return;
    logWire("sent", bytes.data(), bytes.size());
    for (const auto& sink : sinks) sink(bytes);
}

void SimUnit::setReportHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    reportHook_ = std::move(hook);
}

std::size_t SimUnit::receivedCount(std::uint16_t command) const {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(command);
    return found != counts_.end() ? found->second : 0;
}

std::vector<SimFrame> SimUnit::receivedLog(std::uint16_t command) const {
    std::lock_guard lock(mutex_);
    auto found = log_.find(command);
    return found != log_.end() ? found->second : std::vector<SimFrame>{};
}

std::size_t SimUnit::receivedFrames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::size_t SimUnit::loginAttempts() const {
    std::lock_guard lock(mutex_);
    return logins_;
}

std::size_t SimUnit::probesAnswered() const {
    std::lock_guard lock(mutex_);
    return probes_;
}

std::size_t SimUnit::userNames() const {
    std::lock_guard lock(mutex_);
    return userNames_;
}

void SimUnit::countUserName() {
    std::lock_guard lock(mutex_);
    ++userNames_;
}

void SimUnit::countProbe() {
    std::lock_guard lock(mutex_);
    ++probes_;
    received_.notify_all();
}

// Counts run from the unit's creation, so count is a total, not a number of further frames; if it
// is already reached this returns at once. At the timeout the condition is tested a last time and
// its result returned. Even a count of 0 needs one frame of the command.
bool SimUnit::awaitReceived(std::uint16_t command, std::size_t count,
                            std::chrono::milliseconds realTimeout) const {
    std::unique_lock lock(mutex_);
    return received_.wait_for(lock, realTimeout, [&] {
        auto found = counts_.find(command);
        return found != counts_.end() && found->second >= count;
    });
}

}  // namespace sim
