#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/kdp/KDPPacketSource.h"

namespace kdp {

inline constexpr std::uint8_t kKdpFrameStart = 0x40;  // "@"
inline constexpr std::size_t kKdpHeaderSize = 12;
inline constexpr int kKdpMaxFrameWords = 100;  // header included, as the finder accepts them
inline constexpr std::uint8_t kKdpFlagRequest = 0x40;
inline constexpr std::uint8_t kKdpFlagAbsolute = 0x20;
inline constexpr int kKdpMaxBlocks = 255;  // the block count travels in one byte
inline constexpr std::uint32_t kKdpDefaultTimeoutMs = 3000;
inline constexpr std::uint32_t kKdpDefaultLongTimeoutMs = 12000;
inline constexpr std::size_t kKdpSettingsBlockSize = 384;

// One unit-protocol message: a command with its address and argument words, or a data
// command with a raw block. Shared between its sender, the queues and the engine; the
// number of holders is the packet's send count.
class CKDPBinPacket {
  public:
    CKDPBinPacket();
    virtual ~CKDPBinPacket();

    CKDPBinPacket(const CKDPBinPacket&) = delete;
    CKDPBinPacket& operator=(const CKDPBinPacket&) = delete;

    // Command: ids 1..219. Sizes the argument words from the per-id table (1 for a
    // variable count), zeroed, and takes the name and addressed flag. Other ids make the
    // packet invalid and return false.
    bool SetCommand(std::uint16_t command);
    std::uint16_t GetCommand() const { return command_; }
    const std::string& GetName() const { return name_; }
    bool IsAddressed() const { return addressed_; }
    bool IsDataCommand() const;

    std::uint8_t GetDeviceType() const { return deviceType_; }
    void SetDeviceType(std::uint8_t type) { deviceType_ = type; }
    std::uint8_t GetDeviceId() const { return deviceId_; }
    void SetDeviceId(std::uint8_t id) { deviceId_ = id; }
    std::uint16_t GetSequence() const { return sequence_; }
    void SetSequence(std::uint16_t sequence) { sequence_ = sequence; }
    std::uint16_t GetChecksum() const { return checksum_; }

    // Object types of the unit model and device types on the wire.
    static std::uint8_t ObjectTypeToDeviceType(int objectType);
    static int DeviceTypeToObjectType(std::uint8_t deviceType);

    // Flags. A request asks the unit to report and carries no absolute value.
    std::uint8_t GetFlags() const { return flags_; }
    void SetRequest(bool request);
    bool IsRequest() const { return (flags_ & kKdpFlagRequest) != 0; }
    void SetFlags(std::uint8_t bits) { flags_ |= bits; }
    void ClearFlags(std::uint8_t bits) { flags_ &= static_cast<std::uint8_t>(~bits); }
    void SetFlagsExactly(std::uint8_t flags) { flags_ = flags; }
    bool IsRelative() const { return (flags_ & kKdpFlagAbsolute) == 0; }

    // Address: channel, group and the 16-bit value of the address word.
    void SetAddress(std::uint8_t channel, std::uint32_t group, std::uint16_t value);
    std::uint8_t GetChannel() const { return channel_; }
    std::uint32_t GetGroup() const { return group_; }
    std::uint16_t GetValue() const { return value_; }
    bool SetValueHigh(int high);  // -127..255
    bool SetValueLow(int low);    // up to 255; a negative value keeps its low 8 bits
    std::uint8_t GetValueHigh() const { return static_cast<std::uint8_t>(value_ >> 8); }
    std::uint8_t GetValueLow() const { return static_cast<std::uint8_t>(value_ & 0xFF); }

    // Argument words, host order. A bad index sets nothing and reads 0.
    int GetArgCount() const { return static_cast<int>(args_.size()); }
    bool SetArg(int index, std::uint32_t word);
    std::uint32_t GetArg(int index) const;
    bool SetArgFromNetwork(int index, std::uint32_t networkOrderWord);
    bool SetArgFloat(int index, double value);  // stored as hundredths
    double GetArgFloat(int index) const;
    bool SetArgHigh(int index, std::uint16_t half);
    bool SetArgLow(int index, std::uint16_t half);
    std::uint16_t GetArgHigh(int index) const;
    std::uint16_t GetArgLow(int index) const;
    bool SetArgBytes(int index, const std::array<std::uint8_t, 4>& bytes);  // MSB first
    std::array<std::uint8_t, 4> GetArgBytes(int index) const;

    // Text packed into consecutive words from `index`, four characters a word, the first
    // in the most significant byte; `length` bytes in all, zero-filled after the text.
    bool SetArgText(int index, std::string_view text, std::size_t length);
    // The inverse, up to the first zero byte; empty when the words do not reach.
    std::string GetArgText(int index, std::size_t length) const;

    // Data block of a data command.
    std::size_t GetDataLength() const { return data_.size(); }
    const std::uint8_t* GetData(std::size_t offset = 0) const;

    // Payload in network order: the argument words, or the raw block of a data command.
    // Setting words also takes the address fields from argument 0; an empty payload
    // clears the block.
    void SetPayload(const std::uint8_t* bytes, std::size_t length);
    std::size_t GetPayload(std::uint8_t* out, std::size_t room) const;

    // The frame on the wire.
    std::size_t GetWireSize() const;
    bool Serialize(std::uint8_t* buffer, std::size_t size);
    bool Parse(const std::uint8_t* bytes, std::size_t length, bool testChecksum);
    std::unique_ptr<CKDPBinPacket> Clone();

    bool IsValid() const { return valid_; }
    bool IsTaken() const { return taken_.load(); }
    void SetTaken(bool taken) { taken_.store(taken); }

