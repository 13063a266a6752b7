#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/core/kdp/KDPCommandTables.h"

namespace kdp {

class CKDPBinPacket;

// The readable form of a unit-protocol packet, e.g. "#J0 GAIN 1 M 3.00 A": the device,
// the command name and every argument as text, converted by the argument descriptors of
// the command tables.
class CKDPTextPacket {
  public:
    static constexpr int kMaxArguments = 10;
    static constexpr std::size_t kArgumentChars = 127;  // characters an argument holds
    static constexpr std::size_t kLineChars = 63;       // characters a line holds
    static constexpr std::size_t kPayloadBytes = 512;

    CKDPTextPacket();
    virtual ~CKDPTextPacket();

    std::uint8_t GetDeviceType() const { return deviceType_; }
    void SetDeviceType(std::uint8_t type) { deviceType_ = type; }
    std::uint8_t GetDeviceId() const { return deviceId_; }
    void SetDeviceId(std::uint8_t id) { deviceId_ = id; }

    // Command ids 1..219: takes argument count, fixed group and addressing from the
    // tables and sets every argument to its default text. Other ids make the packet
    // invalid.
    bool SetCommand(std::uint16_t command);
    std::uint16_t GetCommand() const { return command_; }
    bool IsValid() const { return valid_; }
    std::uint8_t GetChannel() const { return channel_; }
    std::uint8_t GetGroup() const { return group_; }
    int GetArgCount() const { return argCount_; }
    bool IsAddressed() const { return addressed_; }
    bool HasFixedGroup() const { return fixedGroupFlag_; }
    std::uint8_t GetFixedGroup() const { return fixedGroup_; }

    // Argument texts. Setting fails beyond the count and for reserved arguments; setting
    // argument 0 or 1 of a group or channel argument also sets the packet's group or
    // channel.
    bool SetArgText(int index, std::string_view text);
    std::string GetArgText(int index) const;
    // Text to number and number to text by the argument's kind. Values are the 32-bit
    // patterns a frame carries.
    std::uint32_t GetArgValue(int index) const;
    bool SetArgValue(int index, std::uint32_t value);

    bool FromBinary(const CKDPBinPacket& packet);
    bool ToBinary(CKDPBinPacket& target) const;
    // Builds the line (at most 63 characters); empty without a valid command.
    const std::string& GetLine();

    // The index of the first argument after the address (channel, and group when it is
    // not fixed), and of the value argument proper.
    static int FirstValueArgument(std::uint16_t command, std::uint8_t deviceType);
    int GetValueIndex() const;

    // The first off/on/toggle argument: its value, or -1 when there is none.
    int GetToggle() const;
    bool SetToggle(int value);

    // Where an argument of a command's text form lies in the frame's payload (the
    // argument words in network order): its byte offset, width and kind. False for an
    // index out of range and for arguments without bytes of their own.
    struct Field {
        std::size_t offset = 0;
        std::uint16_t width = 0;
        ArgKind kind = ArgKind::Reserved;
    };
    static bool ArgumentField(std::uint16_t command, std::uint8_t deviceType, int index,
                              Field* field);

    // Letter tables.
    static char GroupLetter(std::uint32_t group);  // '?' for unknown codes
    static std::uint8_t GroupCode(char letter);    // 0 for unknown letters
    static char PositionLetter(std::uint32_t position);
    static std::uint8_t PositionCode(char letter);
    static char DeviceChar(std::uint8_t value);
    static std::string ChannelText(std::uint8_t channel, std::uint32_t group);

  private:
    const KDPArgument& Descriptor(int index) const;
    // Whether the frame's group byte sits between argument 0 and 1 without an argument
    // of its own (a fixed group in an address word).
    bool SkipsGroupByte() const;
    std::uint32_t GroupForChannel(int index) const;
    void StoreText(int index, std::string_view text);

    std::uint8_t deviceType_ = 19;
    std::uint8_t deviceId_ = 0;
    std::uint16_t command_ = 0;
    std::uint8_t channel_ = 0;
    std::uint8_t group_ = 0;
    std::array<std::string, kMaxArguments> args_;
    int argCount_ = 0;
    bool addressed_ = false;
    bool fixedGroupFlag_ = false;
    std::uint8_t fixedGroup_ = 0;
    bool valid_ = false;
    std::string line_;
};

}  // namespace kdp
