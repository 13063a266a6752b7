/*
 * Builds, reads, compares and writes KDP frames: 12 header bytes holding a 16-bit checksum, then
 * big-endian 32-bit words. A packet keeps its body as words in args_ and a data command's block
 * also as bytes in data_; channel_, group_ and value_ mirror the first word of an addressed
 * command and have to stay in step with it. SetCommand sizes the words, so it comes before
 * address, arguments and payload. Inbound, FindKDPFrame locates a frame in received bytes and
 * Parse fills a packet from it; outbound, Serialize lays the packet out and adds the checksum.
 */
#include "server/core/kdp/KDPBinPacket.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPTextPacket.h"

namespace kdp {
namespace {

std::atomic<bool> gTerminating{false};

std::uint16_t readBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t readBe32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

void writeBe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void writeBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Gives 8 for 5 and for 8, and 0 for 0.
std::size_t roundUp4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

constexpr std::size_t kChecksumOffset = 10;
constexpr std::size_t kMaxWireWords = 0xFFFF;

// Gives the factories one failure result: a setup step that returns false and a failed allocation
// both come back as null.
template <typename Make>
std::unique_ptr<CKDPBinPacket> build(Make make) {
    try {
        auto packet = std::make_unique<CKDPBinPacket>();
        if (!make(*packet)) return nullptr;
        return packet;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

CKDPBinPacket::CKDPBinPacket() = default;
CKDPBinPacket::~CKDPBinPacket() = default;

// A command outside 1 to the limit clears valid_ but leaves the former command and words in place.
// A good one zeroes the words, drops the data block and writes the stored channel, group and value
// into the new first word if the command is addressed.
bool CKDPBinPacket::SetCommand(std::uint16_t command) {
    if (command < 1 || command >= kKdpCommandLimit) {
        valid_ = false;
        return false;
    }
    command_ = command;
    name_ = KDPCommandTables::name(command);
    std::int32_t words = KDPCommandTables::words(command);
    // A negative word count marks a command of variable length, which starts with one word, room
    // for the address.
    args_.assign(words < 0 ? 1 : static_cast<std::size_t>(words), 0);
    addressed_ = KDPCommandTables::isAddressed(command);
    data_.clear();
    WriteAddressWord();
    return true;
}

bool CKDPBinPacket::IsDataCommand() const {
    return KDPCommandTables::isDataCommand(command_);
}

// Has to stay the inverse of DeviceTypeToObjectType: 13 becomes 20 here and 20 becomes 13 there.
// Unlisted types give 0 both ways, so they don't survive a round trip.
std::uint8_t CKDPBinPacket::ObjectTypeToDeviceType(int objectType) {
    switch (objectType) {
        case 2:
            return 19;
        case 13:
            return 20;
        case 21:
            return 21;
        case -2:
            return 254;
        case -1:
            return 255;
        default:
            return 0;
    }
}

int CKDPBinPacket::DeviceTypeToObjectType(std::uint8_t deviceType) {
    switch (deviceType) {
        case 19:
            return 2;
        case 20:
            return 13;
        case 21:
            return 21;
        case 254:
            return -2;
        case 255:
            return -1;
        default:
            return 0;
    }
}

void CKDPBinPacket::SetRequest(bool request) {
    if (request) {
        // A request can't be absolute as well. Turning the request off later doesn't bring the
        // absolute flag back.
        flags_ = static_cast<std::uint8_t>((flags_ | kKdpFlagRequest) & ~kKdpFlagAbsolute);
    } else {
        ClearFlags(kKdpFlagRequest);
    }
}

void CKDPBinPacket::SetAddress(std::uint8_t channel, std::uint32_t group, std::uint16_t value) {
    channel_ = channel;
    group_ = group;
    value_ = value;
    if (addressed_) {
        WriteAddressWord();
    } else if (!args_.empty()) {
        // Without an address word the value alone fills the first word; channel and group stay in
        // the fields and don't reach the frame.
        args_[0] = value;
    }
}

// A negative value is stored as its low eight bits, so -1 becomes 0xFF. With value_ 0x0105, a high
// byte of 2 gives 0x0205.
bool CKDPBinPacket::SetValueHigh(int high) {
    if (high < -127 || high > 255) return false;
    value_ = static_cast<std::uint16_t>((value_ & 0x00FF) | ((high & 0xFF) << 8));
    WriteAddressWord();
    return true;
}

bool CKDPBinPacket::SetValueLow(int low) {
    if (low > 255) return false;
    value_ = static_cast<std::uint16_t>((value_ & 0xFF00) | (low & 0xFF));
    WriteAddressWord();
    return true;
}

// Channel takes the top byte, the low eight bits of the group the next, and the value the lower
// half: channel 1, group 3, value 300 make 0x0103012C.
void CKDPBinPacket::WriteAddressWord() {
    if (!addressed_ || args_.empty()) return;
    args_[0] = (std::uint32_t{channel_} << 24) | ((group_ & 0xFF) << 16) | value_;
}

// Inverse of WriteAddressWord. SetPayload and Parse also call it for commands without an address,
// whose fields then just hold slices of the first word.
void CKDPBinPacket::TakeAddressWord() {
    std::uint32_t word = args_.empty() ? 0 : args_[0];
    channel_ = static_cast<std::uint8_t>(word >> 24);
    group_ = (word >> 16) & 0xFF;
    value_ = static_cast<std::uint16_t>(word);
}

bool CKDPBinPacket::SetArg(int index, std::uint32_t word) {
    if (index < 0 || index >= GetArgCount()) return false;
    args_[static_cast<std::size_t>(index)] = word;
    // The first word of an addressed command is its address word.
    if (index == 0 && addressed_) TakeAddressWord();
    return true;
}

// An index out of range reads as 0, which the caller can't tell from a word that holds 0.
std::uint32_t CKDPBinPacket::GetArg(int index) const {
    if (index < 0 || index >= GetArgCount()) return 0;
    return args_[static_cast<std::size_t>(index)];
}

bool CKDPBinPacket::SetArgFromNetwork(int index, std::uint32_t networkOrderWord) {
    std::uint8_t bytes[4];
    // Copying the bytes in memory order and reading them as big-endian gives the right word on
    // hosts of either byte order.
    std::memcpy(bytes, &networkOrderWord, 4);
    return SetArg(index, readBe32(bytes));
}

// Stores hundredths in two's complement: -1.5 becomes -150, the word 0xFFFFFF6A. GetArgFloat has
// to cast back to signed before dividing, or negative values would read as huge ones.
bool CKDPBinPacket::SetArgFloat(int index, double value) {
    return SetArg(index, static_cast<std::uint32_t>(KDPToHundredths(value)));
}

double CKDPBinPacket::GetArgFloat(int index) const {
    return static_cast<std::int32_t>(GetArg(index)) / 100.0;
}

bool CKDPBinPacket::SetArgHigh(int index, std::uint16_t half) {
    return SetArg(index, (GetArg(index) & 0x0000FFFF) | (std::uint32_t{half} << 16));
}

bool CKDPBinPacket::SetArgLow(int index, std::uint16_t half) {
    return SetArg(index, (GetArg(index) & 0xFFFF0000) | half);
}

std::uint16_t CKDPBinPacket::GetArgHigh(int index) const {
    return static_cast<std::uint16_t>(GetArg(index) >> 16);
}

std::uint16_t CKDPBinPacket::GetArgLow(int index) const {
    return static_cast<std::uint16_t>(GetArg(index));
}

bool CKDPBinPacket::SetArgBytes(int index, const std::array<std::uint8_t, 4>& bytes) {
    return SetArg(index, readBe32(bytes.data()));
}

std::array<std::uint8_t, 4> CKDPBinPacket::GetArgBytes(int index) const {
    std::array<std::uint8_t, 4> bytes{};
    writeBe32(bytes.data(), GetArg(index));
    return bytes;
}

// The length is the width of the field, not of the text. The first character goes to the highest
// byte of a word, so "Ab" in a 4-byte field gives 0x41620000. A field of 6 bytes needs two words
// and leaves the last two bytes of the second unchanged. Nothing is written when the words don't
// fit.
bool CKDPBinPacket::SetArgText(int index, std::string_view text, std::size_t length) {
    std::size_t words = (length + 3) / 4;
    if (index < 0 || static_cast<std::size_t>(index) + words > args_.size()) return false;
    // Text ends at its first NUL; with none, find gives npos and the minimum turns that into the
    // full size. The rest of the field is filled with zeros.
    std::size_t used = std::min(text.find('\0'), text.size());
    for (std::size_t k = 0; k < length; ++k) {
        std::uint8_t byte = k < used ? static_cast<std::uint8_t>(text[k]) : 0;
        std::uint32_t& word = args_[static_cast<std::size_t>(index) + k / 4];
        unsigned shift = 24 - 8 * static_cast<unsigned>(k % 4);
        word = (word & ~(0xFFu << shift)) | (std::uint32_t{byte} << shift);
    }
    if (index == 0 && addressed_) TakeAddressWord();
    return true;
}

// Stops at the first NUL or at the field width, so a completely filled field needs no terminator.
// A field outside the words gives an empty string, the same as an empty field.
std::string CKDPBinPacket::GetArgText(int index, std::size_t length) const {
    std::size_t words = (length + 3) / 4;
    if (index < 0 || static_cast<std::size_t>(index) + words > args_.size()) return {};
    std::string text;
    for (std::size_t k = 0; k < length; ++k) {
        std::uint32_t word = args_[static_cast<std::size_t>(index) + k / 4];
        auto byte = static_cast<char>(word >> (24 - 8 * (k % 4)));
        if (byte == '\0') break;
        text.push_back(byte);
    }
    return text;
}

const std::uint8_t* CKDPBinPacket::GetData(std::size_t offset) const {
    return offset < data_.size() ? data_.data() + offset : nullptr;
}

// A data command keeps the bytes as its block and its address is untouched. For other commands the
// bytes fill the argument words from the first one on, and what exceeds them is dropped. A null
// pointer counts as an empty payload.
void CKDPBinPacket::SetPayload(const std::uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr) length = 0;
    if (IsDataCommand()) {
        data_.assign(bytes, bytes + length);
        return;
    }
    // The bytes are OR-ed in below, so old contents have to go first; this also zeroes the words a
    // short payload doesn't reach.
    std::fill(args_.begin(), args_.end(), 0);
    std::size_t usable = std::min(length, args_.size() * 4);
    for (std::size_t k = 0; k < usable; ++k) {
        args_[k / 4] |= std::uint32_t{bytes[k]} << (24 - 8 * (k % 4));
    }
    TakeAddressWord();
}

// Copies at most the given room and returns the number of bytes copied, so a short buffer
// truncates without an error. A data command without a block gives its argument words.
std::size_t CKDPBinPacket::GetPayload(std::uint8_t* out, std::size_t room) const {
    if (out == nullptr) return 0;
    if (IsDataCommand() && !data_.empty()) {
        std::size_t n = std::min(room, data_.size());
        std::memcpy(out, data_.data(), n);
        return n;
    }
    std::size_t n = std::min(room, args_.size() * 4);
    for (std::size_t k = 0; k < n; ++k) {
        out[k] = static_cast<std::uint8_t>(args_[k / 4] >> (24 - 8 * (k % 4)));
    }
    return n;
}

// GetWireSize and Serialize both ask here, which keeps the size and the layout in agreement. A
// read request writes its words even if a block is present.
bool CKDPBinPacket::UsesDataLayout() const {
    return IsDataCommand() && !IsRequest() && !data_.empty();
}

// An addressed block of 5 bytes takes 16 + 8 = 24 bytes, counting the header, the address word and
// the padding.
std::size_t CKDPBinPacket::GetWireSize() const {
    if (UsesDataLayout()) return roundUp4(data_.size()) + (addressed_ ? 16 : 12);
    return kKdpHeaderSize + 4 * args_.size();
}

bool CKDPBinPacket::Serialize(std::uint8_t* buffer, std::size_t size) {
    std::size_t wire = GetWireSize();
    if (buffer == nullptr || size < wire || command_ == 0) return false;
    // The header's count leaves out the three header words, so a 400-byte frame carries 97.
    std::size_t words = wire / 4 - 3;
    if (words > kMaxWireWords) return false;

    buffer[0] = kKdpFrameStart;
    writeBe16(buffer + 1, sequence_);
    buffer[3] = flags_;
    buffer[4] = deviceType_;
    buffer[5] = deviceId_;
    writeBe16(buffer + 6, command_);
    writeBe16(buffer + 8, static_cast<std::uint16_t>(words));
    writeBe16(buffer + kChecksumOffset, 0);

    std::uint8_t* body = buffer + kKdpHeaderSize;
    if (UsesDataLayout()) {
        if (addressed_) {
            std::uint32_t address =
                (std::uint32_t{channel_} << 24) | ((group_ & 0xFF) << 16) | value_;
            writeBe32(body, address);
            body += 4;
        }
        std::memcpy(body, data_.data(), data_.size());
        // The frame stores its length in words only, so the padding reads back as data: a 5-byte
        // block parses as 8 bytes.
        std::memset(body + data_.size(), 0, roundUp4(data_.size()) - data_.size());
    } else {
        for (std::uint32_t word : args_) {
            writeBe32(body, word);
            body += 4;
        }
    }
    checksum_ = KDPChecksum(buffer, wire);
    writeBe16(buffer + kChecksumOffset, checksum_);
    return true;
}

// Every check on the frame comes before the fields are filled, so a rejected frame changes nothing
// but valid_. Bytes beyond the length in the header are ignored, which lets a caller pass a longer
// buffer.
bool CKDPBinPacket::Parse(const std::uint8_t* bytes, std::size_t length, bool testChecksum) {
    valid_ = false;
    if (bytes == nullptr || length < kKdpHeaderSize) return false;
    std::uint16_t command = readBe16(bytes + 6);
    if (command < 1 || command >= kKdpCommandLimit) return false;
    std::size_t words = readBe16(bytes + 8);
    std::size_t frameLength = kKdpHeaderSize + 4 * words;
    if (length < frameLength) return false;
    std::int32_t fixedWords = KDPCommandTables::words(command);
    // A command with a fixed size in the tables has to carry exactly that many words.
    if (fixedWords >= 0 && static_cast<std::size_t>(fixedWords) != words) return false;
    if (testChecksum && KDPChecksum(bytes, frameLength) != readBe16(bytes + kChecksumOffset)) {
        return false;
    }

    // Has to run before the words are read, because it resizes and zeroes them, clears the old
    // block and puts the old address into the first word.
    SetCommand(command);
    const std::uint8_t* body = bytes + kKdpHeaderSize;
    if (fixedWords < 0) {
        // A data command's words are whatever the frame carries: the address word (when
        // addressed) and then the block.
        args_.assign(words, 0);
        std::size_t skip = addressed_ ? 4 : 0;
        if (4 * words > skip) data_.assign(body + skip, body + 4 * words);
    }
    // A data command's block thus sits in args_ as well as in data_. A request that carries one is
    // written back from args_.
    for (std::size_t i = 0; i < args_.size(); ++i) args_[i] = readBe32(body + 4 * i);
    sequence_ = readBe16(bytes + 1);
    flags_ = bytes[3];
    deviceType_ = bytes[4];
    deviceId_ = bytes[5];
    checksum_ = readBe16(bytes + kChecksumOffset);
    TakeAddressWord();
    valid_ = true;
    return true;
}

// Copies by writing a frame and parsing it, so a packet without a command can't be cloned, the
// checksum of this packet is refreshed, and a block comes back padded to a multiple of four bytes.
std::unique_ptr<CKDPBinPacket> CKDPBinPacket::Clone() {
    try {
        std::vector<std::uint8_t> frame(GetWireSize());
        if (!Serialize(frame.data(), frame.size())) return nullptr;
        auto copy = std::make_unique<CKDPBinPacket>();
        if (!copy->Parse(frame.data(), frame.size(), false)) return nullptr;
        // These aren't part of the frame, so they have to be carried over by hand.
        copy->source_ = source_;
        copy->timeoutMs_ = timeoutMs_;
        copy->longTimeoutMs_ = longTimeoutMs_;
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Does nothing once the process-wide terminating flag is set. Locking the weak reference keeps the
// source alive for the length of the call, and a source that is gone is skipped.
void CKDPBinPacket::SetSourceQuality(int quality) const {
    if (IsTerminating()) return;
    std::shared_ptr<IKDPPacketSource> source = source_.lock();
    if (source && source->IsValid()) source->SetQuality(quality, 1);
}

void CKDPBinPacket::SetTerminating(bool terminating) {
    gTerminating.store(terminating);
}
bool CKDPBinPacket::IsTerminating() {
    return gTerminating.load();
}

namespace {

// The first off/on/toggle argument of a command and where its bytes lie.
bool FirstToggleField(std::uint16_t command, std::uint8_t deviceType,
                      CKDPTextPacket::Field* field) {
    for (int i = 0; i < CKDPTextPacket::kMaxArguments; ++i) {
        CKDPTextPacket::Field found;
        if (CKDPTextPacket::ArgumentField(command, deviceType, i, &found) &&
            found.kind == ArgKind::Toggle) {
            *field = found;
            return true;
        }
    }
    return false;
}

// The value word is the last two bytes of the first word: channel, group, value.
constexpr std::size_t kValueWordOffset = 2;
constexpr std::size_t kValueWordEnd = 4;

}  // namespace

// An index of -1 asks about the packet's value word. Others count from the first value argument,
// so with that at position 2, index 1 asks about argument 3.
bool CKDPBinPacket::IsToggleArg(int index) const {
    const KDPCommand* entry = KDPCommandTables::findCommand(command_, deviceType_);
    if (entry == nullptr || index < -1) return false;
    if (index == -1) {
        // The packet's value word: the argument whose bytes hold it.
        for (int i = 0; i < CKDPTextPacket::kMaxArguments; ++i) {
            CKDPTextPacket::Field field;
            if (!CKDPTextPacket::ArgumentField(command_, deviceType_, i, &field)) continue;
            // The argument has to cover both value bytes: offset 2 with width 2 does, and so does
            // offset 0 with width 4, but offset 3 with width 1 doesn't.
            if (field.offset <= kValueWordOffset && field.offset + field.width >= kValueWordEnd) {
                return field.kind == ArgKind::Toggle;
            }
        }
        return false;
    }
    int position = CKDPTextPacket::FirstValueArgument(command_, deviceType_) + index;
    const KDPArgument* argument = KDPCommandTables::findArgument(command_, position, deviceType_);
    return argument != nullptr && position < entry->argumentCount &&
           argument->kind == ArgKind::Toggle;
}

// Joins the bytes of the first toggle argument with the highest first, so 0x01 0x02 gives 258. The
// result is -1 if the command has no toggle or its words end before the field.
int CKDPBinPacket::GetToggleValue() const {
    CKDPTextPacket::Field field;
    if (!FirstToggleField(command_, deviceType_, &field)) return -1;
    if (field.offset + field.width > args_.size() * 4) return -1;
    std::uint32_t value = 0;
    for (std::size_t i = field.offset; i < field.offset + field.width; ++i) {
        value = (value << 8) | PayloadByte(i);
    }
    return static_cast<int>(value);
}

bool CKDPBinPacket::SetToggleValue(int value) {
    // -1 is what GetToggleValue gives for no toggle, so setting it leaves the packet alone and
    // counts as success.
    if (value == -1) return true;
    CKDPTextPacket::Field field;
    if (!FirstToggleField(command_, deviceType_, &field)) return false;
    if (field.offset + field.width > args_.size() * 4) return false;
    // Only the toggle's own bytes change: every other field keeps its bytes, even one
    // the text form has no letter for.
    auto bits = static_cast<std::uint32_t>(value);
    // Goes from the last byte back to the first, storing the low eight bits each time: 258 in two
    // bytes writes 2, then 1. The test comes before the decrement, so the unsigned index stays in
    // range even for a field at offset 0.
    for (std::size_t i = field.offset + field.width; i-- > field.offset;) {
        SetPayloadByte(i, static_cast<std::uint8_t>(bits));
        bits >>= 8;
    }
    // SetPayloadByte changes the words only, so value_ is refreshed here when the toggle starts in
    // the first word.
    if (field.offset < kValueWordEnd) value_ = static_cast<std::uint16_t>(args_[0]);
    return true;
}

// Offsets count bytes from the start of the first word, highest byte first: offset 5 is bits 16 to
// 23 of args_[1]. There is no range test here; the toggle methods make it before calling.
std::uint8_t CKDPBinPacket::PayloadByte(std::size_t offset) const {
    const std::uint32_t word = args_[offset / 4];
    return static_cast<std::uint8_t>(word >> (8 * (3 - offset % 4)));
}

void CKDPBinPacket::SetPayloadByte(std::size_t offset, std::uint8_t byte) {
    std::uint32_t& word = args_[offset / 4];
    const unsigned shift = 8 * (3 - static_cast<unsigned>(offset % 4));
    word = (word & ~(std::uint32_t{0xFF} << shift)) | (std::uint32_t{byte} << shift);
}

// A negative stored value means none is waiting. Clearing makes a stored value apply once.
void CKDPBinPacket::ApplyStoredToggle(bool clear) {
    if (storedToggle_ >= 0) SetToggleValue(storedToggle_);
    if (clear) storedToggle_ = -1;
}

// Tells whether this received packet is the reply to a waiting one; the two roles aren't
// interchangeable. Types and ids 254 and 255 in the waiting packet accept any sender, and a reply
// of type 255 fits any waiting type, but a reply's id gets no such exception. The value isn't
// compared, so a reply may report a different one.
bool CKDPBinPacket::Answers(const CKDPBinPacket& waiting) const {
    std::uint8_t type = waiting.deviceType_;
    if (!(type == 254 || type == 255 || type == deviceType_ || deviceType_ == 255)) return false;
    std::uint8_t id = waiting.deviceId_;
    if (!(id == 254 || id == 255 || id == deviceId_)) return false;
    if (command_ != waiting.command_) return false;
    if (addressed_) return channel_ == waiting.channel_ && GroupsMatch(group_, waiting.group_);
    if (command_ == cmd::CAMPRESETSET2) return GetArgHigh(0) == waiting.GetArgHigh(0);
    return true;
}

bool CKDPBinPacket::IsSameRequest(const CKDPBinPacket& other) const {
    return deviceType_ == other.deviceType_ && deviceId_ == other.deviceId_ &&
           IsSameRequestOfUnit(other);
}

// Here this packet is the newcomer and the argument the waiting one. Device type and id are left
// out; IsSameRequest adds them.
bool CKDPBinPacket::IsSameRequestOfUnit(const CKDPBinPacket& other) const {
    if (command_ != other.command_) return false;
    bool sameAddress = channel_ == other.channel_ && GroupsMatch(group_, other.group_);
    if (IsRequest() != other.IsRequest()) {
        // A block write replaces a waiting read of the same block, not the other way.
        return command_ == cmd::PUTGET && other.IsRequest() && sameAddress;
    }
    if (!addressed_) {
        switch (command_) {
            case cmd::MTRX:
            case cmd::PHONEBOOKADD:
            case cmd::PHONEBOOKDEL:
                return GetArg(0) == other.GetArg(0);
            case cmd::LVLREPORTEN:
                // Two of these are never the same, even with equal words; the level and dial
                // commands below follow the same rule.
                return false;
            case cmd::CAMPRESETSET2:
                return GetArgHigh(0) == other.GetArgHigh(0);
            default:
                return true;
        }
    }
    if (!sameAddress) return false;
    switch (command_) {
        case cmd::LVL:
        case cmd::LVLREPORT:
        case cmd::DIAL:
            return false;
        case cmd::PUTGET:
            // A block read keeps page and item in the value, so reads of pages 1 and 2 of one
            // block are distinct.
            return value_ == other.value_;
        case cmd::FILTER:
        case cmd::FILSEL:
            // The high byte tells these apart; a different low byte alone still counts as the same
            // request.
            return GetValueHigh() == other.GetValueHigh();
        default:
            // The value is ignored here: two gain sets for one channel and group are the same
            // request at 100 and at 200.
            return true;
    }
}

// The input group matches both mic and line, but those two don't match each other, so matching
// isn't transitive and must not be used to sort packets into classes.
bool CKDPBinPacket::GroupsMatch(std::uint32_t a, std::uint32_t b) {
    if (a == group::kAll || b == group::kAll || a == b) return true;
    auto inputFamily = [](std::uint32_t g) { return g == group::kMic || g == group::kLine; };
    return (a == group::kInput && inputFamily(b)) || (b == group::kInput && inputFamily(a));
}

// 255 on either side matches any channel. Answers and IsSameRequestOfUnit don't use this rule and
// compare channels exactly.
bool CKDPBinPacket::ChannelsMatch(std::uint8_t a, std::uint8_t b) {
    return a == 255 || b == 255 || a == b;
}

bool CKDPBinPacket::DeviceIdsMatch(int a, int b) {
    return a == -1 || b == -1 || a == b;
}

std::uint16_t KDPChecksum(const std::uint8_t* frame, std::size_t length) {
    // The 0 returned for null or an odd length is also a possible real checksum, so it can't serve
    // as an error sign.
    if (frame == nullptr || length % 2 != 0) return 0;
    // The sum of the big-endian words is 256 x the sum of the even bytes plus the sum of
    // the odd bytes. Both are summed eight bytes at a time in four 16-bit lanes, folded
    // before a lane can overflow (256 x 255 fits).
    constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    auto lanes = [](std::uint64_t x) {
        return static_cast<std::uint32_t>((x & 0xFFFF) + ((x >> 16) & 0xFFFF) +
                                          ((x >> 32) & 0xFFFF) + (x >> 48));
    };
    std::uint32_t even = 0;
    std::uint32_t odd = 0;
    std::size_t i = 0;
    while (length - i >= 8) {
        std::size_t blocks = std::min<std::size_t>((length - i) / 8, 256);
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        for (std::size_t b = 0; b < blocks; ++b, i += 8) {
            std::uint64_t word;
            // The copy avoids an unaligned read, since a frame may start at any byte of a receive
            // buffer.
            std::memcpy(&word, frame + i, 8);
            first += word & kLowBytes;
            second += (word >> 8) & kLowBytes;
        }
        // On a little-endian host the first byte of the frame is the lowest of the word.
        if constexpr (std::endian::native == std::endian::little) {
            even += lanes(first);
            odd += lanes(second);
        } else {
            even += lanes(second);
            odd += lanes(first);
        }
    }
    for (; i < length; i += 2) {
        even += frame[i];
        odd += frame[i + 1];
    }
    // The checksum's own two bytes are taken out again, so the result is the same before and after
    // it is stored in the frame.
    if (length > kChecksumOffset + 1) {
        even -= frame[kChecksumOffset];
        odd -= frame[kChecksumOffset + 1];
    }
    // Carries above 16 bits are dropped. An even sum of 2 and an odd sum of 0x105 give 0x200 +
    // 0x105 = 0x305.
    return static_cast<std::uint16_t>((even << 8) + odd);
}

// The start is relative to the bytes passed in. A start with too few bytes behind it keeps the
// result's initial length, while -2 marks a start that can't be a frame, so the caller can step
// past it and search again.
KDPFrameSearch FindKDPFrame(const std::uint8_t* bytes, std::size_t length) {
    KDPFrameSearch result;
    if (bytes == nullptr || length == 0) return result;
    const void* at = std::memchr(bytes, kKdpFrameStart, length);
    if (at == nullptr) return result;
    const auto* frame = static_cast<const std::uint8_t*>(at);
    result.start = frame - bytes;
    std::size_t remaining = length - static_cast<std::size_t>(result.start);
    if (remaining < kKdpHeaderSize) return result;
    std::size_t totalWords = std::size_t{readBe16(frame + 8)} + 3;
    // Tested before asking for the whole frame: a false start could claim up to 262152 bytes, and
    // the caller would otherwise wait for them.
    if (totalWords > static_cast<std::size_t>(kKdpMaxFrameWords)) {
        result.length = -2;
        return result;
    }
    std::size_t frameLength = 4 * totalWords;
    if (remaining < frameLength) return result;
    bool good = KDPChecksum(frame, frameLength) == readBe16(frame + kChecksumOffset);
    result.length = good ? static_cast<int>(frameLength) : -2;
    return result;
}

std::unique_ptr<CKDPBinPacket> NewKDPRequest(std::uint16_t command) {
    return build([&](CKDPBinPacket& p) {
        if (!p.SetCommand(command)) return false;
        p.SetRequest(true);
        return true;
    });
}

std::unique_ptr<CKDPBinPacket> NewKDPCommand(std::uint16_t command, std::uint32_t value) {
    return build([&](CKDPBinPacket& p) {
        if (!p.SetCommand(command)) return false;
        p.SetRequest(false);
        // The first word of an addressed command is its address, so the value goes into the
        // second. A value of 0 needs no write because SetCommand has zeroed the words.
        if (value != 0) p.SetArg(p.IsAddressed() ? 1 : 0, value);
        return true;
    });
}

std::unique_ptr<CKDPBinPacket> NewKDPPutGetRequest(std::uint8_t channel, std::uint32_t group,
                                                   std::uint8_t item, std::uint8_t page) {
    return build([&](CKDPBinPacket& p) {
        p.SetCommand(cmd::PUTGET);
        p.SetRequest(true);
        std::uint8_t low = item == 0 ? 1 : item;
        // The page goes in the high byte and the item in the low one, with item 0 sent as 1: page
        // 2 and item 0 give 0x0201.
        p.SetAddress(channel, group, static_cast<std::uint16_t>((page << 8) | low));
        return true;
    });
}

// The value's high byte carries the number of blocks instead of a page: 900 bytes in blocks of 384
// are 3 blocks, so item 1 gives 0x0301. Too many blocks, a block size of 0, or null data with a
// length give null. An empty block is allowed and sends the address word alone.
std::unique_ptr<CKDPBinPacket> NewKDPPutGetBlock(std::uint8_t channel, std::uint32_t group,
                                                 std::uint8_t item, const std::uint8_t* data,
                                                 std::size_t length, std::size_t blockSize) {
    int blocks = KDPBlockCount(length, blockSize);
    if (blocks < 0 || (data == nullptr && length > 0)) return nullptr;
    return build([&](CKDPBinPacket& p) {
        p.SetCommand(cmd::PUTGET);
        p.SetRequest(false);
        std::uint8_t low = item == 0 ? 1 : item;
        p.SetAddress(channel, group, static_cast<std::uint16_t>((blocks << 8) | low));
        p.SetPayload(data, length);
        return true;
    });
}

std::unique_ptr<CKDPBinPacket> NewKDPPacketFromBytes(const std::uint8_t* bytes,
                                                     std::size_t length) {
    // The checksum isn't tested here, so a caller that needs it has to check the bytes first.
    return build([&](CKDPBinPacket& p) { return p.Parse(bytes, length, false); });
}

std::unique_ptr<CKDPBinPacket> CloneKDPPacket(CKDPBinPacket& packet) {
    return packet.Clone();
}

int KDPBlockCount(std::size_t length, std::size_t blockSize) {
    if (blockSize == 0) return -1;
    // Rounds up without adding to the length first, which could overflow. A length of 0 gives 0
    // blocks, while -1 means an unusable size or too many blocks.
    std::size_t blocks = length / blockSize + (length % blockSize != 0 ? 1 : 0);
    return blocks > static_cast<std::size_t>(kKdpMaxBlocks) ? -1 : static_cast<int>(blocks);
}

// Halves round away from zero, so 0.125 gives 13 and -0.125 gives -13. NaN becomes 0.
std::int64_t KDPToHundredths64(double value) {
    if (std::isnan(value)) return 0;
    double scaled = std::round(value * 100.0);
    constexpr double kMax = 9.2233720368547748e18;  // 2^63, the first value out of range
    // Converting a double outside the integer's range is undefined, so both ends are caught before
    // the cast. The lower test is strict because -2^63 itself still fits.
    if (scaled >= kMax) return std::numeric_limits<std::int64_t>::max();
    if (scaled < -kMax) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(scaled);
}

// Out-of-range values stop at the 32-bit limits instead of wrapping: 30000000.0 would be
// 3000000000 and gives 2147483647.
std::int32_t KDPToHundredths(double value) {
    std::int64_t wide = KDPToHundredths64(value);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

double KDPFromHundredths(std::int16_t hundredths) {
    return hundredths / 100.0;
}
// The same 16 bits read differently in the signed form: 0xFF9C is 654.36 here and -1.00 there.
double KDPFromUnsignedHundredths(std::uint16_t hundredths) {
    return hundredths / 100.0;
}

}  // namespace kdp