    // The sending object. Its quality follows the packet's fate.
    void SetSource(std::weak_ptr<IKDPPacketSource> source) { source_ = std::move(source); }
    std::shared_ptr<IKDPPacketSource> GetSource() const { return source_.lock(); }
    void SetSourceQuality(int quality) const;
    // What this packet, received, answered: the setting or request the engine was
    // waiting for as it came; empty for a report the unit made on its own.
    void SetAnswerOf(std::shared_ptr<CKDPBinPacket> sent) { answerOf_ = std::move(sent); }
    const std::shared_ptr<CKDPBinPacket>& AnswerOf() const { return answerOf_; }
    // While the server shuts down, packets no longer report to their senders.
    static void SetTerminating(bool terminating);
    static bool IsTerminating();

    std::uint32_t GetTimeout() const { return timeoutMs_; }
    void SetTimeout(std::uint32_t ms) { timeoutMs_ = ms; }
    std::uint32_t GetLongTimeout() const { return longTimeoutMs_; }
    void SetLongTimeout(std::uint32_t ms) { longTimeoutMs_ = ms; }

    // Off/on/toggle arguments, found through the text form's layout and read and
    // changed in place. IsToggleArg counts `index` after the address arguments; -1
    // asks about the value word.
    bool IsToggleArg(int index) const;
    int GetToggleValue() const;
    bool SetToggleValue(int value);
    void StoreToggle() { storedToggle_ = GetToggleValue(); }
    int GetStoredToggle() const { return storedToggle_; }
    void ApplyStoredToggle(bool clear);

    // Matching. Answers: this packet, received, answers `waiting`. IsSameRequest: this
    // packet (A) asks for the same thing as `other` (B).
    bool Answers(const CKDPBinPacket& waiting) const;
    bool IsSameRequest(const CKDPBinPacket& other) const;
    // As IsSameRequest for two packets of one unit, whose device fields may not be set yet.
    bool IsSameRequestOfUnit(const CKDPBinPacket& other) const;
    static bool GroupsMatch(std::uint32_t a, std::uint32_t b);
    static bool ChannelsMatch(std::uint8_t a, std::uint8_t b);
    static bool DeviceIdsMatch(int a, int b);

  private:
    bool UsesDataLayout() const;
    // A byte of the argument words as they go on the wire (most significant first).
    std::uint8_t PayloadByte(std::size_t offset) const;
    void SetPayloadByte(std::size_t offset, std::uint8_t byte);
    void WriteAddressWord();
    void TakeAddressWord();

    std::uint8_t channel_ = 0;
    std::uint32_t group_ = 0;
    std::uint16_t command_ = 0;
    std::uint16_t sequence_ = 0;
    std::uint8_t flags_ = kKdpFlagAbsolute;
    std::uint8_t deviceType_ = 19;
    std::uint8_t deviceId_ = 0;
    std::uint16_t checksum_ = 0;
    std::uint16_t value_ = 0;
    int storedToggle_ = -1;
    std::vector<std::uint32_t> args_;
    bool addressed_ = false;
    bool valid_ = false;
    std::atomic<bool> taken_{false};
    std::vector<std::uint8_t> data_;
    std::string name_ = "[NONE]";
    std::weak_ptr<IKDPPacketSource> source_;
    std::shared_ptr<CKDPBinPacket> answerOf_;
    std::uint32_t timeoutMs_ = kKdpDefaultTimeoutMs;
    std::uint32_t longTimeoutMs_ = kKdpDefaultLongTimeoutMs;
};

// The frame checksum: the 16-bit sum, carries dropped, of every big-endian 16-bit word
// except the checksum word at offset 10. Odd lengths give 0.
std::uint16_t KDPChecksum(const std::uint8_t* frame, std::size_t length);

// Result of a frame search: start -1 = no frame start; length -1 = wait for more bytes,
// -2 = the frame at start is bad, otherwise the frame's length in bytes.
struct KDPFrameSearch {
    std::ptrdiff_t start = -1;
    int length = -1;
};
KDPFrameSearch FindKDPFrame(const std::uint8_t* bytes, std::size_t length);

// Builders; each returns a new packet for the caller, or nothing when it cannot be made.
std::unique_ptr<CKDPBinPacket> NewKDPRequest(std::uint16_t command);
std::unique_ptr<CKDPBinPacket> NewKDPCommand(std::uint16_t command, std::uint32_t value);
std::unique_ptr<CKDPBinPacket> NewKDPPutGetRequest(std::uint8_t channel, std::uint32_t group,
                                                   std::uint8_t item, std::uint8_t page);
// Refused (nothing) when the data needs more than 255 blocks of `blockSize`.
std::unique_ptr<CKDPBinPacket> NewKDPPutGetBlock(std::uint8_t channel, std::uint32_t group,
                                                 std::uint8_t item, const std::uint8_t* data,
                                                 std::size_t length, std::size_t blockSize);
std::unique_ptr<CKDPBinPacket> NewKDPPacketFromBytes(const std::uint8_t* bytes, std::size_t length);
std::unique_ptr<CKDPBinPacket> CloneKDPPacket(CKDPBinPacket& packet);

// Blocks needed for `length` bytes, or -1 when none fit or more than 255 would be needed.
int KDPBlockCount(std::size_t length, std::size_t blockSize);

// Hundredths: values times 100 rounded half away from zero (saturating), and back.
std::int32_t KDPToHundredths(double value);
std::int64_t KDPToHundredths64(double value);
double KDPFromHundredths(std::int16_t hundredths);
double KDPFromUnsignedHundredths(std::uint16_t hundredths);

}  // namespace kdp
